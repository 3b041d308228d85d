#pragma once

// Where the shell gets the page of each section, the booking panel and the
// attention bell. One function each: the engineer of a page replaces the body
// of its own function (today a placeholder) and nothing else here.
//
// Every page is made once, when the workspace opens, and lives as long as the
// workspace; it is shown and hidden as sections change and updates itself in
// place. The patient profile and the feedback page in attention mode are made
// afresh each time they open (the shell deletes the previous one).

#include "screens/appointments_calender/workspace_context.h"

#include "platform/async/task.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class PatientRepository;
class QWidget;
class AppointmentRepository;
namespace appointments_calender {
class AppointmentRepository;
}

namespace workspace_sections {

// The dashboard section (no key). Its data: navigator.latestAppointments()
// and appointmentsChanged; its links: navigator.showSection(...).
QWidget* createDashboard(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent);

// The patients section's directory (key "patient-directory"). Opening a row:
// navigator.openPatient(patient).
QWidget* createPatientDirectory(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent);

// What the shell hands the patient profile: the patient, the shell's two
// repositories for it, and the back label ("Calendar" or "Patients", already
// translated).
struct PatientProfileArgs {
    Patient patient;
    PatientRepository& patientRepository;
    ::AppointmentRepository& appointmentRepository;
    QString backLabel;
};

// The patient profile over the directory (key "patient-profile-" + id). Back:
// navigator.closePatientProfile(); "New appointment":
// navigator.openNewAppointment({.patient = p}); an appointment row:
// navigator.showAppointmentDetails(AppointmentData::fromAppointment(a)); a
// saved change: navigator.patientChanged(p).
QWidget* createPatientProfile(const WorkspaceContext& context, WorkspaceNavigator& navigator, PatientProfileArgs args,
                              QWidget* parent);

// The feedback section (key "feedback-reviews-" + "true"/"false" for the
// attention filter). The shell makes it again when the filter changes.
QWidget* createFeedback(const WorkspaceContext& context, WorkspaceNavigator& navigator, bool attentionOnly,
                        QWidget* parent);

// The clinic settings section (key "clinic-settings"). A save reports the
// English name: navigator.clinicNameSaved(name).
QWidget* createSettings(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent);

// The attention bell, placed in the top bar just before the account menu; its
// action is navigator.showFeedbackAttention(). None (nullptr) leaves the
// place empty.
QWidget* createAttentionBell(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent);

// What the shell hands the booking panel.
struct BookingPanelArgs {
    // The calendar appointment service of the shell (conflict check, create).
    appointments_calender::AppointmentRepository& appointmentRepository;
    // The shell's latest appointments.
    QList<AppointmentData> existingAppointments;
    platform::DateTime initialDate;
    std::optional<Patient> initialPatient;
    std::optional<QString> initialTime;
    // Called with the stored appointment just before the panel closes.
    std::function<void(const AppointmentData&)> onCreated;
};

// Opens the booking panel over the window of `context` and completes when it
// closes.
QCoro::Task<void> openBookingPanel(QWidget* context, WorkspaceContext workspace, BookingPanelArgs args);

} // namespace workspace_sections
