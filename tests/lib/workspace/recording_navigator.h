/*
 * Implements WorkspaceNavigator for tests. Each navigation call appends "name" or "name:argument"
 * to calls and keeps its last argument in a matching field. The query methods return the public
 * timeZone, appointments and clinicName fields as they stand. Tests set those fields directly, or
 * through setAppointments and setTimeZone when pages must also get the change signal.
 * showAppointmentDetails records its call and returns without awaiting anything.
 */
#pragma once

// A navigator for page tests: records what a page asks of the shell and
// serves the shell's data from its fields. Include it as
// "lib/workspace/recording_navigator.h".
//
//     RecordingNavigator navigator;
//     navigator.appointments = {...};
//     DashboardScreen page(context, navigator);
//     ... click "View calendar" ...
//     EXPECT_EQ(navigator.calls, QStringList{"showSection:calendar"});

#include "screens/appointments_calender/workspace_context.h"

#include <QStringList>

#include <optional>

class RecordingNavigator final : public WorkspaceNavigator {
public:
    // Every call as "name" or "name:argument", in order.
    QStringList calls;
    // Each holds the argument of the latest call of its kind and stays empty until that call. Both
    // openPatient and patientChanged set lastPatient; openPatientById does not.
    std::optional<NewAppointmentRequest> lastBooking;
    std::optional<Patient> lastPatient;
    std::optional<platform::DateTime> lastCalendarDate;
    // This is the action handed to the latest showMessage, so a test can call it as the snack
    // bar's button would. Every showMessage replaces it, even with an empty function.
    std::function<void()> lastMessageAction;

    // These are the values the query overrides return. Assigning them directly emits no signal.
    QString timeZone = QStringLiteral("Asia/Amman");
    QList<AppointmentData> appointments;
    QString clinicName = QStringLiteral("Demo Clinic");

    // Changes the data and tells the pages, as the shell does.
    void setAppointments(QList<AppointmentData> list)
    {
        // The list is assigned before the signal, so a slot that calls latestAppointments during
        // the signal reads the new list.
        appointments = std::move(list);
        emit appointmentsChanged();
    }
    void setTimeZone(const QString& zone)
    {
        timeZone = zone;
        emit clinicTimeZoneChanged();
    }

    void showSection(WorkspaceSection section) override
    {
        // The array is indexed by the enum's integer value, so it must follow WorkspaceSection's
        // order. For example, calendar reads entry 1 and records "showSection:calendar".
        static const char* const names[] = {"dashboard", "calendar", "patients", "feedback", "settings"};
        calls.append(QStringLiteral("showSection:") + QLatin1String(names[static_cast<int>(section)]));
    }
    void showFeedbackAttention() override { calls.append(QStringLiteral("showFeedbackAttention")); }
    void showCalendarAt(const platform::DateTime& date) override
    {
        lastCalendarDate = date;
        // Only the ISO date is logged, such as "showCalendarAt:2025-03-18". A test checks the time
        // through lastCalendarDate.
        calls.append(QStringLiteral("showCalendarAt:") + date.date().toString(Qt::ISODate));
    }
    void openPatient(const Patient& patient) override
    {
        lastPatient = patient;
        calls.append(QStringLiteral("openPatient:") + patient.id);
    }
    void openPatientById(const QString& patientId) override
    {
        calls.append(QStringLiteral("openPatientById:") + patientId);
    }
    void closePatientProfile() override { calls.append(QStringLiteral("closePatientProfile")); }
    void patientChanged(const Patient& patient) override
    {
        lastPatient = patient;
        calls.append(QStringLiteral("patientChanged:") + patient.id);
    }
    void openNewAppointment(NewAppointmentRequest request) override
    {
        calls.append(QStringLiteral("openNewAppointment"));
        // The call is logged without an argument, and the request is moved into lastBooking after
        // logging.
        lastBooking = std::move(request);
    }
    QCoro::Task<void> showAppointmentDetails(AppointmentData appointment) override
    {
        calls.append(QStringLiteral("showAppointmentDetails:") + appointment.id);
        co_return;
    }
    void showMessage(const QString& message, const QString& actionLabel, std::function<void()> action) override
    {
        // The bar and label are added only when the label is non-empty. ("Saved.", "Undo", f) logs
        // "showMessage:Saved.|Undo", while an empty label logs "showMessage:Saved.".
        calls.append(QStringLiteral("showMessage:") + message +
                     (actionLabel.isEmpty() ? QString() : "|" + actionLabel));
        lastMessageAction = std::move(action);
    }
    void clinicNameSaved(const QString& name) override { calls.append(QStringLiteral("clinicNameSaved:") + name); }
    // These return copies of the fields as they are at call time.
    [[nodiscard]] QString clinicTimeZone() const override { return timeZone; }
    [[nodiscard]] QList<AppointmentData> latestAppointments() const override { return appointments; }
    [[nodiscard]] QString displayClinicName() const override { return clinicName; }
};
