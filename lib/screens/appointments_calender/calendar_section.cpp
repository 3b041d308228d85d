/*
 * Shows one week of appointments: a toolbar for moving between weeks, picking a date, jumping to
 * today, the search summary and new bookings, above a stacked body that holds either progress, an
 * error view or the calendar area. The shell feeds it through setAppointments, setLoading,
 * setFailed and setQuery. refilter builds m_filtered, and updateWeek has selectWeek choose
 * m_weekShown, then pushes it to the toolbar, day header, time viewport and grid. m_grid and
 * m_gridScroll are only set in buildTimetable, which the viewport calls, so every use checks them
 * first. Horizontal scrolling is mirrored between the header, the grid's inner bar and the
 * external bar. Dialogs run as coroutines, and their answers go to m_actions.
 */
#include "screens/appointments_calender/calendar_section.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "screens/appointments_calender/calendar_dialogs.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "screens/appointments_calender/widgets/calendar_time_viewport.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "widgets/buttons.h"
#include "widgets/labels.h"
#include "widgets/state_views.h"
#include "widgets/status_badges.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using platform::DateTime;

namespace {

// Below this toolbar width the section's title gives way to the controls.
constexpr int kTitleMinimumToolbarWidth = 900;
// Upper bound on the filter summary's width; eventFilter caps it further at 30% of the toolbar
// width, e.g. a 1000 px toolbar gives 300 px and a 1400 px toolbar gives 380.
constexpr int kFilterSummaryMaximumWidth = 380;
// Shared by the filter summary's fixed height and the toolbar's fixed height, 12 + 36 + 12 = 60
// px.
constexpr int kToolbarControlHeight = 36;

} // namespace

CalendarSection::CalendarSection(DateTime clinicTime, Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_weekStart(startOfWeek(clinicTime)),
      m_clinicTime(std::move(clinicTime))
{
    setObjectName(QStringLiteral("calendar-section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar();
    column->addWidget(m_toolbar);
    buildBody();
    column->addWidget(m_body, 1);
    // retranslate reads m_viewport and the toolbar's buttons, so it can only run once both
    // buildToolbar and buildBody have created them.
    retranslate();
    updateToolbar();
    updateBody();
}

CalendarSection::~CalendarSection() = default;

// QDate::dayOfWeek counts Monday as 1 and Sunday as 7, so a Thursday steps back 3 days and a
// Sunday back 6. The result is that Monday at local midnight, with the time of day dropped.
DateTime CalendarSection::startOfWeek(const DateTime& date)
{
    const QDate day = date.date();
    const QDate monday = day.addDays(-(day.dayOfWeek() - 1));
    return DateTime::local(monday.year(), monday.month(), monday.day());
}

CalendarWeekGrid* CalendarSection::weekGrid() const
{
    // Null until the viewport has asked buildTimetable for a timetable.
    return m_grid;
}

// ---- building -------------------------------------------------------------------

void CalendarSection::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("calendar-toolbar"));
    // Toolbar resizes reach eventFilter, which hides the title and caps the filter summary's
    // width.
    m_toolbar->installEventFilter(this);
    auto* tl = new QHBoxLayout(m_toolbar);
    tl->setContentsMargins(20, 12, 20, 12);
    tl->setSpacing(8);
    // A fixed height: the summary appearing or wrapping never moves the grid.
    m_toolbar->setFixedHeight(12 + kToolbarControlHeight + 12);
    m_title = plainLabel(QString(), m_toolbar);
    m_title->setObjectName(QStringLiteral("calendar-title"));
    AppTheme::light().titleLarge().applyTo(m_title);
    tl->addWidget(m_title);
    tl->addSpacing(8);

    m_previousWeek =
        outlinedIconButton(QStringLiteral("previous-week-button"), QStringLiteral("chevron_left"), {}, m_toolbar);
    // Both arrows step a whole week through changeWeek, which also drops the selected day.
    connect(m_previousWeek, &QToolButton::clicked, this, [this]() { changeWeek(-1); });
    tl->addWidget(m_previousWeek);
    m_weekButton = new DirectionalButton(m_toolbar);
    m_weekButton->setObjectName(QStringLiteral("week-range-button"));
    setButtonVariant(m_weekButton, ButtonVariant::text);
    m_weekButton->setIcon(AppIcons::icon(QStringLiteral("calendar_today"), QColor::fromRgb(AppColors::brandRed)));
    // Opens the date picker; the button's text is the week range, and fixWeekButtonWidth sets its
    // width.
    connect(m_weekButton, &QPushButton::clicked, this, [this]() { pickDate(); });
    tl->addWidget(m_weekButton);
    m_nextWeek = outlinedIconButton(QStringLiteral("next-week-button"), QStringLiteral("chevron_right"), {}, m_toolbar);
    connect(m_nextWeek, &QToolButton::clicked, this, [this]() { changeWeek(1); });
    tl->addWidget(m_nextWeek);
    m_todayButton = secondaryButton(QStringLiteral("today-button"), {}, {}, m_toolbar);
    connect(m_todayButton, &QPushButton::clicked, this, &CalendarSection::goToToday);
    tl->addWidget(m_todayButton);
    tl->addStretch(1);

    // Hidden until a non-blank query is set; updateToolbar fills in its text and decides whether
    // Show appears.
    m_filterSummary = new QFrame(m_toolbar);
    m_filterSummary->setObjectName(QStringLiteral("calendar-filter-summary"));
    m_filterSummary->setStyleSheet(
        QStringLiteral("QFrame#calendar-filter-summary { background: %1; border-radius: %2px; }")
            .arg(AppTheme::tint(AppColors::brandRed, 0.07).name(QColor::HexArgb))
            .arg(AppTheme::controlRadius));
    auto* fl = new QHBoxLayout(m_filterSummary);
    fl->setContentsMargins(10, 2, 4, 2);
    fl->setSpacing(6);
    auto* filterIcon = new QLabel(m_filterSummary);
    filterIcon->setPixmap(
        AppIcons::pixmap(QStringLiteral("filter_alt"), 16, QColor::fromRgb(AppColors::brandRed), devicePixelRatioF()));
    fl->addWidget(filterIcon);
    m_filterSummaryText = plainLabel(QString(), m_filterSummary);
    m_filterSummaryText->setObjectName(QStringLiteral("calendar-filter-summary-text"));
    // The whole summary shows: on one line where it fits, else on two
    // inside the toolbar's fixed height, so the grid below never moves.
    m_filterSummaryText->setWordWrap(true);
    m_filterSummaryText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_filterSummaryText->setFont(AppFonts::font(AppFonts::inter, 12, 500));
    fl->addWidget(m_filterSummaryText, 1);
    m_filterShow = textButton(QStringLiteral("calendar-filter-show"), {}, {}, m_filterSummary);
    // Show moves to the week of the nearest match. When no match has a date, nearestMatchWeek
    // returns none and the week stays as it is.
    connect(m_filterShow, &QPushButton::clicked, this, [this]() {
        if (const std::optional<DateTime> week = nearestMatchWeek()) {
            m_weekStart = *week;
            updateWeek();
        }
    });
    fl->addWidget(m_filterShow);
    m_filterClear = iconButton(QStringLiteral("calendar-filter-clear"), QStringLiteral("close"), {}, m_filterSummary);
    // The section never clears m_query itself; it changes only through setQuery.
    connect(m_filterClear, &QToolButton::clicked, this, [this]() { m_actions.clearSearch(); });
    fl->addWidget(m_filterClear);
    m_filterSummary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_filterSummary->setFixedHeight(kToolbarControlHeight);
    m_filterSummary->hide();
    tl->addWidget(m_filterSummary, 0);

    m_newAppointment = primaryButton(QStringLiteral("new-appointment-button"), {}, QStringLiteral("add"), m_toolbar);
    // A booking with no preset date or slot label.
    connect(m_newAppointment, &QPushButton::clicked, this, [this]() { m_actions.newAppointment({}, {}); });
    tl->addWidget(m_newAppointment);
}

void CalendarSection::buildBody()
{
    // The body: progress, the error view, or the calendar area.
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("calendar-body"));
    m_loadingView = new QWidget(m_body);
    m_loadingView->setObjectName(QStringLiteral("calendar-loading"));
    auto* ll = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    ll->addStretch(1);
    ll->addWidget(progress, 0, Qt::AlignCenter);
    ll->addStretch(1);
    m_body->addWidget(m_loadingView);

    m_errorView = new ErrorStateView(
        QStringLiteral("Appointments couldn't be loaded"), QStringLiteral("Check your connection and try again."),
        [this]() { m_actions.retry(); }, m_body);
    m_errorView->setObjectName(QStringLiteral("calendar-error"));
    m_body->addWidget(m_errorView);

    m_area = new QWidget(m_body);
    m_area->setObjectName(QStringLiteral("calendar-area"));
    // The area has no layout: its resizes go to layoutArea, which places the header, viewport and
    // bar by hand.
    m_area->installEventFilter(this);
    m_headerScroll = new QScrollArea(m_area);
    m_headerScroll->setObjectName(QStringLiteral("calendar-header-scroll"));
    m_headerScroll->setFrameShape(QFrame::NoFrame);
    m_headerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_headerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_headerScroll->setWidgetResizable(false);
    // The header follows the grid's scrolling; its day cells are the Tab stops.
    m_headerScroll->setFocusPolicy(Qt::NoFocus);
    // Clicking the header's day i opens the day dialog for that day of the shown week.
    m_dayHeader = new CalendarDayHeader([this](int i) { showDay(calendar_grid::dayOfWeek(m_weekStart, i)); });
    m_headerScroll->setWidget(m_dayHeader);
    // Moving the header's bar moves the grid's bar; syncHorizontalScroll stops the echo coming
    // back.
    connect(m_headerScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this]() {
        if (m_gridScroll)
            syncHorizontalScroll(m_headerScroll->horizontalScrollBar(), m_gridScroll->horizontalScrollBar());
    });
    // When the header's range changes, it takes the grid's current position, since the old value
    // may now be out of range.
    connect(m_headerScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this]() {
        if (m_gridScroll)
            syncHorizontalScroll(m_gridScroll->horizontalScrollBar(), m_headerScroll->horizontalScrollBar());
    });
    // The grid's horizontal bar, always in view at the bottom of the area.
    m_gridBar = new QScrollBar(Qt::Horizontal, m_area);
    m_gridBar->setObjectName(QStringLiteral("calendar-grid-scrollbar"));
    // Disabled until the grid's inner bar reports a range it can scroll, in buildTimetable's
    // rangeChanged handler.
    m_gridBar->setEnabled(false);
    connect(m_gridBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_gridScroll)
            m_gridScroll->horizontalScrollBar()->setValue(value);
    });
    // The viewport gets the clinic time, the week, the focus-request counter, a Today callback and
    // a factory that builds the timetable for a given hour height.
    m_viewport = new CalendarTimeViewport(
        m_clinicTime, m_weekStart, m_focusRequest, [this]() { goToToday(); },
        [this](double hourHeight) { return buildTimetable(hourHeight); }, m_area);
    // Resizes of the viewport's inner viewport also trigger layoutArea, because the header and bar
    // follow that viewport's width.
    m_viewport->scrollArea()->viewport()->installEventFilter(this);
    m_body->addWidget(m_area);
}

// Each call makes a new scroll area and grid and points m_gridScroll and m_grid at them. The grid
// is laid out at once for the current week and width, and the scroll area has no parent until the
// viewport places it.
QWidget* CalendarSection::buildTimetable(double hourHeight)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("calendar-grid-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Its own horizontal bar would stand under the 24 hours, out of sight:
    // the section's bar at the bottom of the area drives it instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    // Its bars are hidden and driven from outside; the cards and free slots
    // inside are the Tab stops.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Card taps open the details through the shell, overlap markers open the overlapping dialog
    // here, and free-slot taps start a booking with that slot's date and label.
    CalendarWeekGrid::Callbacks callbacks;
    callbacks.onCardTapped = [this](const AppointmentData& a) { m_actions.showDetails(a); };
    callbacks.onShowOverlapping = [this](const DateTime& date, const QList<AppointmentData>& cluster) {
        showOverlapping(date, cluster);
    };
    callbacks.onSlotTapped = [this](const DateTime& date, const QString& label) {
        m_actions.newAppointment(date, label);
    };
    auto* grid = new CalendarWeekGrid(std::move(callbacks));
    grid->setWeek(m_weekStart, m_clinicTime, m_weekShown, m_highlightedAppointmentId, areaWidth(), hourHeight);
    scroll->setWidget(grid);
    // Tall enough for all 24 hours, rounded up: an hour height of 60.5 gives 1452 px.
    scroll->setMinimumHeight(static_cast<int>(std::ceil(24 * hourHeight)));
    QScrollBar* inner = scroll->horizontalScrollBar();
    // The inner bar leads: its value goes to the header and the external bar. The external bar's
    // own handler then sets the inner bar to the value it already has, so nothing loops.
    connect(inner, &QScrollBar::valueChanged, this, [this, inner](int value) {
        syncHorizontalScroll(inner, m_headerScroll->horizontalScrollBar());
        m_gridBar->setValue(value);
    });
    // The external bar copies the inner bar's range and steps, and it is enabled only when there
    // is something to scroll (maximum > minimum).
    connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int minimum, int maximum) {
        syncHorizontalScroll(m_headerScroll->horizontalScrollBar(), inner);
        m_gridBar->setRange(minimum, maximum);
        m_gridBar->setPageStep(inner->pageStep());
        m_gridBar->setSingleStep(inner->singleStep());
        m_gridBar->setEnabled(maximum > minimum);
        m_gridBar->setValue(inner->value());
    });
    m_gridScroll = scroll;
    m_grid = grid;
    return scroll;
}

void CalendarSection::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_title->setText(loc.text(QStringLiteral("Calendar")));
    // The scrolling timetable, reached by Tab to scroll the day with the keys.
    m_viewport->scrollArea()->setAccessibleName(m_title->text());
    setIconButtonTooltip(m_previousWeek, loc.text(QStringLiteral("Previous week")));
    setIconButtonTooltip(m_nextWeek, loc.text(QStringLiteral("Next week")));
    m_todayButton->setText(loc.text(QStringLiteral("Today")));
    m_newAppointment->setText(loc.text(QStringLiteral("New appointment")));
    m_filterShow->setText(loc.text(QStringLiteral("Show")));
    setIconButtonTooltip(m_filterClear, loc.text(QStringLiteral("Clear filter")));
    fixWeekButtonWidth();
    // refilter already calls updateToolbar; the call below covers the unfiltered case, refreshing
    // the week range and hiding the summary.
    if (!m_query.trimmed().isEmpty())
        refilter(); // statuses match their label in the new language
    updateToolbar();
}

// The week button is as wide as the widest range of the language (one that
// crosses a year), so Next and Today stay where they are from week to week.
void CalendarSection::fixWeekButtonWidth()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_weekButton->ensurePolished();
    // The button's shown text is kept, each candidate range is set to measure its size hint, and
    // the shown text is put back afterwards.
    int widest = 0;
    const QString shown = m_weekButton->text();
    // Week 53 is the fixed Monday itself and week 0 lies 371 days earlier, so 54 consecutive weeks
    // are measured, some of them crossing the year end.
    for (int week = 0; week < 54; ++week) {
        const QDate monday = QDate(2026, 12, 28).addDays(7 * (week - 53));
        m_weekButton->setText(loc.weekRange(DateTime::local(monday.year(), monday.month(), monday.day())));
        widest = std::max(widest, m_weekButton->sizeHint().width());
    }
    m_weekButton->setText(shown);
    m_weekButton->setFixedWidth(widest);
}

// A language change re-runs retranslate, which also re-measures the week button and re-filters by
// translated status labels.
void CalendarSection::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CalendarSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The theme's font and style apply once the section is polished.
    fixWeekButtonWidth();
    // The area may have been resized while the section was hidden, and layoutArea skips the header
    // and grid update in that case; it catches up here.
    layoutArea();
}

bool CalendarSection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_toolbar) {
            // The title is hidden below 900 px of toolbar width. The summary cap is the smaller of
            // 380 and 30% of the width, e.g. 1000 px gives 300.
            m_title->setVisible(m_toolbar->width() >= kTitleMinimumToolbarWidth);
            m_filterSummary->setMaximumWidth(
                std::min(kFilterSummaryMaximumWidth, static_cast<int>(m_toolbar->width() * 0.3)));
            // The summary's text room depends on its maximum width, so a visible summary is
            // measured again.
            if (m_filterSummary->isVisible())
                updateToolbar();
        } else if (watched == m_area || (m_viewport && watched == m_viewport->scrollArea()->viewport())) {
            layoutArea();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- input from the shell -------------------------------------------------------

void CalendarSection::setAppointments(std::shared_ptr<const CalendarAppointments> appointments)
{
    // Keeps a copy of the full list for filtering and the shared per-week store for selectWeek.
    // refilter then lays out the week, since m_load is already loaded.
    m_appointments = appointments->all;
    m_weeks = std::move(appointments);
    m_load = Load::loaded;
    m_body->setCurrentWidget(m_area);
    refilter(); // lays the week out once
}

void CalendarSection::setAppointments(const QList<AppointmentData>& appointments)
{
    // With no per-week store, selectWeek always picks the week's rows out of m_filtered.
    m_weeks.reset();
    m_appointments = appointments;
    m_load = Load::loaded;
    m_body->setCurrentWidget(m_area);
    refilter(); // lays the week out once
}

void CalendarSection::setFailed()
{
    // Every list is emptied so that a later load starts fresh; the body shows the error view.
    m_appointments.clear();
    m_weeks.reset();
    m_filtered.clear();
    m_weekShown.clear();
    m_load = Load::failed;
    updateToolbar();
    updateBody();
}

void CalendarSection::setLoading()
{
    // The data is kept and only the view changes: updateBody returns before updateWeek when
    // loading.
    m_load = Load::loading;
    updateBody();
}

void CalendarSection::setQuery(const QString& query)
{
    // The same query, even one that differs only in spacing from a blank one, is compared as
    // given; an identical string does nothing.
    if (query == m_query)
        return;
    m_query = query;
    refilter();
}

void CalendarSection::setClinicTime(const DateTime& clinicTime)
{
    m_clinicTime = clinicTime;
    // The grid exists only once the viewport has built it; the header and viewport are always
    // refreshed with the new time.
    if (m_grid)
        m_grid->setClinicTime(clinicTime);
    m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_weekShown, areaWidth());
    m_viewport->setValues(m_clinicTime, m_weekStart, m_focusRequest);
}

void CalendarSection::adoptClinicTime(const DateTime& clinicTime)
{
    // Checked against the old clinic time: was the week containing the clinic's today on screen?
    const bool currentWeekShown = m_weekStart.isAtSameMomentAs(startOfWeek(m_clinicTime));
    m_clinicTime = clinicTime;
    // The view follows the clock into a new week only if it was showing the current week with no
    // day selected. Crossing from Sunday to Monday then moves it forward; otherwise only the time
    // is updated.
    if (currentWeekShown && !m_selectedDay && !m_weekStart.isAtSameMomentAs(startOfWeek(m_clinicTime))) {
        m_weekStart = startOfWeek(m_clinicTime);
        updateWeek();
        return;
    }
    setClinicTime(clinicTime);
}

void CalendarSection::showWeekOf(const DateTime& date, std::optional<QDate> selectedDay)
{
    m_weekStart = startOfWeek(date);
    m_selectedDay = selectedDay;
    updateWeek();
}

void CalendarSection::setSelectedDay(std::optional<QDate> day)
{
    // Only the day header shows the selection, so only it is refreshed.
    if (day == m_selectedDay)
        return;
    m_selectedDay = day;
    m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_weekShown, areaWidth());
}

void CalendarSection::setHighlightedAppointment(std::optional<QString> id)
{
    if (id == m_highlightedAppointmentId)
        return;
    m_highlightedAppointmentId = std::move(id);
    // The grid keeps its current hour height; only the highlighted card changes.
    if (m_grid)
        m_grid->setWeek(m_weekStart, m_clinicTime, m_weekShown, m_highlightedAppointmentId, areaWidth(),
                        m_grid->hourHeight());
}

void CalendarSection::requestScrollToNow()
{
    // The viewport scrolls to now when it sees a counter value it has not seen before, so bumping
    // the counter is enough.
    ++m_focusRequest;
    m_viewport->setValues(m_clinicTime, m_weekStart, m_focusRequest);
}

// ---- updates ----------------------------------------------------------------------

void CalendarSection::refilter()
{
    // Trimmed and lower-cased once; each field is lower-cased before a substring test, so matching
    // ignores case. Dates and times are not searched.
    const QString query = m_query.trimmed().toLower();
    if (query.isEmpty()) {
        m_filtered = m_appointments;
    } else {
        // A status matches by its English label and by the label shown in
        // the interface language ("لم يحضر" finds the no-shows in Arabic).
        const AppLocalizations loc = AppLocalizations::of(this);
        m_filtered.clear();
        for (const AppointmentData& a : std::as_const(m_appointments)) {
            const QString status = appointmentStatusLabel(a.status);
            if (a.patientName.toLower().contains(query) || a.type.toLower().contains(query) ||
                a.reason.toLower().contains(query) || status.toLower().contains(query) ||
                (loc.isArabic() && loc.text(status).toLower().contains(query)))
                m_filtered.append(a);
        }
    }
    updateToolbar();
    // Before a load finishes, only the toolbar's summary is updated; the week is laid out when the
    // data arrives.
    if (m_load == Load::loaded)
        updateWeek();
}

void CalendarSection::updateToolbar()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_weekButton->setText(loc.weekRange(m_weekStart));
    const bool filtering = !m_query.trimmed().isEmpty();
    m_filterSummary->setVisible(filtering);
    if (!filtering)
        return;
    // Example: 5 matches with 2 in the shown week read "2 matches this week · 3 in other weeks".
    int thisWeek = 0;
    for (const AppointmentData& a : std::as_const(m_filtered))
        if (a.isInWeekStarting(m_weekStart))
            ++thisWeek;
    const int otherWeeks = static_cast<int>(m_filtered.size()) - thisWeek;
    QString text;
    if (m_filtered.isEmpty()) {
        text = loc.text(QStringLiteral("No matching appointments"));
    } else {
        text = loc.format(QStringLiteral("{count} matches this week"), {{QStringLiteral("count"), thisWeek}});
        if (otherWeeks >= 1)
            text += loc.format(QStringLiteral(" · {count} in other weeks"), {{QStringLiteral("count"), otherWeeks}});
    }
    m_filterSummaryText->setText(text);
    m_filterSummaryText->setAccessibleName(text);
    // Show is offered only when the shown week has no match but other weeks do.
    const bool offersShow = thisWeek == 0 && otherWeeks >= 1;
    m_filterShow->setVisible(offersShow);
    // One line as long as the box allows it; two lines only beyond that. The
    // room is what the box's other parts leave, measured from their texts in
    // the language shown: "Show" is never cut ("إظهار" is wider).
    const auto* box = static_cast<QHBoxLayout*>(m_filterSummary->layout());
    const QMargins margins = box->contentsMargins();
    int others = margins.left() + margins.right();
    int parts = 0;
    // Adds up the widths of the box's other parts: the icon, the clear button and, when offered,
    // Show, plus the spacing between them.
    for (int i = 0; i < box->count(); ++i) {
        QWidget* part = box->itemAt(i)->widget();
        if (part == nullptr || part == m_filterSummaryText || (part == m_filterShow && !offersShow))
            continue;
        others += part->sizeHint().width();
        ++parts;
    }
    others += parts * box->spacing();
    // With a 300 px cap and 120 px taken by other parts, room is 180. A 240 px text gets a 180 px
    // minimum and wraps, a 100 px text gets 102, and negative room floors at 0.
    const int room = m_filterSummary->maximumWidth() - others;
    m_filterSummaryText->setMinimumWidth(
        std::max(0, std::min(m_filterSummaryText->fontMetrics().horizontalAdvance(text) + 2, room)));
    m_filterShow->setMinimumWidth(offersShow ? m_filterShow->sizeHint().width() : 0);
    m_filterSummary->setToolTip(text);
}

void CalendarSection::updateBody()
{
    // Only the loaded state goes on to lay out the week.
    switch (m_load) {
    case Load::loading:
        m_body->setCurrentWidget(m_loadingView);
        return;
    case Load::failed:
        m_body->setCurrentWidget(m_errorView);
        return;
    case Load::loaded:
        break;
    }
    m_body->setCurrentWidget(m_area);
    updateWeek();
}

// The week, the selection or the filtered list changed: the toolbar's range,
// the day header, the viewport's week and the grid follow.
void CalendarSection::setWeekAppointments(const DateTime& weekStart,
                                          std::shared_ptr<const CalendarAppointments> appointments)
{
    // The range is stored in any case; selectWeek uses it later. It is redrawn now only when
    // loaded, showing that same week and not searching.
    m_rangeWeek = weekStart;
    m_range = std::move(appointments);
    if (m_load == Load::loaded && m_weekStart.isAtSameMomentAs(m_rangeWeek) && m_query.trimmed().isEmpty())
        updateWeek();
}

void CalendarSection::selectWeek()
{
    // Without a search, the per-week store supplies the rows. With a search, or with no store, the
    // rows come from m_filtered.
    if (m_weeks && m_query.trimmed().isEmpty()) {
        if (m_range && m_rangeWeek.isAtSameMomentAs(m_weekStart)) {
            // The week's own stream, and from the whole list the records it
            // cannot hold (no start instant).
            QList<AppointmentData> shown = m_range->week(m_weekStart);
            if (!m_weeks->withoutStart.isEmpty()) {
                for (const AppointmentData& a : m_weeks->week(m_weekStart))
                    if (m_weeks->withoutStart.contains(a.id))
                        shown.append(a);
            }
            m_weekShown = shown;
        } else {
            m_weekShown = m_weeks->week(m_weekStart);
        }
        return;
    }
    // Filtered path: appointments without a date are shown in every week.
    m_weekShown.clear();
    for (const AppointmentData& a : std::as_const(m_filtered))
        if (!a.date || a.isInWeekStarting(m_weekStart))
            m_weekShown.append(a);
}

void CalendarSection::updateWeek()
{
    // The shell hears about the week only when it differs from the last one reported, not on every
    // redraw.
    if (m_actions.weekShown && (!m_reportedWeek || !m_reportedWeek->isAtSameMomentAs(m_weekStart))) {
        m_reportedWeek = m_weekStart;
        m_actions.weekShown(m_weekStart);
    }
    selectWeek();
    updateToolbar();
    // One width for both the header and the grid, so their day columns line up.
    const double area = areaWidth();
    m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_weekShown, area);
    m_viewport->setValues(m_clinicTime, m_weekStart, m_focusRequest);
    if (m_grid)
        m_grid->setWeek(m_weekStart, m_clinicTime, m_weekShown, m_highlightedAppointmentId, area, m_grid->hourHeight());
    // Pulls the header onto the grid's position after the grid may have been rebuilt.
    if (m_gridScroll)
        syncHorizontalScroll(m_gridScroll->horizontalScrollBar(), m_headerScroll->horizontalScrollBar());
}

double CalendarSection::areaWidth() const
{
    // Prefers the timetable viewport's width, since it excludes the vertical scroll bar. It falls
    // back to the area's width, or to the grid minimum before the area exists, and
    // calendar_grid::areaWidth turns that into the grid's width.
    double available = m_area ? m_area->width() : calendar_grid::minimumAreaWidth;
    if (m_viewport) {
        const QWidget* viewport = m_viewport->scrollArea()->viewport();
        if (viewport->width() > 0)
            available = viewport->width();
    }
    return calendar_grid::areaWidth(available);
}

void CalendarSection::layoutArea()
{
    if (!m_area || !m_viewport)
        return;
    const int w = m_area->width();
    const int h = m_area->height();
    // The external bar's height is taken from the bottom of the area, leaving the rest for the
    // header and viewport.
    const int bar = m_gridBar->sizeHint().height();
    // The time viewport first: resizing it lays out its own viewport at once
    // (and runs this again from there), and the header and the bar take
    // their places from that viewport's new size, never from the old one.
    m_viewport->setGeometry(0, calendar_grid::headerHeight, w, std::max(0, h - calendar_grid::headerHeight - bar));
    // The header stands above the grid's own viewport, beside the vertical
    // scroll bar of the time viewport; the grid's bar under it.
    const QWidget* gridViewport = m_viewport->scrollArea()->viewport();
    int headerX = 0;
    int headerW = w;
    if (gridViewport->width() > 0) {
        headerX = gridViewport->mapTo(m_viewport, QPoint(0, 0)).x();
        headerW = gridViewport->width();
    }
    m_headerScroll->setGeometry(headerX, 0, headerW, calendar_grid::headerHeight);
    m_gridBar->setGeometry(headerX, std::max(0, h - bar), headerW, bar);
    // While hidden, only the geometry is set; showEvent runs this again to refresh the header and
    // grid.
    if (!isVisible())
        return;
    const double area = areaWidth();
    m_dayHeader->setWeek(m_weekStart, m_clinicTime, m_selectedDay, m_weekShown, area);
    // The grid is only laid out again when its width has changed by half a pixel or more, which
    // keeps the viewport's resize from looping back here.
    if (m_grid && std::abs(m_grid->areaWidth() - area) >= 0.5)
        m_grid->setWeek(m_weekStart, m_clinicTime, m_weekShown, m_highlightedAppointmentId, area, m_grid->hourHeight());
}

// Picks the earliest dated match on or after the clinic's today, or else the latest one before it.
// Example: matches last month and next month lead to next month's week; only past matches lead to
// the most recent one. Undated matches are ignored.
std::optional<DateTime> CalendarSection::nearestMatchWeek() const
{
    QList<AppointmentData> dated;
    for (const AppointmentData& a : m_filtered)
        if (a.date)
            dated.append(a);
    if (dated.isEmpty())
        return std::nullopt;
    // Sorted by calendar day only; the stable sort keeps the filtered order within a day, though
    // only the day matters for the week returned.
    std::stable_sort(dated.begin(), dated.end(), [](const AppointmentData& a, const AppointmentData& b) {
        return a.date->date() < b.date->date();
    });
    const QDate today = m_clinicTime.date();
    const AppointmentData* target = &dated.last();
    for (const AppointmentData& a : dated) {
        if (a.date->date() >= today) {
            target = &a;
            break;
        }
    }
    return startOfWeek(*target->date);
}

void CalendarSection::changeWeek(int delta)
{
    // Steps the Monday by 7 × delta days and rebuilds it at local midnight, e.g. delta −1 goes
    // back one week.
    const QDate monday = m_weekStart.date().addDays(7 * delta);
    m_weekStart = DateTime::local(monday.year(), monday.month(), monday.day());
    m_selectedDay.reset();
    updateWeek();
}

QCoro::Task<void> CalendarSection::pickDate()
{
    // The section may be destroyed while the dialog is open; self turns null then, and the result
    // is dropped.
    const QPointer self(this);
    // The picker opens on the selected day when there is one, otherwise on the shown week's
    // Monday.
    auto op = calendar_dialogs::pickDate(this, m_selectedDay ? *m_selectedDay : m_weekStart.date());
    const std::optional<QDate> picked = co_await std::move(op);
    if (!self || !picked)
        co_return;
    // The picked day becomes the selection and its week is shown.
    showWeekOf(DateTime::local(picked->year(), picked->month(), picked->day()), *picked);
}

void CalendarSection::goToToday()
{
    // Asks the shell for a fresh clinic time rather than trusting the stored one, selects today
    // and bumps the focus request so the viewport scrolls to now.
    m_clinicTime = m_actions.clinicNow();
    m_weekStart = startOfWeek(m_clinicTime);
    m_selectedDay = m_clinicTime.date();
    ++m_focusRequest;
    updateWeek();
}

void CalendarSection::syncHorizontalScroll(QScrollBar* source, QScrollBar* target)
{
    // m_syncingScroll is set while writing, so the target's valueChanged, which would call back
    // here with the roles swapped, returns at once.
    if (m_syncingScroll || source == nullptr || target == nullptr)
        return;
    // Clamped to the target's range: a source value of 500 against a target maximum of 320 gives
    // 320.
    const int value = std::clamp(source->value(), 0, target->maximum());
    if (target->value() != value) {
        m_syncingScroll = true;
        target->setValue(value);
        m_syncingScroll = false;
    }
}

// ---- dialogs ------------------------------------------------------------------------

QCoro::Task<void> CalendarSection::showDay(DateTime date)
{
    setSelectedDay(date.date());
    // New appointment is offered only when the day still has a free slot as of the shell's current
    // clinic time.
    const bool canBook = !availableTimeSlots(date, m_actions.clinicNow()).isEmpty();
    QList<AppointmentData> rows = appointmentsForDay(m_weekShown, date);
    // Rows run by start minute; appointments that start together are ordered by
    // compareCalendarPriority.
    std::stable_sort(rows.begin(), rows.end(), [](const AppointmentData& a, const AppointmentData& b) {
        if (a.startMinutes != b.startMinutes)
            return a.startMinutes < b.startMinutes;
        return compareCalendarPriority(a, b) < 0;
    });
    const QPointer self(this);
    auto op = calendar_dialogs::showDay(this, date, rows, canBook);
    const calendar_dialogs::DayChoice choice = co_await std::move(op);
    // The section may have been destroyed while the dialog was open; nothing is done then.
    if (!self)
        co_return;
    if (choice.appointment)
        m_actions.showDetails(*choice.appointment);
    else if (choice.newAppointment)
        m_actions.newAppointment(date, std::nullopt);
}

QCoro::Task<void> CalendarSection::showOverlapping(DateTime date, QList<AppointmentData> cluster)
{
    // Everything in the group overlaps, so compareCalendarPriority alone decides the order.
    std::stable_sort(cluster.begin(), cluster.end(), [](const AppointmentData& a, const AppointmentData& b) {
        return compareCalendarPriority(a, b) < 0;
    });
    const QPointer self(this);
    auto op = calendar_dialogs::showOverlapping(this, date, cluster);
    const std::optional<AppointmentData> chosen = co_await std::move(op);
    if (self && chosen)
        m_actions.showDetails(*chosen);
}
