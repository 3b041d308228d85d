/*
 * Builds the workspace's dashboard page once as a fixed tree of widgets, then rewrites their texts
 * and visibility in place on each refresh. The constructor subscribes to the clinic document and
 * the patient list and keeps a feedback stream for the feedback card. It then builds the widgets
 * and connects the navigator's appointment changes and a one-minute timer to refreshWhenShown
 * before a first refresh. refresh takes the clinic's current time, recomputes every figure from
 * the navigator's latest appointments, and passes them to the header, card, chart, schedule and
 * most-visited updaters in turn. A resize filter on the centred content column calls applyWidth,
 * which switches four areas between a row and a stacked arrangement at fixed breakpoints.
 */
#include "screens/dashboard/dashboard_screen.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/clinic_clock.h"
#include "repositories/clinic_settings_repository.h"
#include "repositories/feedback_repository.h"
#include "repositories/patient_repository.h"
#include "screens/dashboard/widgets/dashboard_card.h"
#include "screens/dashboard/widgets/feedback_analytics.h"
#include "screens/dashboard/widgets/weekly_bar_chart.h"
#include "widgets/buttons.h"
#include "widgets/divider.h"
#include "widgets/labels.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

using dashboard::DashboardLayout;

namespace {

// The figures follow the clock at this pace, as the workspace's clock does.
constexpr int kClockIntervalMs = 60 * 1000;
// Horizontal margin on both sides of the centred column; the column's top and bottom margins are
// 24 and 32.
constexpr int kPagePadding = 28;
// The weekly chart keeps this height at every width, so its card does not grow when the analytics
// area stacks.
constexpr int kWeeklyChartHeight = 174;
// Fixed so the most-visited card keeps a set height while it has no visits to list.
constexpr int kMostVisitedEmptyHeight = 90;

// The small dot in the brand colour at the top end of a metric card.
class BrandDot final : public QWidget {
public:
    // Fixed at 8 by 8 so no layout stretches the dot; paintEvent fills the whole rect with a
    // circle.
    explicit BrandDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    // No pen, so the circle has no outline, and antialiasing smooths the edge of so small a shape.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(AppColors::brandRed));
        painter.drawEllipse(QRectF(rect()));
    }
};

// Bold (weight 700) display font for the metric values; the cards use it at 28 pixels.
QFont valueFont(int pixelSize)
{
    return AppFonts::font(AppFonts::plusJakartaSans, pixelSize, 700);
}

} // namespace

// loadStreams must run before build, because buildAnalytics hands m_feedbackStream to the feedback
// card. refreshWhenShown only refreshes a visible page, and the page is not visible while it is
// constructed, so stream callbacks that arrive before build() do not reach the widgets.
DashboardScreen::DashboardScreen(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent)
    : QWidget(parent), m_context(context), m_navigator(navigator)
{
    setObjectName(QStringLiteral("dashboard"));
    loadStreams();
    build();

    // A change to the workspace's appointment list refreshes only a shown page; a hidden one
    // catches up in showEvent.
    connect(&m_navigator, &WorkspaceNavigator::appointmentsChanged, this, &DashboardScreen::refreshWhenShown);
    // Parented to the page, so the timer is deleted with it.
    m_clock = new QTimer(this);
    m_clock->setInterval(kClockIntervalMs);
    connect(m_clock, &QTimer::timeout, this, &DashboardScreen::refreshWhenShown);
    m_clock->start();

    // Called directly rather than through refreshWhenShown, so figures() and clinicNow() hold
    // values even before the page is first shown.
    refresh();
}

// The members, both subscriptions among them, are destroyed before the QWidget base deletes the
// child widgets.
DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::loadStreams()
{
    // A repository refuses an empty clinic or user at once; the page then
    // shows what it has (the default zone, "your clinic", no patient count)
    // rather than failing the workspace.
    try {
        // The repository is a local; only the subscription it returns is kept. A value stores the
        // clinic as given, an empty optional included. An error clears it, so the page then
        // behaves as if there were no clinic document.
        const ClinicSettingsRepository clinics(m_context.clinicId, m_context.firestore);
        m_clinicSubscription = clinics.watchClinic().listen(
            [this](const std::optional<Clinic>& clinic) {
                m_clinic = clinic;
                refreshWhenShown();
            },
            [this](std::exception_ptr) {
                m_clinic.reset();
                refreshWhenShown();
            });
    } catch (const ArgumentError&) {
    }
    try {
        // The card's count is the size of the delivered list. An error empties it, and
        // refreshCards then shows a dash instead of a stale number.
        const PatientRepository patients(m_context.clinicId, m_context.actorUid, m_context.firestore);
        m_patientSubscription = patients.watchPatients().listen(
            [this](const QList<Patient>& list) {
                m_activePatients = static_cast<int>(list.size());
                refreshWhenShown();
            },
            [this](std::exception_ptr) {
                m_activePatients.reset();
                refreshWhenShown();
            });
    } catch (const ArgumentError&) {
    }
    try {
        // The stream is only stored here, not listened to; the FeedbackAnalytics card built in
        // buildAnalytics receives it.
        m_feedbackStream =
            FeedbackRepository(m_context.clinicId, m_context.actorUid, m_context.firestore).watchFeedback();
    } catch (const ArgumentError& error) {
        // The card reports the failure as its own.
        m_feedbackStream = platform::Stream<QList<Feedback>>::error(std::make_exception_ptr(error));
    }
}

// ---- building -------------------------------------------------------------------

void DashboardScreen::build()
{
    // No margins, so the scroll area fills the whole page.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboard-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the column follow the viewport's width. With the horizontal scroll
    // bar off, narrowing the window reaches applyWidth instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    // The column is centred and at most 1240 wide.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("dashboard-column"));
    // The column paints its own background in the app's background colour across the whole
    // scrolled area.
    column->setAutoFillBackground(true);
    QPalette palette = column->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(AppColors::background));
    column->setPalette(palette);
    auto* centring = new QHBoxLayout(column);
    centring->setContentsMargins(kPagePadding, 24, kPagePadding, 32);
    // The two stretches of factor 0 take only the space the content cannot use past its maximum
    // width, and split it equally, which centres the content. In a viewport 1600 wide, 1544
    // remains after the 28 padding on each side.
    centring->addStretch(0);
    m_content = new QWidget(column);
    m_content->setObjectName(QStringLiteral("dashboard-content"));
    m_content->setMaximumWidth(DashboardLayout::maximumWidth);
    // Resizes of the content reach eventFilter, which hands the new width to applyWidth.
    m_content->installEventFilter(this);
    centring->addWidget(m_content, 1);
    centring->addStretch(0);
    m_scroll->setWidget(column);

    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader(m_content));
    layout->addSpacing(26);
    m_heading = plainLabel(QString(), m_content);
    m_heading->setObjectName(QStringLiteral("dashboard-heading"));
    AppTheme::light().titleLarge().applyTo(m_heading);
    layout->addWidget(m_heading);
    layout->addSpacing(14);
    layout->addWidget(buildMetricCards(m_content));
    layout->addSpacing(DashboardLayout::gap);
    layout->addWidget(buildAnalytics(m_content));
    layout->addSpacing(26);
    layout->addWidget(buildBottomSection(m_content));
    layout->addStretch(1);
    // Until the first layout gives the content its width.
    applyWidth(DashboardLayout::maximumWidth);
}

QWidget* DashboardScreen::buildHeader(QWidget* parent)
{
    // The header's box direction is not final here: applyWidth turns it to a column below the
    // header breakpoint.
    QFrame* header = dashboard::card(QStringLiteral("dashboard-header"), parent);
    m_headerLayout = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_headerLayout->setContentsMargins(24, 22, 24, 22);
    m_headerLayout->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_date = mutedLabel(QString(), header, 13);
    m_date->setObjectName(QStringLiteral("dashboard-date"));
    texts->addWidget(m_date);
    m_greeting = new ElidedLabel(QString(), header);
    m_greeting->setObjectName(QStringLiteral("dashboard-greeting"));
    m_greeting->setFont(AppFonts::font(AppFonts::plusJakartaSans, 24, 700));
    m_greeting->setColor(QColor::fromRgb(AppColors::onSurface));
    texts->addWidget(m_greeting);
    m_todayCount = mutedLabel(QString(), header, 14);
    m_todayCount->setObjectName(QStringLiteral("dashboard-today-count"));
    texts->addWidget(m_todayCount);
    // The texts take all spare width (stretch 1), so the button keeps its size hint.
    m_headerLayout->addLayout(texts, 1);

    m_openCalendar =
        primaryButton(QStringLiteral("dashboard-open-calendar"), QString(), QStringLiteral("calendar_month"), header);
    // Same destination as the "View calendar" text button in the schedule section.
    connect(m_openCalendar, &QPushButton::clicked, this,
            [this]() { m_navigator.showSection(WorkspaceSection::calendar); });
    m_headerLayout->addWidget(m_openCalendar, 0, Qt::AlignVCenter);
    return header;
}

// The value and label start empty; refreshCards fills them. The stretch between the icon row and
// the value pushes the figure and its label to the bottom of a card at least 132 tall.
DashboardScreen::MetricCard DashboardScreen::metricCard(const QString& key, const QString& icon, QWidget* parent)
{
    MetricCard metric;
    metric.card = dashboard::card(key, parent);
    metric.card->setMinimumHeight(132);
    auto* layout = new QVBoxLayout(metric.card);
    layout->setContentsMargins(18, 18, 18, 16);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->addWidget(dashboard::tintedIcon(icon, 38, 20, metric.card), 0, Qt::AlignTop);
    top->addStretch(1);
    top->addWidget(new BrandDot(metric.card), 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addStretch(1);
    metric.value = plainLabel(QString(), metric.card);
    metric.value->setObjectName(key + QStringLiteral("-value"));
    metric.value->setFont(valueFont(28));
    layout->addWidget(metric.value);
    metric.label = new ElidedLabel(QString(), metric.card);
    metric.label->setObjectName(key + QStringLiteral("-label"));
    metric.label->setFont(AppFonts::font(AppFonts::inter, 13, 500));
    metric.label->setColor(QColor::fromRgb(AppColors::secondaryText));
    layout->addWidget(metric.label);
    return metric;
}

// The cards are created with the area as parent but not added to the grid; applyWidth places them
// by column count. Their index order (today, active patients, in system, missed) is the order
// refreshCards fills them in.
QWidget* DashboardScreen::buildMetricCards(QWidget* parent)
{
    auto* area = new QWidget(parent);
    m_metricGrid = new QGridLayout(area);
    m_metricGrid->setContentsMargins(0, 0, 0, 0);
    m_metricGrid->setSpacing(DashboardLayout::gap);
    m_metrics[0] = metricCard(QStringLiteral("dashboard-metric-today"), QStringLiteral("event_available"), area);
    m_metrics[1] = metricCard(QStringLiteral("dashboard-metric-active-patients"), QStringLiteral("group"), area);
    m_metrics[2] = metricCard(QStringLiteral("dashboard-metric-in-system"), QStringLiteral("event_note"), area);
    m_metrics[3] = metricCard(QStringLiteral("dashboard-metric-missed"), QStringLiteral("event_busy"), area);
    return area;
}

// In a row each half gets stretch 1, so the chart card and the feedback card share the width
// equally; applyWidth resets these stretches.
QWidget* DashboardScreen::buildAnalytics(QWidget* parent)
{
    auto* area = new QWidget(parent);
    m_analyticsLayout = new QBoxLayout(QBoxLayout::LeftToRight, area);
    m_analyticsLayout->setContentsMargins(0, 0, 0, 0);
    m_analyticsLayout->setSpacing(DashboardLayout::gap);
    m_weeklyChart = new WeeklyBarChart;
    m_weeklyChart->setFixedHeight(kWeeklyChartHeight);
    m_weeklyCard = new dashboard::AnalyticsCard(QStringLiteral("dashboard-weekly-card"), m_weeklyChart, area);
    m_analyticsLayout->addWidget(m_weeklyCard, 1);
    m_feedback = new FeedbackAnalytics(m_feedbackStream, area);
    m_analyticsLayout->addWidget(m_feedback, 1);
    return area;
}

QWidget* DashboardScreen::buildBottomSection(QWidget* parent)
{
    auto* area = new QWidget(parent);
    m_bottomLayout = new QBoxLayout(QBoxLayout::LeftToRight, area);
    m_bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The two bottom columns stand 6 apart more than the other areas.
    m_bottomLayout->setSpacing(DashboardLayout::gap + 6);

    // A section heading: the title at the start, a text button at the end.
    auto heading = [](QWidget* block, QVBoxLayout* layout, const QString& key, QLabel*& title, QPushButton*& action) {
        auto* row = new QHBoxLayout;
        title = plainLabel(QString(), block);
        AppTheme::light().titleMedium().applyTo(title);
        title->setFont(AppFonts::font(AppFonts::inter, 16, 700));
        row->addWidget(title, 1);
        action = textButton(key, QString(), {}, block);
        row->addWidget(action);
        layout->addLayout(row);
        layout->addSpacing(8);
    };

    // Today's schedule.
    auto* left = new QWidget(area);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    heading(left, leftLayout, QStringLiteral("dashboard-view-calendar"), m_scheduleTitle, m_viewCalendar);
    connect(m_viewCalendar, &QPushButton::clicked, this,
            [this]() { m_navigator.showSection(WorkspaceSection::calendar); });
    QFrame* scheduleCard = dashboard::card(QStringLiteral("today-schedule"), left);
    auto* scheduleCardLayout = new QVBoxLayout(scheduleCard);
    scheduleCardLayout->setContentsMargins(0, 6, 0, 6);
    // Page 0 is the empty state and page 1 the row list; refreshSchedule selects by these indexes,
    // so the order of addWidget matters.
    m_schedule = new QStackedWidget(scheduleCard);
    scheduleCardLayout->addWidget(m_schedule);

    auto* empty = new QWidget(m_schedule);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(20, 28, 20, 28);
    emptyLayout->setSpacing(10);
    auto* emptyIcon = new QLabel(empty);
    // The pixmap is drawn once at the page's device pixel ratio at build time.
    emptyIcon->setPixmap(AppIcons::pixmap(QStringLiteral("event_available"), 30,
                                          QColor::fromRgb(AppColors::secondaryText), devicePixelRatioF()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    m_scheduleEmpty = mutedLabel(QString(), empty, 14);
    m_scheduleEmpty->setObjectName(QStringLiteral("today-schedule-empty"));
    m_scheduleEmpty->setAlignment(Qt::AlignCenter);
    m_scheduleEmpty->setWordWrap(true);
    emptyLayout->addWidget(m_scheduleEmpty);
    m_schedule->addWidget(empty);

    auto* list = new QWidget(m_schedule);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // All scheduleRowLimit rows are built once and later only shown, hidden or retexted. A divider
    // precedes each row but the first, so row 0's divider stays null, and the refresh code checks
    // for that.
    for (int i = 0; i < dashboard::scheduleRowLimit; ++i) {
        ScheduleRow& row = m_scheduleRows[static_cast<std::size_t>(i)];
        const QString key = QStringLiteral("today-schedule-row-%1").arg(i);
        if (i > 0) {
            row.divider = divider(list);
            listLayout->addWidget(row.divider);
        }
        row.row = new QWidget(list);
        row.row->setObjectName(key);
        auto* rowLayout = new QHBoxLayout(row.row);
        rowLayout->setContentsMargins(18, 10, 18, 10);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(dashboard::tintedIcon(QStringLiteral("person"), 34, 18, row.row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        row.name = new ElidedLabel(QString(), row.row);
        row.name->setObjectName(key + QStringLiteral("-name"));
        row.name->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        texts->addWidget(row.name);
        row.subtitle = new ElidedLabel(QString(), row.row);
        row.subtitle->setObjectName(key + QStringLiteral("-subtitle"));
        row.subtitle->setFont(AppFonts::font(AppFonts::inter, 12));
        row.subtitle->setColor(QColor::fromRgb(AppColors::secondaryText));
        texts->addWidget(row.subtitle);
        rowLayout->addLayout(texts, 1);
        row.time = plainLabel(QString(), row.row);
        row.time->setObjectName(key + QStringLiteral("-time"));
        row.time->setFont(AppFonts::font(AppFonts::inter, 13, 600));
        rowLayout->addWidget(row.time);
        listLayout->addWidget(row.row);
    }
    m_schedule->addWidget(list);
    leftLayout->addWidget(scheduleCard);
    leftLayout->addStretch(1);
    // In a row the schedule takes 6 and the most-visited column 5 parts of the spare width, 6/11
    // and 5/11.
    m_bottomLayout->addWidget(left, 6);

    // Most visited patients.
    auto* right = new QWidget(area);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    heading(right, rightLayout, QStringLiteral("dashboard-browse-patients"), m_visitedTitle, m_browsePatients);
    connect(m_browsePatients, &QPushButton::clicked, this,
            [this]() { m_navigator.showSection(WorkspaceSection::patients); });
    QFrame* visitedCard = dashboard::card(QStringLiteral("most-visited"), right);
    auto* visitedCardLayout = new QVBoxLayout(visitedCard);
    visitedCardLayout->setContentsMargins(0, 6, 0, 6);
    m_visited = new QStackedWidget(visitedCard);
    visitedCardLayout->addWidget(m_visited);

    // The label itself is page 0 of the stack, with no wrapper.
    m_visitedEmpty = mutedLabel(QString(), m_visited, 14);
    m_visitedEmpty->setObjectName(QStringLiteral("most-visited-empty"));
    m_visitedEmpty->setAlignment(Qt::AlignCenter);
    m_visitedEmpty->setWordWrap(true);
    m_visitedEmpty->setFixedHeight(kMostVisitedEmptyHeight);
    m_visited->addWidget(m_visitedEmpty);

    auto* visits = new QWidget(m_visited);
    auto* visitsLayout = new QVBoxLayout(visits);
    visitsLayout->setContentsMargins(0, 0, 0, 0);
    visitsLayout->setSpacing(0);
    for (int i = 0; i < dashboard::mostVisitedLimit; ++i) {
        VisitRow& row = m_visitRows[static_cast<std::size_t>(i)];
        const QString key = QStringLiteral("most-visited-row-%1").arg(i);
        if (i > 0) {
            row.divider = divider(visits);
            visitsLayout->addWidget(row.divider);
        }
        row.row = new QWidget(visits);
        row.row->setObjectName(key);
        auto* rowLayout = new QHBoxLayout(row.row);
        rowLayout->setContentsMargins(18, 10, 18, 10);
        rowLayout->setSpacing(12);
        // A tinted badge with no icon, used to carry the rank number. The number is fixed at i + 1
        // and never changes, since the rows only change text.
        row.rank = dashboard::tintedIcon(QString(), 30, 0, row.row);
        row.rank->setObjectName(key + QStringLiteral("-rank"));
        row.rank->setText(QString::number(i + 1));
        row.rank->setFont(AppFonts::font(AppFonts::inter, 13, 700));
        QPalette rankPalette = row.rank->palette();
        // WindowText is the palette role a label draws its text with, so the number appears in the
        // brand colour.
        rankPalette.setColor(QPalette::WindowText, QColor::fromRgb(AppColors::brandRed));
        row.rank->setPalette(rankPalette);
        rowLayout->addWidget(row.rank);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        row.name = new ElidedLabel(QString(), row.row);
        row.name->setObjectName(key + QStringLiteral("-name"));
        row.name->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        texts->addWidget(row.name);
        row.count = mutedLabel(QString(), row.row, 12);
        row.count->setObjectName(key + QStringLiteral("-count"));
        texts->addWidget(row.count);
        rowLayout->addLayout(texts, 1);
        visitsLayout->addWidget(row.row);
    }
    // Page 1, the list, follows the empty label at page 0, as in the schedule stack.
    m_visited->addWidget(visits);
    rightLayout->addWidget(visitedCard);
    rightLayout->addStretch(1);
    m_bottomLayout->addWidget(right, 5);
    return area;
}

// ---- updating -------------------------------------------------------------------

void DashboardScreen::refreshWhenShown()
{
    // The figures walk every appointment of the clinic: with a large clinic a
    // refresh costs tens of milliseconds on this thread, and a hidden page
    // would pay it on every change while the staff work elsewhere. Showing the
    // page refreshes it (showEvent).
    if (isVisible())
        refresh();
}

// The clinic time and the figures are set first, because each refresh* helper reads m_clinicNow
// and m_figures. The time zone comes from dashboardTimeZone, given the clinic document and the
// navigator's zone.
void DashboardScreen::refresh()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_clinicNow = ClinicClock::now(dashboard::dashboardTimeZone(m_clinic, m_navigator.clinicTimeZone()));
    m_figures = dashboard::dashboardFigures(m_navigator.latestAppointments(), m_clinicNow);

    refreshHeader(loc);
    m_heading->setText(loc.text(QStringLiteral("Your clinic at a glance")));
    // The scrolling page is a Tab stop of its own (arrow keys scroll it);
    // renamed only when the language changes, not on every clock tick.
    if (const QString name = loc.text(QStringLiteral("Dashboard")); m_scroll->accessibleName() != name)
        m_scroll->setAccessibleName(name);
    refreshCards(loc);
    m_weeklyCard->setTexts(loc.text(QStringLiteral("Appointments this week")),
                           loc.text(QStringLiteral("Completed and scheduled visits, by day")));
    // The chart receives the week's counts and the date of its first day.
    m_weeklyChart->setWeek(m_figures.weekCounts, m_figures.weekStart);
    refreshSchedule(loc);
    refreshMostVisited(loc);

    // Figures and Latin names would otherwise stand at the left in Arabic:
    // a label aligns by its own text's direction.
    for (QLabel* label : {m_date, m_todayCount, m_heading, m_scheduleTitle, m_visitedTitle})
        alignToStart(label);
    // The metric figures are realigned too; their labels are ElidedLabels and are not part of this
    // pass.
    for (const MetricCard& metric : m_metrics)
        alignToStart(metric.value);
}

void DashboardScreen::refreshHeader(const AppLocalizations& loc)
{
    // The greeting joins the localized greeting for the clinic's current hour, the locale's list
    // separator and the clinic name chosen by greetingClinicName.
    m_date->setText(loc.longDate(m_clinicNow));
    m_greeting->setText(loc.text(dashboard::greetingKey(m_clinicNow.hour())) + loc.listSeparator() +
                        dashboard::greetingClinicName(m_clinic, loc));
    // The same count as the first metric card, written as a sentence by scheduledTodayText.
    m_todayCount->setText(dashboard::scheduledTodayText(static_cast<int>(m_figures.todaysAppointments.size()), loc));
    m_openCalendar->setText(loc.text(QStringLiteral("Open calendar")));
}

void DashboardScreen::refreshCards(const AppLocalizations& loc)
{
    // The order must match m_metrics as built in buildMetricCards. The first strings are
    // translation keys, translated in the loop. The active patients count is a dash while no
    // patient list is known: before the first list, after a stream error or when the repository
    // refused.
    const std::array<std::pair<QString, QString>, 4> cards = {{
        {QStringLiteral("Today’s appointments"), QString::number(m_figures.todaysAppointments.size())},
        {QStringLiteral("Active patients"),
         m_activePatients ? QString::number(*m_activePatients) : QStringLiteral("—")},
        {QStringLiteral("Appointments in system"), QString::number(m_figures.appointmentsInSystem)},
        {QStringLiteral("Missed appointments"), QString::number(m_figures.missedAppointments)},
    }};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const QString label = loc.text(cards[i].first);
        m_metrics[i].label->setText(label);
        m_metrics[i].value->setText(cards[i].second);
        // Screen readers get label and value as one name, such as "Missed appointments: 3".
        m_metrics[i].card->setAccessibleName(label + QStringLiteral(": ") + cards[i].second);
    }
}

void DashboardScreen::refreshSchedule(const AppLocalizations& loc)
{
    m_scheduleTitle->setText(loc.text(QStringLiteral("Today’s schedule")));
    m_viewCalendar->setText(loc.text(QStringLiteral("View calendar")));
    m_scheduleEmpty->setText(loc.text(QStringLiteral("No appointments scheduled for today.")));
    // The texts are reset on each call, so a language change reaches them. The rows come from
    // scheduleRows over today's appointments.
    const QList<AppointmentData> rows = dashboard::scheduleRows(m_figures.todaysAppointments);
    // No row selects the empty page 0; one or more selects the list.
    m_schedule->setCurrentIndex(rows.isEmpty() ? 0 : 1);
    // Only the first scheduleRowLimit entries can show, since the loop is bounded by the built
    // rows. With two appointments, rows 0 and 1 and the divider before row 1 show; rows 2 onward
    // and their dividers hide.
    for (int i = 0; i < dashboard::scheduleRowLimit; ++i) {
        ScheduleRow& row = m_scheduleRows[static_cast<std::size_t>(i)];
        const bool shown = i < rows.size();
        row.row->setVisible(shown);
        if (row.divider)
            row.divider->setVisible(shown);
        if (!shown)
            continue;
        const AppointmentData& appointment = rows[i];
        row.name->setText(appointment.patientName);
        row.subtitle->setText(dashboard::scheduleSubtitle(appointment, loc));
        row.time->setText(dashboard::scheduleTime(appointment, loc));
    }
}

// Same scheme as refreshSchedule, but the tallies come ready in m_figures.mostVisited.
void DashboardScreen::refreshMostVisited(const AppLocalizations& loc)
{
    m_visitedTitle->setText(loc.text(QStringLiteral("Most visited patients")));
    m_browsePatients->setText(loc.text(QStringLiteral("Browse patients")));
    m_visitedEmpty->setText(loc.text(QStringLiteral("No completed visits yet.")));
    const QList<dashboard::VisitTally>& tallies = m_figures.mostVisited;
    m_visited->setCurrentIndex(tallies.isEmpty() ? 0 : 1);
    for (int i = 0; i < dashboard::mostVisitedLimit; ++i) {
        VisitRow& row = m_visitRows[static_cast<std::size_t>(i)];
        const bool shown = i < tallies.size();
        row.row->setVisible(shown);
        if (row.divider)
            row.divider->setVisible(shown);
        if (!shown)
            continue;
        row.name->setText(tallies[i].name);
        // The count is substituted into a localized pattern, for example 4 becomes "4 visits" in
        // English.
        row.count->setText(loc.format(QStringLiteral("{count} visits"), {{QStringLiteral("count"), tallies[i].count}}));
    }
}

// Resize events repeat widths, so an unchanged width returns at once and the layouts are
// rearranged only on a real change.
void DashboardScreen::applyWidth(int width)
{
    if (width == m_appliedWidth)
        return;
    m_appliedWidth = width;

    const bool headerRow = width >= DashboardLayout::headerRowWidth;
    m_headerLayout->setDirection(headerRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // A vertically centred button in the row; when stacked it sits at the start edge, the right in
    // a right-to-left language.
    m_headerLayout->setAlignment(m_openCalendar, headerRow ? Qt::AlignVCenter : Qt::AlignLeading);

    const int columns = DashboardLayout::metricColumns(width);
    // The grid is rebuilt only when the column count changes. Each card is removed, the stretches
    // are set for up to four columns, and the cards are re-added at row i / columns, column i %
    // columns. With 2 columns, cards 0 and 1 fill row 0 and cards 2 and 3 row 1; with 3, card 3
    // starts row 1.
    if (columns != m_metricColumns) {
        for (const MetricCard& metric : m_metrics)
            m_metricGrid->removeWidget(metric.card);
        for (int c = 0; c < 4; ++c)
            m_metricGrid->setColumnStretch(c, c < columns ? 1 : 0);
        for (int i = 0; i < 4; ++i)
            m_metricGrid->addWidget(m_metrics[static_cast<std::size_t>(i)].card, i / columns, i % columns);
        m_metricColumns = columns;
    }

    const bool chartRow = width >= DashboardLayout::chartRowWidth;
    m_analyticsLayout->setDirection(chartRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stretches are 0 when stacked, so the vertical space is not divided between the two cards.
    m_analyticsLayout->setStretch(0, chartRow ? 1 : 0);
    m_analyticsLayout->setStretch(1, chartRow ? 1 : 0);

    const bool bottomRow = width >= DashboardLayout::bottomRowWidth;
    m_bottomLayout->setDirection(bottomRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The 6 to 5 split applies only side by side; stacked, both take their natural heights.
    m_bottomLayout->setStretch(0, bottomRow ? 6 : 0);
    m_bottomLayout->setStretch(1, bottomRow ? 5 : 0);
}

// Only resizes of the content column matter; every event still passes on to the base filter.
bool DashboardScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        applyWidth(m_content->width());
    return QWidget::eventFilter(watched, event);
}

// Every visible string is set in refresh, so a language change retexts the whole page.
void DashboardScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

// This runs on the first show too, after the constructor's refresh, and redoes figures that could
// be stale from the time the page was hidden.
void DashboardScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back on the dashboard after a while elsewhere: the clock has moved on.
    refresh();
}
