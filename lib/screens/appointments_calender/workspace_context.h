#pragma once

// What a page of the workspace gets from the shell (`CalendarPage`): one
// context value with who is working where, and a narrow navigator into the
// shell. Pages own their repositories and streams and build them from the
// context; they reach the rest of the workspace only through the navigator.
//
//     DashboardScreen(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent);
//
//     m_patients = std::make_unique<PatientRepository>(context.clinicId, context.actorUid, context.firestore);
//     connect(&navigator, &WorkspaceNavigator::appointmentsChanged, this, [this] { refresh(); });
//     navigator.showSection(WorkspaceSection::calendar);
//
// The navigator lives as long as the shell, and the shell outlives its
// pages, so a page may keep a reference to it.

#include "models/clinic_member.h"
#include "models/patient.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"
#include "services/auth_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// Who works where: the same for every page of one workspace.
struct WorkspaceContext {
    // The signed-in clinic.
    QString clinicId;
    // The signed-in user's uid: the acting user of every repository.
    QString actorUid;
    // The member's role in the clinic.
    ClinicRole role = ClinicRole::staff;
    // The store the workspace works on.
    platform::Firestore firestore;
    // The signed-in user (uid, e-mail) and sign-out.
    FirebaseAuthService authService;
};

// The sections of the sidebar, in its order.
enum class WorkspaceSection { dashboard, calendar, patients, feedback, settings };

// What opens the booking panel: everything optional. A patient preselects the
// patient (the profile's "New appointment"); a date (and a slot label such as
// "09:30 AM") presets the schedule.
struct NewAppointmentRequest {
    std::optional<platform::DateTime> date{};
    std::optional<Patient> patient{};
    std::optional<QString> time{};
};

// The shell as its pages see it. Every call runs on the user-interface thread
// and returns at once (the asynchronous ones start their work and report
// through the snack bar, as the shell does).
class WorkspaceNavigator : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WorkspaceNavigator() override;

    // ---- Navigation ----
    // Shows a section (a sidebar item): closes an open patient profile and
    // ends the feedback section's attention filter.
    virtual void showSection(WorkspaceSection section) = 0;
    // Shows the feedback section filtered to the cases that need the staff's
    // attention (the attention bell's action).
    virtual void showFeedbackAttention() = 0;
    // Shows the calendar at the date's week with its day selected.
    virtual void showCalendarAt(const platform::DateTime& date) = 0;
    // Opens a patient's profile over the patient directory; closing it
    // returns to the section shown now.
    virtual void openPatient(const Patient& patient) = 0;
    // Reads the patient and opens the profile; a missing patient or a failed
    // read is reported in the snack bar.
    virtual void openPatientById(const QString& patientId) = 0;
    // The profile's back action: returns to the section it was opened from.
    virtual void closePatientProfile() = 0;
    // The profile reports a saved change of its patient (edit, deactivate),
    // so that the shell keeps the new value.
    virtual void patientChanged(const Patient& patient) = 0;

    // ---- Actions of the shell ----
    // Opens the booking panel. A booking made from the patients section
    // keeps the profile open and offers "View in calendar"; one made
    // elsewhere moves the calendar to the new appointment.
    virtual void openNewAppointment(NewAppointmentRequest request = {}) = 0;
    // The appointment's details dialog with its status actions (for the
    // profile's appointment rows).
    virtual QCoro::Task<void> showAppointmentDetails(AppointmentData appointment) = 0;
    // A snack-bar message (an English text, translated by the shell). With an
    // action the bar stays until it is used or replaced.
    virtual void showMessage(const QString& message, const QString& actionLabel = {},
                             std::function<void()> action = {}) = 0;
    // The settings page reports the saved English clinic name.
    virtual void clinicNameSaved(const QString& name) = 0;

    // ---- What the shell knows ----
    // The clinic's IANA time zone, live from the clinic document (a known
    // zone only; "Asia/Amman" until one arrives).
    [[nodiscard]] virtual QString clinicTimeZone() const = 0;
    // The shell's latest list of every appointment of the clinic, sorted by
    // start (empty while none has arrived, or after a failed read).
    [[nodiscard]] virtual QList<AppointmentData> latestAppointments() const = 0;
    // The clinic name the workspace shows (the Arabic one in Arabic, when
    // set).
    [[nodiscard]] virtual QString displayClinicName() const = 0;

    // ---- Leaving a page with unsaved work ----
    // A page that may hold unsaved work (the settings form) sets a guard.
    // Before the shell leaves the section shown now (a sidebar item, the
    // attention bell) or signs out, it waits for mayLeave() and goes on only
    // on yes. The guard answers for its owner and goes with it; a later call
    // replaces it.
    using LeaveGuard = std::function<QCoro::Task<bool>()>;
    void setLeaveGuard(QObject* owner, LeaveGuard guard);
    // The guard's answer; yes at once when there is none.
    [[nodiscard]] QCoro::Task<bool> mayLeave();

signals:
    // After each new appointment list (also the empty list after an error).
    void appointmentsChanged();
    // After the clinic's time zone changed.
    void clinicTimeZoneChanged();
    // After the shown clinic name changed.
    void clinicNameChanged();

private:
    QPointer<QObject> m_leaveGuardOwner;
    LeaveGuard m_leaveGuard;
};
