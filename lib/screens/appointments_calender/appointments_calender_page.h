#pragma once

// The workspace a signed-in staff member works in: a sidebar with the five
// sections (dashboard, calendar, patients, feedback and reviews, clinic
// settings) and sign-out, a top bar with the calendar's search field and the
// account menu, and under it the page of the chosen section. The calendar is
// the workspace's own weekly timetable with its dialogs (day list, overlapping
// group, appointment details, completion and no-show confirmations).
//
// The pages of the other sections come from workspace_sections.h; each gets
// the workspace's context and a navigator into the shell
// (workspace_context.h).
//
// The workspace owns the calendar's live data: one stream of the clinic's
// appointments, whose latest list the calendar shows (and the other pages
// receive). A 60-second timer refreshes the clinic clock that the week,
// today's marks and the current-time line follow; a listener on the clinic
// document picks up its time zone and names.
//
// Keys: "workspace-sidebar", "nav-dashboard", "nav-calendar", "nav-patients",
// "nav-feedback", "nav-settings", "nav-sign-out", "calendar-search-field",
// "calendar-search-clear", "account-menu", "account-menu-sign-out",
// "section-placeholder-<section>", "calendar-section", "week-range-button",
// "previous-week-button", "next-week-button", "today-button",
// "new-appointment-button", "calendar-filter-summary",
// "calendar-filter-summary-text", "calendar-filter-show",
// "calendar-filter-clear", "calendar-grid-scroll", "calendar-header-scroll",
// "calendar-loading", "snack-bar", "snack-bar-text", "snack-bar-action"; the
// dialogs "day-appointments-dialog", "appointment-details-dialog",
// "complete-appointment-dialog", "cancel-appointment-dialog" with their
// buttons; the timetable's keys are listed in widgets/calendar_week_grid.h.

#include "models/clinic_member.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"
#include "repositories/appointment_repository.h"
#include "repositories/patient_repository.h"
#include "screens/appointments_calender/data/appointment_repository.h"
#include "screens/appointments_calender/models/appointment_data.h"
#include "screens/appointments_calender/workspace_context.h"
#include "services/auth_service.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CalendarDayHeader;
class CalendarTimeViewport;
class CalendarWeekGrid;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QToolButton;
class SnackBarHost;

class CalendarPage : public QWidget {
    Q_OBJECT

public:
    // On the default cloud app's store. A signed-in user is required: the
    // repositories refuse an empty acting user (ArgumentError).
    CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                 QWidget* parent = nullptr);
    // On the given store.
    CalendarPage(QString clinicId, QString clinicName, ClinicRole role, FirebaseAuthService authService,
                 platform::Firestore firestore, QWidget* parent = nullptr);
    ~CalendarPage() override;

    // What the workspace shows, for the pages around it and for checks.
    [[nodiscard]] const platform::DateTime& weekStart() const { return m_weekStart; }
    [[nodiscard]] const std::optional<QDate>& selectedDay() const { return m_selectedDay; }
    [[nodiscard]] const platform::DateTime& clinicTime() const { return m_clinicTime; }
    [[nodiscard]] const QString& clockTimezone() const { return m_clockTimezone; }
    [[nodiscard]] QString displayClinicName() const;
    [[nodiscard]] const QList<AppointmentData>& latestAppointments() const { return m_latestAppointments; }
    // The filtered list the calendar shows.
    [[nodiscard]] QList<AppointmentData> filteredAppointments() const;
    [[nodiscard]] CalendarWeekGrid* weekGrid() const;

    // What the pages get: who works where, and the shell's navigator.
    [[nodiscard]] const WorkspaceContext& workspaceContext() const { return m_context; }
    [[nodiscard]] WorkspaceNavigator& navigator() const;

    // The Monday of the date's week at local midnight.
    static platform::DateTime startOfWeek(const platform::DateTime& date);

    // Shows the calendar at a date's week with the day selected.
    void showCalendarAt(const platform::DateTime& date);
    // The appointment's details dialog and what its result starts (also
    // used by the patient profile).
    QCoro::Task<void> showAppointmentDetails(AppointmentData appointment);

    // The message of a failed status change.
    static QString statusChangeErrorMessage(std::exception_ptr error);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Navigator;
    using ShellSection = WorkspaceSection;

    void startUp();
    void buildShell();
    void buildCalendarSection();
    QWidget* buildTimetable(double hourHeight);

    // State updates: every change of the fields ends in rebuild().
    void rebuild();
    void rebuildSidebar();
    void rebuildTopBar();
    void rebuildSection();
    void rebuildCalendar();
    void retranslate();

    void onClinic(const std::optional<Clinic>& clinic);
    void onClockTick();
    void listenToAppointments();

    [[nodiscard]] QString actorUid() const;
    [[nodiscard]] platform::DateTime clinicNow() const;
    [[nodiscard]] bool compactSidebar() const;

    void showSection(ShellSection section);
    void showFeedbackAttention();
    // Runs the step once a page with unsaved work agrees to be left.
    void leaveThen(std::function<void()> step);
    void signOutNow();
    void setClinicName(const QString& name);
    void showFeedbackPage();
    void showPatientProfile(const Patient& patient, ShellSection returnSection);
    void closePatientProfile();
    QCoro::Task<void> openPatientById(QString patientId);
    QCoro::Task<void> openNewAppointment(std::optional<platform::DateTime> date = std::nullopt,
                                         std::optional<Patient> patient = std::nullopt,
                                         std::optional<QString> time = std::nullopt);
    void handleAppointmentCreated(const AppointmentData& appointment, bool withPatient);
    void showMessage(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {});
    void hideSnackBar();

    // Calendar.
    [[nodiscard]] QList<AppointmentData> filterAppointments(const QList<AppointmentData>& list) const;
    [[nodiscard]] std::optional<platform::DateTime> nearestMatchWeek(const QList<AppointmentData>& filtered) const;
    void changeWeek(int delta);
    QCoro::Task<void> pickCalendarDate();
    void goToToday();
    void clearSearch();
    void placeSearchClear();
    void syncHorizontalScroll(QScrollBar* source, QScrollBar* target);
    void layoutCalendarArea();
    [[nodiscard]] double calendarAreaWidth() const;

    // Dialogs.
    QCoro::Task<void> showDayAppointments(platform::DateTime date, QList<AppointmentData> appointments);
    QCoro::Task<void> showClusterAppointments(platform::DateTime date, QList<AppointmentData> cluster);
    QCoro::Task<void> confirmCompleteAppointment(AppointmentData appointment);
    QCoro::Task<void> confirmCancelAppointment(AppointmentData appointment);

    // Constructor fields.
    QString m_clinicId;
    QString m_initialClinicName;
    ClinicRole m_role;
    FirebaseAuthService m_authService;
    platform::Firestore m_firestore;
    WorkspaceContext m_context;
    std::unique_ptr<Navigator> m_navigator;

    // State.
    platform::DateTime m_weekStart;
    std::optional<QDate> m_selectedDay;
    QString m_clinicName;
    std::optional<QString> m_clinicNameAr;
    std::optional<QString> m_highlightedAppointmentId;
    ShellSection m_section = ShellSection::dashboard;
    bool m_feedbackAttentionOnly = false;
    std::optional<Patient> m_openPatient;
    ShellSection m_profileReturnSection = ShellSection::patients;
    bool m_syncingScroll = false;
    int m_calendarFocusRequest = 0;
    std::unique_ptr<appointments_calender::AppointmentRepository> m_appointmentRepository;
    std::unique_ptr<PatientRepository> m_patientRepository;
    std::unique_ptr<::AppointmentRepository> m_patientAppointmentRepository;
    platform::Stream<QList<AppointmentData>> m_appointmentsStream;
    QList<AppointmentData> m_latestAppointments;
    QTimer* m_clockTimer = nullptr;
    platform::Subscription m_clinicSubscription;
    QString m_clockTimezone;
    platform::DateTime m_clinicTime;

    // The stream builder's snapshot.
    platform::Subscription m_appointmentsSubscription;
    bool m_hasAppointments = false;
    std::exception_ptr m_appointmentsError;
    QList<AppointmentData> m_filtered;

    // Widgets.
    QWidget* m_sidebar = nullptr;
    QWidget* m_topBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_searchClear = nullptr;
    QWidget* m_attentionBell = nullptr;
    QToolButton* m_accountButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_dashboardPage = nullptr;
    QWidget* m_calendarSection = nullptr;
    QWidget* m_patientsPage = nullptr;
    QWidget* m_feedbackPage = nullptr;
    bool m_feedbackPageAttentionOnly = false;
    QWidget* m_settingsPage = nullptr;
    QPointer<QWidget> m_profilePage;

    QWidget* m_toolbar = nullptr;
    QLabel* m_calendarTitle = nullptr;
    QToolButton* m_previousWeek = nullptr;
    QPushButton* m_weekButton = nullptr;
    QToolButton* m_nextWeek = nullptr;
    QPushButton* m_todayButton = nullptr;
    QFrame* m_filterSummary = nullptr;
    QLabel* m_filterSummaryText = nullptr;
    QPushButton* m_filterShow = nullptr;
    QToolButton* m_filterClear = nullptr;
    QPushButton* m_newAppointment = nullptr;
    QStackedWidget* m_calendarBody = nullptr;
    QWidget* m_loadingView = nullptr;
    QPointer<QWidget> m_errorView;
    QWidget* m_calendarArea = nullptr;
    QScrollArea* m_headerScroll = nullptr;
    CalendarDayHeader* m_dayHeader = nullptr;
    CalendarTimeViewport* m_viewport = nullptr;
    QPointer<QScrollArea> m_gridScroll;
    QPointer<CalendarWeekGrid> m_grid;

    SnackBarHost* m_snackBar = nullptr;
    bool m_compact = false;
};
