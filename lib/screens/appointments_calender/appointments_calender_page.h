#pragma once

// The workspace a signed-in staff member works in: the shell. A sidebar with
// the five sections (dashboard, calendar, patients, feedback and reviews,
// clinic settings) and sign-out, a top bar with the calendar's search field,
// the attention bell and the account menu, under it the page of the chosen
// section, and the snack bar. The calendar section is CalendarSection; the
// other pages come from workspace_sections.h, each given the workspace's
// context and a navigator into the shell (workspace_context.h).
//
// The shell owns the calendar's live data: one stream of the clinic's
// appointments, whose latest list the calendar shows and the other pages
// receive through the navigator. A 60-second timer refreshes the clinic clock
// that today's marks and the current-time line follow; a listener on the
// clinic document picks up its time zone and names. Every change updates only
// the widgets it concerns: nothing is rebuilt, and keyboard focus stays where
// it is when data arrives.
//
// Keys: "calendar-page", "workspace-top-bar", "calendar-search-field",
// "calendar-search-clear", "account-menu" ("account-menu-popup",
// "account-menu-header", "account-menu-email", "account-menu-clinic",
// "account-menu-sign-out"), "workspace-content", "snack-bar",
// "snack-bar-text", "snack-bar-action"; the sidebar's keys are listed in
// workspace_sidebar.h, the calendar's in calendar_section.h and its dialogs'
// in calendar_dialogs.h.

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

class CalendarSection;
class CalendarWeekGrid;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class SnackBarHost;
class WorkspaceSidebar;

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

    // What the pages get: who works where, and the shell's navigator.
    [[nodiscard]] const WorkspaceContext& workspaceContext() const { return m_context; }
    [[nodiscard]] WorkspaceNavigator& navigator() const;

    // What the workspace shows, for the pages around it and for checks.
    [[nodiscard]] const platform::DateTime& weekStart() const;
    [[nodiscard]] const std::optional<QDate>& selectedDay() const;
    [[nodiscard]] const platform::DateTime& clinicTime() const;
    [[nodiscard]] const QString& clockTimezone() const { return m_clockTimezone; }
    [[nodiscard]] QString displayClinicName() const;
    [[nodiscard]] const QList<AppointmentData>& latestAppointments() const { return m_latestAppointments; }
    // The filtered list the calendar shows.
    [[nodiscard]] QList<AppointmentData> filteredAppointments() const;
    [[nodiscard]] CalendarWeekGrid* weekGrid() const;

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
    QWidget* buildTopBar();
    void retranslate();

    void onClinic(const std::optional<Clinic>& clinic);
    void onClockTick();
    void listenToAppointments();
    void watchWeek(const platform::DateTime& weekStart);
    void updateClinicName();

    [[nodiscard]] QString actorUid() const;
    [[nodiscard]] platform::DateTime clinicNow() const;
    [[nodiscard]] bool compactSidebar() const;

    // Navigation: each one updates the section shown and the sidebar.
    void showSection(ShellSection section);
    void showFeedbackAttention();
    // Runs the step once a page with unsaved work agrees to be left.
    void leaveThen(std::function<void()> step);
    void signOutNow();
    void showPatientProfile(const Patient& patient, ShellSection returnSection);
    void closePatientProfile();
    void updateSection();
    void showFeedbackPage();
    void setClinicName(const QString& name);
    QCoro::Task<void> openPatientById(QString patientId);
    QCoro::Task<void> openNewAppointment(std::optional<platform::DateTime> date = std::nullopt,
                                         std::optional<Patient> patient = std::nullopt,
                                         std::optional<QString> time = std::nullopt);
    // The booking panel's report of a new appointment.
    void handleAppointmentCreated(const AppointmentData& appointment, bool withPatient);
    void showMessage(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {});

    void clearSearch();
    void placeSearchClear();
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
    QString m_clinicName;
    std::optional<QString> m_clinicNameAr;
    ShellSection m_section = ShellSection::dashboard;
    bool m_feedbackAttentionOnly = false;
    std::optional<Patient> m_openPatient;
    ShellSection m_profileReturnSection = ShellSection::patients;
    std::unique_ptr<appointments_calender::AppointmentRepository> m_appointmentRepository;
    std::unique_ptr<PatientRepository> m_patientRepository;
    std::unique_ptr<::AppointmentRepository> m_patientAppointmentRepository;
    // The clinic's appointments with their weeks, converted off this thread.
    platform::Stream<std::shared_ptr<const CalendarAppointments>> m_appointmentsStream;
    platform::Subscription m_appointmentsSubscription;
    platform::Subscription m_weekSubscription; // the week shown, alone
    QList<AppointmentData> m_latestAppointments;
    QTimer* m_clockTimer = nullptr;
    platform::Subscription m_clinicSubscription;
    QString m_clockTimezone;

    // Widgets.
    WorkspaceSidebar* m_sidebar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_searchClear = nullptr;
    QWidget* m_attentionBell = nullptr;
    QToolButton* m_accountButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_dashboardPage = nullptr;
    CalendarSection* m_calendar = nullptr;
    QWidget* m_patientsPage = nullptr;
    QWidget* m_feedbackPage = nullptr;
    bool m_feedbackPageAttentionOnly = false;
    QWidget* m_settingsPage = nullptr;
    QPointer<QWidget> m_profilePage;
    SnackBarHost* m_snackBar = nullptr;
};
