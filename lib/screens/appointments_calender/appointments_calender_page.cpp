/*
 * Builds and runs the clinic workspace shell. It has a sidebar, a top bar with the calendar
 * filter, the attention bell and the account menu, and a stacked area that holds the dashboard,
 * calendar, patients, feedback and settings pages, plus a patient profile laid over the directory.
 * The shell owns the appointment and patient repositories, a subscription to the clinic record
 * that drives the clinic's zone and name, the whole-appointment stream, a per-week stream and a
 * one-minute clock. Pages reach the shell only through its Navigator, which forwards to the
 * shell's own methods. Navigation sets m_section, m_openPatient and the feedback filter, and
 * updateSection then brings the matching page to the front; most moves away from a page first pass
 * through leaveThen, so a page with unsaved work can refuse.
 */
#include "screens/appointments_calender/appointments_calender_page.h"

#include "core/errors.h"
#include "core/localization/app_localizations.h"
#include "core/notifications/notification_sound_player.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/clinic_clock.h"
#include "platform/cloud/cloud_app.h"
#include "repositories/clinic_settings_repository.h"
#include "screens/appointments_calender/calendar_dialogs.h"
#include "screens/appointments_calender/calendar_section.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "screens/appointments_calender/workspace_sections.h"
#include "screens/appointments_calender/workspace_sidebar.h"
#include "widgets/control_rules.h"
#include "widgets/divider.h"
#include "widgets/labels.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using platform::DateTime;

namespace {

// Below this width in pixels the sidebar takes its compact form: 1099 is compact, 1100 is not.
constexpr int kCompactBreakpoint = 1100;
constexpr int kTopBarHeight = 60;
constexpr int kSearchFieldHeight = 40;
constexpr int kSearchFieldMaximumWidth = 520;
// One minute in milliseconds: the clinic time the calendar shows advances once a minute.
constexpr int kClockTickMs = 60 * 1000;

// The circular avatar of the account menu: the e-mail's first letter, or a
// person icon.
QIcon avatarIcon(const std::optional<platform::AuthUser>& user, qreal ratio)
{
    // 34 by 34 logical pixels, backed by 34 × ratio device pixels so the avatar stays sharp: at
    // ratio 2 the bitmap is 68 by 68.
    QPixmap pixmap(QSize(34, 34) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::tint(AppColors::brandRed, 0.14));
    p.drawEllipse(QRectF(0, 0, 34, 34));
    // A missing user and an e-mail that is blank after trimming both fall back to the person icon.
    const QString email = user ? user->email.trimmed() : QString();
    if (email.isEmpty()) {
        // (34 − 20) / 2 = 7 centers the 20-pixel icon in the circle.
        p.drawPixmap(QPointF(7, 7),
                     AppIcons::pixmap(QStringLiteral("person"), 20, QColor::fromRgb(AppColors::brandRed), ratio));
    } else {
        p.setPen(QColor::fromRgb(AppColors::brandRed));
        p.setFont(AppFonts::font(AppFonts::inter, 15, 700));
        // Only the first character of the e-mail, upper-cased.
        p.drawText(QRectF(0, 0, 34, 34), Qt::AlignCenter, email.left(1).toUpper());
    }
    p.end();
    return QIcon(pixmap);
}

// Empty text when nobody is signed in.
QString signedInUid(const FirebaseAuthService& auth)
{
    const std::optional<platform::AuthUser> user = auth.currentUser();
    return user ? user->uid : QString();
}

} // namespace

// ---- navigator ----------------------------------------------------------------

// The shell as its pages see it: every call goes to the shell's own operation.
class CalendarPage::Navigator final : public WorkspaceNavigator {
public:
    // The shell owns this navigator through m_navigator, so the pointer stays valid for the
    // navigator's whole life.
    explicit Navigator(CalendarPage* shell) : m_shell(shell) { }

    // Unlike showFeedbackAttention, this path does not ask the leave guard.
    void showSection(WorkspaceSection section) override { m_shell->showSection(section); }
    void showFeedbackAttention() override
    {
        // The move runs only after the leave guard agrees.
        m_shell->leaveThen([shell = m_shell]() { shell->showFeedbackAttention(); });
    }
    void showCalendarAt(const DateTime& date) override { m_shell->showCalendarAt(date); }
    // When the profile closes, it returns to the section shown now.
    void openPatient(const Patient& patient) override { m_shell->showPatientProfile(patient, m_shell->m_section); }
    void openPatientById(const QString& patientId) override { m_shell->openPatientById(patientId); }
    void closePatientProfile() override { m_shell->closePatientProfile(); }
    void patientChanged(const Patient& patient) override
    {
        // Kept without an update: the profile shows its own copy.
        if (m_shell->m_openPatient && m_shell->m_openPatient->id == patient.id)
            m_shell->m_openPatient = patient;
    }
    void openNewAppointment(NewAppointmentRequest request) override
    {
        m_shell->openNewAppointment(std::move(request.date), std::move(request.patient), std::move(request.time));
    }
    QCoro::Task<void> showAppointmentDetails(AppointmentData appointment) override
    {
        return m_shell->showAppointmentDetails(std::move(appointment));
    }
    void showMessage(const QString& message, const QString& actionLabel, std::function<void()> action) override
    {
        m_shell->showMessage(message, actionLabel, std::move(action));
    }
    void clinicNameSaved(const QString& name) override { m_shell->setClinicName(name); }
    // The zone the shell has adopted: the last one onClinic accepted, or the default.
    [[nodiscard]] QString clinicTimeZone() const override { return m_shell->m_clockTimezone; }
    // A copy of the last whole list; it is emptied when the stream fails.
    [[nodiscard]] QList<AppointmentData> latestAppointments() const override { return m_shell->m_latestAppointments; }
    [[nodiscard]] QString displayClinicName() const override { return m_shell->displayClinicName(); }

private:
    CalendarPage* m_shell;
};

// ---- life ---------------------------------------------------------------------

CalendarPage::CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                           QWidget* parent)
    : CalendarPage(std::move(clinicId), std::move(clinicName), role, std::move(authService),
                   platform::CloudApp::defaultApp().firestore(), parent)
{
}

CalendarPage::CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                           platform::Firestore firestore, QWidget* parent)
    : QWidget(parent), m_clinicId(std::move(clinicId)), m_initialClinicName(std::move(clinicName)), m_role(role),
      m_authService(std::move(authService)),
      m_firestore(std::move(firestore)), m_context{m_clinicId, signedInUid(m_authService), m_role, m_firestore,
                                                   m_authService},
      m_navigator(std::make_unique<Navigator>(this)), m_clockTimezone(ClinicClock::defaultTimeZone())
{
    setObjectName(QStringLiteral("calendar-page"));
    // The order matters. startUp creates the repositories and streams, buildShell creates the
    // widgets, and listenToAppointments comes after buildShell because its handlers write to
    // m_calendar. updateSection then shows the first page.
    startUp();
    buildShell();
    listenToAppointments();
    updateSection();
}

CalendarPage::~CalendarPage()
{
    // The application-wide filter is removed first, so no press after this point reaches a page
    // that is being destroyed.
    qApp->removeEventFilter(this);
    if (m_clockTimer)
        m_clockTimer->stop();
    // Cancelled before the children are deleted, so no stream callback reaches m_calendar or the
    // pages once they are gone.
    m_clinicSubscription.cancel();
    m_appointmentsSubscription.cancel();
    m_weekSubscription.cancel();
    // The pages go first: they may hold the navigator until they are gone.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

WorkspaceNavigator& CalendarPage::navigator() const
{
    return *m_navigator;
}

void CalendarPage::startUp()
{
    m_clinicName = m_initialClinicName;

    // The uid of the account signed in at this moment; all three repositories act as this uid.
    const QString uid = actorUid();
    m_appointmentRepository =
        std::make_unique<appointments_calender::AppointmentRepository>(m_clinicId, uid, m_firestore);
    m_patientRepository = std::make_unique<PatientRepository>(m_clinicId, uid, m_firestore);
    // The global ::AppointmentRepository, distinct from the appointments_calender one, is the one
    // handed to the patient profile.
    m_patientAppointmentRepository = std::make_unique<::AppointmentRepository>(m_clinicId, uid, m_firestore);

    // Only the stream is made here; listenToAppointments listens to it once the calendar exists.
    m_appointmentsStream = m_appointmentRepository->watchCalendarAppointments();

    // A local repository: only the stream it returns is kept, through the subscription. A failure
    // is only logged, and the clock keeps the zone it has.
    const ClinicSettingsRepository settings(m_clinicId, m_firestore);
    m_clinicSubscription = settings.watchClinic().listen(
        [this](const std::optional<Clinic>& clinic) { onClinic(clinic); },
        [](std::exception_ptr error) { qDebug().noquote() << "Clinic clock could not refresh: " + errorText(error); });

    // Parented to the page, so Qt deletes it with the page; the destructor stops it first.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(kClockTickMs);
    connect(m_clockTimer, &QTimer::timeout, this, &CalendarPage::onClockTick);
    m_clockTimer->start();

    // Every press anywhere in the workspace makes sure the notification
    // sound's player exists (it may only start from a user's action).
    qApp->installEventFilter(this);
}

void CalendarPage::listenToAppointments()
{
    // Assigns a new subscription in place of any kept from an earlier listen; retry calls this
    // again with a fresh stream.
    m_appointmentsSubscription = m_appointmentsStream.listen(
        [this](const std::shared_ptr<const CalendarAppointments>& appointments) {
            // The whole list stays here for the dashboard and the booking
            // panel; the calendar shows its weeks.
            m_latestAppointments = appointments->all;
            m_calendar->setAppointments(appointments);
            emit m_navigator->appointmentsChanged();
        },
        [this](std::exception_ptr error) {
            qDebug().noquote() << QStringLiteral("Appointments stream failed: ") + errorText(error);
            // Emptied so that the dashboard and the booking panel stop offering appointments from
            // a list that no longer updates.
            m_latestAppointments.clear();
            m_calendar->setFailed();
            emit m_navigator->appointmentsChanged();
        });
}

// The week shown has a stream of its own: a write to it is converted and
// shown without waiting for the whole collection, which the dashboard and
// the booking panel still receive.
void CalendarPage::watchWeek(const DateTime& weekStart)
{
    // The previous week's stream is cancelled first, so at most one week stream runs at a time.
    m_weekSubscription.cancel();
    if (!m_appointmentRepository)
        return;
    // A day on either side: an appointment's day is read in its own zone.
    const DateTime from = weekStart.subtract(std::chrono::hours(24));
    // Example: a week starting at midnight D is watched from D minus one day to D plus eight days,
    // nine days in all, which is the week's seven days plus one on each side.
    const DateTime to = weekStart.add(std::chrono::hours(24 * 8));
    m_weekSubscription = m_appointmentRepository->watchCalendarAppointmentsStartingBetween(from, to).listen(
        [this, weekStart](const std::shared_ptr<const CalendarAppointments>& appointments) {
            // Each event carries the weekStart it was requested for, so the calendar can tell it
            // apart from a week shown later.
            m_calendar->setWeekAppointments(weekStart, appointments);
        },
        [](std::exception_ptr error) {
            // The whole collection's stream still serves the week.
            qDebug().noquote() << QStringLiteral("Week stream failed: ") + errorText(error);
        });
}

QString CalendarPage::actorUid() const
{
    return signedInUid(m_authService);
}

DateTime CalendarPage::clinicNow() const
{
    return ClinicClock::now(m_clockTimezone);
}

QString CalendarPage::displayClinicName() const
{
    // The Arabic name is used only in the Arabic interface and only when it is not blank after
    // trimming; otherwise the main name is shown.
    if (AppLocalizations::of(this).isArabic() && m_clinicNameAr && !m_clinicNameAr->trimmed().isEmpty())
        return *m_clinicNameAr;
    return m_clinicName;
}

bool CalendarPage::compactSidebar() const
{
    return width() < kCompactBreakpoint;
}

DateTime CalendarPage::startOfWeek(const DateTime& date)
{
    return CalendarSection::startOfWeek(date);
}

const DateTime& CalendarPage::weekStart() const
{
    return m_calendar->weekStart();
}

const std::optional<QDate>& CalendarPage::selectedDay() const
{
    return m_calendar->selectedDay();
}

const DateTime& CalendarPage::clinicTime() const
{
    return m_calendar->clinicTime();
}

QList<AppointmentData> CalendarPage::filteredAppointments() const
{
    return m_calendar->filteredAppointments();
}

CalendarWeekGrid* CalendarPage::weekGrid() const
{
    return m_calendar->weekGrid();
}

void CalendarPage::onClinic(const std::optional<Clinic>& clinic)
{
    // A missing or unusable zone keeps the last good one: the workspace's
    // one rule, which the dashboard and the feedback page follow too.
    if (!clinic || !clinic->timezone)
        return;
    // Any result from validateClinicTimezone refuses the zone, and the whole update stops here,
    // the name included.
    if (validateClinicTimezone(clinic->timezone))
        return;
    // The name shown before the update is kept so that the sidebar and the listeners are told only
    // when the shown name actually changes.
    const QString shownName = displayClinicName();
    const QString previousZone = m_clockTimezone;
    m_clinicNameAr = clinic->nameAr;
    // A blank name keeps the previous one, while the Arabic name is taken as it comes, even when
    // absent.
    if (!clinic->name.trimmed().isEmpty())
        m_clinicName = clinic->name;
    // adoptedZone receives the current zone as well as the clinic's; clinicTimeZoneChanged is
    // emitted only when the result differs from the zone before.
    m_clockTimezone = ClinicClock::adoptedZone(clinic->timezone, m_clockTimezone);
    // The calendar takes the time in the new zone at once, not at the next minute's tick.
    m_calendar->adoptClinicTime(clinicNow());
    if (m_clockTimezone != previousZone)
        emit m_navigator->clinicTimeZoneChanged();
    if (displayClinicName() != shownName)
        updateClinicName();
}

void CalendarPage::onClockTick()
{
    m_calendar->setClinicTime(clinicNow());
}

void CalendarPage::updateClinicName()
{
    m_sidebar->setClinicName(displayClinicName());
    emit m_navigator->clinicNameChanged();
}

// ---- shell --------------------------------------------------------------------

void CalendarPage::buildShell()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new WorkspaceSidebar(this);
    m_sidebar->setClinicName(displayClinicName());
    m_sidebar->setCompact(compactSidebar());
    // Choosing the section already shown, with no profile open, runs showSection again without
    // asking the leave guard; for the calendar this scrolls to now. Any other choice asks first.
    connect(m_sidebar, &WorkspaceSidebar::sectionChosen, this, [this](WorkspaceSection section) {
        if (section == m_section && !m_openPatient) {
            showSection(section);
            return;
        }
        leaveThen([this, section]() { showSection(section); });
    });
    // Signing out also asks the leave guard, so a page with unsaved work can stop it.
    connect(m_sidebar, &WorkspaceSidebar::signOutChosen, this, [this]() { leaveThen([this]() { signOutNow(); }); });
    row->addWidget(m_sidebar);
    row->addWidget(divider(this, Qt::Vertical));

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);
    column->addWidget(buildTopBar());
    column->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("workspace-content"));
    column->addWidget(m_content, 1);

    CalendarSection::Actions actions;
    // After the new week has been painted from the whole list: the week's
    // own stream starts with a query, which need not delay that frame.
    actions.weekShown = [this](const DateTime& weekStart) {
        QTimer::singleShot(0, this, [this, weekStart]() {
            // Skipped when the calendar has moved on: after paging two weeks quickly, a stream
            // starts only for the week still shown.
            if (m_calendar && m_calendar->weekStart().isAtSameMomentAs(weekStart))
                watchWeek(weekStart);
        });
    };
    actions.newAppointment = [this](std::optional<DateTime> date, std::optional<QString> time) {
        openNewAppointment(std::move(date), std::nullopt, std::move(time));
    };
    actions.showDetails = [this](const AppointmentData& appointment) { showAppointmentDetails(appointment); };
    actions.clearSearch = [this]() { clearSearch(); };
    // A retry makes a fresh whole-collection stream, puts the calendar back into loading and
    // listens again; the week stream is left as it is.
    actions.retry = [this]() {
        m_appointmentsStream = m_appointmentRepository->watchCalendarAppointments();
        m_calendar->setLoading();
        listenToAppointments();
    };
    actions.clinicNow = [this]() { return clinicNow(); };
    // The calendar starts at the clinic time in the current zone, which is the default zone until
    // the clinic record arrives.
    m_calendar = new CalendarSection(clinicNow(), std::move(actions), this);

    m_dashboardPage = workspace_sections::createDashboard(m_context, *m_navigator, this);
    m_patientsPage = workspace_sections::createPatientDirectory(m_context, *m_navigator, this);
    m_feedbackPage = workspace_sections::createFeedback(m_context, *m_navigator, false, this);
    m_settingsPage = workspace_sections::createSettings(m_context, *m_navigator, this);
    // The stack order is dashboard, calendar, patients, feedback, settings; showFeedbackPage keeps
    // the feedback page's slot when it replaces that page.
    for (QWidget* page :
         {m_dashboardPage, static_cast<QWidget*>(m_calendar), m_patientsPage, m_feedbackPage, m_settingsPage})
        m_content->addWidget(page);

    m_snackBar = new SnackBarHost(this);
    // Run once here to give the top bar its texts and avatar; it runs again on each language
    // change.
    retranslate();
}

// The top bar: the search field (calendar only), the attention bell and the
// account menu.
QWidget* CalendarPage::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("workspace-top-bar"));
    bar->setFixedHeight(kTopBarHeight);
    auto* top = new QHBoxLayout(bar);
    top->setContentsMargins(24, 10, 20, 10);
    top->setSpacing(16);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("calendar-search-field"));
    // A toolbar field: the form fields' padding would clip its text at this height.
    m_searchField->setProperty("dense", true);
    m_searchField->setFixedHeight(kSearchFieldHeight);
    m_searchField->setMaximumWidth(kSearchFieldMaximumWidth);
    m_searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchField->addAction(AppIcons::icon(QStringLiteral("search"), QColor::fromRgb(AppColors::secondaryText)),
                             QLineEdit::LeadingPosition);
    // A child of the field. placeSearchClear positions it on every resize or direction change of
    // the field, which the event filter reports.
    m_searchClear = new QToolButton(m_searchField);
    m_searchClear->setObjectName(QStringLiteral("calendar-search-clear"));
    m_searchClear->setIcon(AppIcons::icon(QStringLiteral("close"), QColor::fromRgb(AppColors::secondaryText)));
    m_searchClear->setAutoRaise(true);
    m_searchClear->setCursor(Qt::ArrowCursor);
    m_searchClear->setFixedSize(28, 28);
    m_searchClear->hide();
    connect(m_searchClear, &QToolButton::clicked, this, &CalendarPage::clearSearch);
    m_searchField->installEventFilter(this);
    // A keystroke refilters the calendar, and nothing else.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button shows only while there is text.
        m_searchClear->setVisible(!text.isEmpty());
        m_calendar->setQuery(text);
    });
    top->addWidget(m_searchField, 1, Qt::AlignVCenter);
    top->addStretch(0);

    m_accountButton = new QToolButton(bar);
    m_accountButton->setObjectName(QStringLiteral("account-menu"));
    m_accountButton->setPopupMode(QToolButton::InstantPopup);
    m_accountButton->setAutoRaise(true);
    m_accountButton->setIconSize(QSize(34, 34));
    // Round like the avatar it shows, focus ring included.
    m_accountButton->setFixedSize(40, 40);
    // A 20-pixel radius on a 40-pixel button makes a circle, and the menu arrow is hidden.
    m_accountButton->setStyleSheet(
        QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 20px; padding: 0; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:focus { border-color: %2; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(QColor::fromRgba(AppColors::hoverOverlay).name(QColor::HexArgb),
                 QColor::fromRgb(AppColors::brandRed).name()));
    m_accountButton->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(m_accountButton);
    menu->setObjectName(QStringLiteral("account-menu-popup"));
    m_accountButton->setMenu(menu);
    // The menu is rebuilt each time it opens, so it shows the account signed in and the clinic
    // name as they are at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
        menu->clear();
        const AppLocalizations loc = AppLocalizations::of(this);
        const std::optional<platform::AuthUser> user = m_authService.currentUser();
        const QString email = user ? user->email.trimmed() : QString();
        auto* header = new QWidget(menu);
        header->setObjectName(QStringLiteral("account-menu-header"));
        auto* hl = new QVBoxLayout(header);
        hl->setContentsMargins(14, 8, 14, 8);
        auto* emailLabel =
            new ElidedLabel(email.isEmpty() ? loc.text(QStringLiteral("Signed-in account")) : email, header);
        emailLabel->setObjectName(QStringLiteral("account-menu-email"));
        emailLabel->setFont(AppFonts::font(AppFonts::inter, 14, 600));
        emailLabel->setMinimumWidth(200);
        hl->addWidget(emailLabel);
        auto* clinicLabel = new ElidedLabel(displayClinicName(), header);
        clinicLabel->setObjectName(QStringLiteral("account-menu-clinic"));
        clinicLabel->setColor(QColor::fromRgb(AppColors::secondaryText));
        hl->addWidget(clinicLabel);
        auto* headerAction = new QWidgetAction(menu);
        headerAction->setDefaultWidget(header);
        // Disabled so the header cannot be chosen as an action.
        headerAction->setEnabled(false);
        menu->addAction(headerAction);
        menu->addSeparator();
        QAction* signOut =
            menu->addAction(AppIcons::icon(QStringLiteral("logout"), QColor::fromRgb(AppColors::iconForeground)),
                            loc.text(QStringLiteral("Sign out")));
        signOut->setObjectName(QStringLiteral("account-menu-sign-out"));
        // The triggered handler tells chosen actions apart by this data value.
        signOut->setData(QStringLiteral("signOut"));
    });
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // The disabled header, and any action without this data, is ignored.
        if (action->data().toString() != QLatin1String("signOut"))
            return;
        leaveThen([this]() { signOutNow(); });
    });
    // The attention bell stands just before the account menu.
    m_attentionBell = workspace_sections::createAttentionBell(m_context, *m_navigator, bar);
    // The factory may return no bell, and the bar is then laid out without one.
    if (m_attentionBell)
        top->addWidget(m_attentionBell, 0, Qt::AlignVCenter);
    top->addWidget(m_accountButton, 0, Qt::AlignVCenter);
    return bar;
}

void CalendarPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Re-evaluated on every resize, so crossing 1100 pixels in either direction switches the
    // sidebar.
    m_sidebar->setCompact(compactSidebar());
}

void CalendarPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The base class still receives the event after the texts are updated.
    QWidget::changeEvent(event);
}

void CalendarPage::retranslate()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    m_searchField->setPlaceholderText(loc.text(QStringLiteral("Filter appointments by patient, reason, or status")));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    m_searchClear->setToolTip(loc.text(QStringLiteral("Clear filter")));
    m_searchClear->setAccessibleName(m_searchClear->toolTip());
    m_accountButton->setToolTip(loc.text(QStringLiteral("Account")));
    m_accountButton->setAccessibleName(m_accountButton->toolTip());
    // The avatar is redrawn too, for the current user and at the current pixel ratio.
    m_accountButton->setIcon(avatarIcon(m_authService.currentUser(), devicePixelRatioF()));
    // The Arabic name may apply now.
    m_sidebar->setClinicName(displayClinicName());
    // The profile's back label is given translated: a fresh profile takes
    // the new language.
    if (m_profilePage) {
        // Removing the profile page and clearing m_profilePage while m_openPatient stays set makes
        // updateSection build a fresh profile for the same patient.
        m_content->removeWidget(m_profilePage);
        m_profilePage->deleteLater();
        m_profilePage = nullptr;
        updateSection();
    }
}

bool CalendarPage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The filter sits on the whole application, so presses in other windows arrive too; only
        // presses on this page or its descendants count.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == this || isAncestorOf(widget)))
            NotificationSoundPlayer::instance();
        break;
    case QEvent::Resize:
    case QEvent::LayoutDirectionChange:
        // Of the watched objects, only the search field matters for these two events.
        if (watched == m_searchField)
            placeSearchClear();
        break;
    default:
        break;
    }
    // The event is never consumed here; the base class's result passes it on.
    return QWidget::eventFilter(watched, event);
}

// The clear button stands at the field's end edge, and the text keeps clear of
// it: a Latin query in an Arabic field sits at the left, where the button is.
void CalendarPage::placeSearchClear()
{
    const bool rtl = m_searchField->layoutDirection() == Qt::RightToLeft;
    // Example at 40 pixels high: the 28-pixel button sits at y = (40 − 28) / 2 = 6. Left to right
    // it sits at x = width − 34, six pixels from the end; right to left it sits at x = 6. A
    // 30-pixel text margin on that same side keeps the text from running under the button.
    m_searchClear->move(rtl ? 6 : m_searchField->width() - 34, (m_searchField->height() - 28) / 2);
    m_searchField->setTextMargins(rtl ? 30 : 0, 0, rtl ? 0 : 30, 0);
}

void CalendarPage::clearSearch()
{
    // Clearing emits textChanged, which hides the clear button and resets the calendar's query.
    m_searchField->clear();
}

// ---- navigation ---------------------------------------------------------------

// A page with unsaved work may ask first (its leave guard); the step runs
// only when it agrees and the workspace is still there.
void CalendarPage::leaveThen(std::function<void()> step)
{
    // The page is held by a QPointer because the leave guard's answer can arrive after the page is
    // gone. The navigator is reached before the first suspension, while the page still exists.
    [](QPointer<CalendarPage> self, std::function<void()> next) -> QCoro::Task<void> {
        auto asking = self->m_navigator->mayLeave();
        const bool leave = co_await std::move(asking);
        // A refusal or a destroyed page drops the step.
        if (!self || !leave)
            co_return;
        next();
    }(this, std::move(step));
}

void CalendarPage::signOutNow()
{
    // The service is copied into the coroutine, so the sign-out uses nothing of the page after it
    // suspends.
    [](FirebaseAuthService auth) -> QCoro::Task<void> {
        auto op = auth.signOut();
        co_await std::move(op);
    }(m_authService);
}

void CalendarPage::showSection(ShellSection section)
{
    // Any section change closes an open profile and resets the feedback page to its unfiltered
    // form.
    m_section = section;
    m_openPatient.reset();
    m_feedbackAttentionOnly = false;
    if (section == ShellSection::calendar)
        m_calendar->requestScrollToNow();
    updateSection();
}

void CalendarPage::showFeedbackAttention()
{
    m_section = ShellSection::feedback;
    m_openPatient.reset();
    // updateSection then finds a filter that differs from the page's and builds a new feedback
    // page.
    m_feedbackAttentionOnly = true;
    updateSection();
}

void CalendarPage::showPatientProfile(const Patient& patient, ShellSection returnSection)
{
    // The profile lives under the patients section; returnSection decides where closing goes and
    // which back label the profile shows.
    m_section = ShellSection::patients;
    m_openPatient = patient;
    m_profileReturnSection = returnSection;
    updateSection();
}

void CalendarPage::closePatientProfile()
{
    m_section = m_profileReturnSection;
    m_openPatient.reset();
    updateSection();
}

void CalendarPage::showCalendarAt(const DateTime& date)
{
    m_section = ShellSection::calendar;
    m_openPatient.reset();
    // The calendar moves to the week of date and selects that day.
    m_calendar->showWeekOf(date, date.date());
    updateSection();
}

// The page of the section (or the open profile) comes to the front; the
// sidebar marks the section and the search field shows in the calendar only.
void CalendarPage::updateSection()
{
    // Starts as the dashboard in case m_section holds none of the listed values.
    QWidget* page = m_dashboardPage;
    switch (m_section) {
    case ShellSection::dashboard:
        page = m_dashboardPage;
        break;
    case ShellSection::calendar:
        page = m_calendar;
        break;
    case ShellSection::patients:
        page = m_patientsPage;
        break;
    case ShellSection::feedback:
        // This call may replace m_feedbackPage, so the page is read only after it.
        showFeedbackPage();
        page = m_feedbackPage;
        break;
    case ShellSection::settings:
        page = m_settingsPage;
        break;
    }
    // The patient profile stands over the directory while a patient is open.
    if (m_openPatient) {
        // The profile page is reused while its object name matches this key, and replaced when
        // another patient opens.
        const QString key = QStringLiteral("patient-profile-") + m_openPatient->id;
        if (!m_profilePage || m_profilePage->objectName() != key) {
            if (m_profilePage) {
                m_content->removeWidget(m_profilePage);
                // deleteLater defers the deletion to the event loop, so a call that started inside
                // the old page returns into a live object.
                m_profilePage->deleteLater();
            }
            const AppLocalizations loc = AppLocalizations::of(this);
            // The back label is chosen and translated at creation, which is why retranslate
            // rebuilds the profile.
            const QString backLabel =
                loc.text(m_profileReturnSection == ShellSection::calendar ? QStringLiteral("Calendar")
                                                                          : QStringLiteral("Patients"));
            QWidget* profile = workspace_sections::createPatientProfile(
                m_context, *m_navigator,
                {*m_openPatient, *m_patientRepository, *m_patientAppointmentRepository, backLabel}, this);
            m_content->addWidget(profile);
            m_profilePage = profile;
        }
        page = m_profilePage;
    } else if (m_profilePage) {
        m_content->removeWidget(m_profilePage);
        m_profilePage->deleteLater();
        m_profilePage = nullptr;
    }
    // Set only when it differs, so repeating the same section does not select the page again.
    if (m_content->currentWidget() != page)
        m_content->setCurrentWidget(page);
    m_sidebar->setSection(m_section);
    // The filter field is shown only in the calendar; its text stays while it is hidden.
    m_searchField->setVisible(m_section == ShellSection::calendar);
}

// The feedback page follows the attention filter: a change of the filter
// starts a fresh page.
void CalendarPage::showFeedbackPage()
{
    // A page already built with the wanted filter is kept; a change of the filter in either
    // direction rebuilds it.
    if (m_feedbackPage && m_feedbackPageAttentionOnly == m_feedbackAttentionOnly)
        return;
    QWidget* const previous = m_feedbackPage;
    m_feedbackPage = workspace_sections::createFeedback(m_context, *m_navigator, m_feedbackAttentionOnly, this);
    m_feedbackPageAttentionOnly = m_feedbackAttentionOnly;
    // The new page takes the old one's index before the old one is removed, which keeps the stack
    // order. The old page is hidden so it is not painted before its deletion.
    m_content->insertWidget(m_content->indexOf(previous), m_feedbackPage);
    m_content->removeWidget(previous);
    previous->hide();
    previous->deleteLater();
}

void CalendarPage::setClinicName(const QString& name)
{
    // Example: in the Arabic interface with an Arabic name set, a new main name changes nothing on
    // screen, so the sidebar is not told.
    const QString shown = displayClinicName();
    m_clinicName = name;
    if (displayClinicName() != shown)
        updateClinicName();
}

QCoro::Task<void> CalendarPage::openPatientById(QString patientId)
{
    // The read can outlive the page, so every step after it checks self first.
    const QPointer self(this);
    try {
        auto op = m_patientRepository->getPatient(patientId);
        const std::optional<Patient> patient = co_await std::move(op);
        if (!self)
            co_return;
        // A missing patient and a failed read give different messages.
        if (!patient) {
            showMessage(QStringLiteral("This patient's profile couldn't be found."));
            co_return;
        }
        showPatientProfile(*patient, m_section);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Open patient failed: ") + QString::fromStdString(e.what());
        if (self)
            showMessage(QStringLiteral("The patient profile couldn't be opened. Check your connection and try again."));
    }
}

QCoro::Task<void> CalendarPage::openNewAppointment(std::optional<DateTime> date, std::optional<Patient> patient,
                                                   std::optional<QString> time)
{
    // Without a signed-in user the panel does not open and nothing is shown.
    if (!m_authService.currentUser())
        co_return;
    const QPointer self(this);
    Clinic clinic;
    DateTime clinicNowTime;
    try {
        // The clinic is loaded fresh on each opening, for its working hours and its zone; a clinic
        // without a zone uses the default zone.
        auto op = m_appointmentRepository->loadClinic();
        clinic = co_await std::move(op);
        if (!self)
            co_return;
        clinicNowTime = ClinicClock::now(clinic.timezone.value_or(ClinicClock::defaultTimeZone()));
    } catch (const std::exception& e) {
        // The panel cannot book without the clinic: it does not open, and the
        // person is told why nothing happened.
        qDebug().noquote() << QStringLiteral("Open booking panel failed: ") + errorText(e);
        if (self)
            showMessage(QStringLiteral("Clinic working hours could not be loaded. Close and retry."));
        co_return;
    }
    // A date given from the calendar also selects that day there, so the calendar shows where the
    // booking goes.
    if (date && m_section == ShellSection::calendar)
        m_calendar->setSelectedDay(date->date());
    std::optional<DateTime> selected;
    if (const std::optional<QDate>& day = m_calendar->selectedDay())
        selected = DateTime::local(day->year(), day->month(), day->day());
    // A given date wins. Otherwise defaultNewAppointmentDate picks one from the working hours, the
    // clinic's current time, the selected day (as local midnight) and the week shown.
    const DateTime bookingDate =
        date ? *date : defaultNewAppointmentDate(clinic.workingHours, clinicNowTime, selected, m_calendar->weekStart());
    // Recorded before patient is moved into the args, for choosing the message once the booking is
    // made.
    const bool withPatient = patient.has_value();
    workspace_sections::BookingPanelArgs args{*m_appointmentRepository,
                                              m_latestAppointments,
                                              bookingDate,
                                              std::move(patient),
                                              std::move(time),
                                              [self, withPatient](const AppointmentData& appointment) {
                                                  // The panel can outlive the page, so the callback
                                                  // checks self before using it.
                                                  if (self)
                                                      self->handleAppointmentCreated(appointment, withPatient);
                                              }};
    auto op = workspace_sections::openBookingPanel(this, m_context, std::move(args));
    co_await std::move(op);
}

void CalendarPage::handleAppointmentCreated(const AppointmentData& appointment, bool withPatient)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QString when;
    // The date-and-time part is added only when the appointment has a date; without one the
    // message reads "Appointment created for {patient}.".
    if (appointment.date)
        when = loc.format(QStringLiteral(" on {date} at {time}"),
                          {{QStringLiteral("date"), loc.shortDate(*appointment.date)},
                           {QStringLiteral("time"), loc.timeLabel(appointment.time)}});
    const QString message =
        loc.format(QStringLiteral("Appointment created for {patient}{when}."),
                   {{QStringLiteral("patient"), appointment.patientName}, {QStringLiteral("when"), when}});
    // A booking made from a patient's profile keeps the profile in front and offers a jump to the
    // calendar instead.
    if (withPatient && m_section == ShellSection::patients) {
        if (appointment.date) {
            const DateTime date = *appointment.date;
            showMessage(message, loc.text(QStringLiteral("View in calendar")), [this, date]() {
                showCalendarAt(date);
                // The snack bar's focused action went away: the calendar
                // that replaces the profile takes the focus.
                if (QApplication::focusWidget() == nullptr) {
                    if (QWidget* first = nextControlIn(m_calendar))
                        first->setFocus(Qt::OtherFocusReason);
                }
            });
        } else {
            showMessage(message);
        }
        return;
    }
    // A booking from the calendar: its week and day, without the filter.
    if (appointment.date)
        m_calendar->showWeekOf(*appointment.date, appointment.date->date());
    // The filter is cleared so that it cannot hide the new appointment.
    clearSearch();
    showMessage(message);
}

void CalendarPage::showMessage(const QString& message, const QString& actionLabel, std::function<void()> action)
{
    const AppLocalizations loc = AppLocalizations::of(this);
    // The message and the action label are translated here, so callers pass the English texts as
    // keys.
    m_snackBar->show(loc.text(message), loc.text(actionLabel), std::move(action));
}

// ---- appointment details and status changes -------------------------------------

QCoro::Task<void> CalendarPage::showAppointmentDetails(AppointmentData appointment)
{
    const bool hasPatient = appointment.patientId && !appointment.patientId->isEmpty();
    // The view-patient choice is offered only when the appointment has a patient whose profile is
    // not the one already open.
    const bool showViewPatient = hasPatient && (!m_openPatient || m_openPatient->id != *appointment.patientId);
    // Highlighted while the dialog is open, and cleared afterwards only if the page still exists.
    m_calendar->setHighlightedAppointment(appointment.id);
    const QPointer self(this);
    auto op = calendar_dialogs::showDetails(this, appointment, clinicNow(), showViewPatient);
    const calendar_dialogs::DetailsAction action = co_await std::move(op);
    if (!self)
        co_return;
    m_calendar->setHighlightedAppointment(std::nullopt);
    // Each follow-up is awaited, so this task ends only after the chosen action has finished.
    switch (action) {
    case calendar_dialogs::DetailsAction::complete: {
        auto next = confirmCompleteAppointment(appointment);
        co_await std::move(next);
        break;
    }
    case calendar_dialogs::DetailsAction::cancel: {
        auto next = confirmCancelAppointment(appointment);
        co_await std::move(next);
        break;
    }
    case calendar_dialogs::DetailsAction::viewPatient: {
        auto next = openPatientById(appointment.patientId.value_or(QString()));
        co_await std::move(next);
        break;
    }
    case calendar_dialogs::DetailsAction::none:
        break;
    }
}

QCoro::Task<void> CalendarPage::confirmCompleteAppointment(AppointmentData appointment)
{
    const QPointer self(this);
    // The dialog is told whether the appointment starts later today by the clinic's clock.
    auto ask = calendar_dialogs::confirmComplete(this, appointment, startsLaterToday(appointment, clinicNow()));
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed)
        co_return;
    try {
        // Confirming completes the appointment through changeAppointmentStatus; a failure of any
        // type is caught and turned into a message.
        auto change = m_appointmentRepository->changeAppointmentStatus(appointment.id);
        co_await std::move(change);
        if (self)
            showMessage(
                QStringLiteral("Appointment completed. The follow-up message will be scheduled according to the clinic "
                               "follow-up settings."));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qDebug().noquote() << QStringLiteral("Complete appointment failed: ") + errorText(error);
        if (self)
            showMessage(statusChangeErrorMessage(error));
    }
}

QCoro::Task<void> CalendarPage::confirmCancelAppointment(AppointmentData appointment)
{
    const QPointer self(this);
    auto ask = calendar_dialogs::confirmCancel(this, appointment);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed)
        co_return;
    try {
        // Confirming here marks the appointment as no-show through markAppointmentAsNoShow.
        auto change = m_appointmentRepository->markAppointmentAsNoShow(appointment.id);
        co_await std::move(change);
        if (self)
            showMessage(QStringLiteral("Appointment marked as no-show."));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qDebug().noquote() << QStringLiteral("Cancel appointment failed: ") + errorText(error);
        if (self)
            showMessage(statusChangeErrorMessage(error));
    }
}

QString CalendarPage::statusChangeErrorMessage(std::exception_ptr error)
{
    // The error is rethrown so the catch clauses can classify it. They are tried in order, so
    // InvalidAppointmentTransition is matched before the StateError clause; a null error or any
    // other type gets the connection message.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const InvalidAppointmentTransition&) {
        return QStringLiteral("This appointment was already updated. Check its current status.");
    } catch (const StateError&) {
        return QStringLiteral("This appointment can't be updated from here.");
    } catch (...) {
    }
    return QStringLiteral("The appointment couldn't be updated. Check your connection and try again.");
}
