#pragma once

// The booking panel: books one appointment in the side panel (the patient,
// an optional reason, the type, a date and a one-hour start), asks for a
// confirmation when another appointment overlaps, and hands the booking to
// its caller just before it closes itself.
//
//     auto panel = showNewAppointmentPanel(this, NewAppointmentPanelArgs{
//         .actorUid = uid, .appointmentRepository = appointments, .clinicId = clinicId,
//         .existingAppointments = latest, .initialDate = day, .onCreated = [](const AppointmentData&) {},
//         .firestore = store});
//     co_await std::move(panel);
//
// Keys: "appointment-reason-field", "appointment-type-field",
// "appointment-date-field", "appointment-time-" + the date (yyyy-MM-dd),
// "appointment-exact-time", "appointment-hours-loading",
// "appointment-patient-error", "appointment-time-error",
// "appointment-overlap-notice", "appointment-form-error",
// "appointment-cancel", "create-appointment-button"; the pickers
// "appointment-date-dialog" (with "appointment-date-calendar",
// "appointment-date-confirm") and "appointment-time-dialog" (with
// "appointment-time-edit", "appointment-time-confirm"); the confirmation
// "overlap-confirmation-dialog" with "overlap-confirmation-cancel" and
// "overlap-confirmation-confirm".

#include "models/clinic_working_hours.h"
#include "models/patient.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"
#include "repositories/patient_repository.h"
#include "screens/appointments_calender/data/appointment_repository.h"
#include "screens/appointments_calender/models/appointment_data.h"
#include "widgets/side_panel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class InlineMessage;
class PanelField;
class PanelTextField;
class PatientSelector;
class QComboBox;
class QPushButton;
class QScrollArea;
class SidePanelScaffold;

struct NewAppointmentPanelArgs {
    QString actorUid;
    appointments_calender::AppointmentRepository appointmentRepository;
    QString clinicId;
    // The caller's latest appointments when the panel opens: only for the
    // overlap notice, never refreshed.
    QList<AppointmentData> existingAppointments;
    platform::DateTime initialDate;
    std::optional<Patient> initialPatient{};
    // A preferred slot label such as "09:30 AM".
    std::optional<QString> initialTime{};
    // Told about the booking once it is stored, just before the panel closes.
    std::function<void(const AppointmentData&)> onCreated{};
    // The store the patient selector reads.
    platform::Firestore firestore{};
};

// Opens the panel over the window of `context`; completes when it closes.
QCoro::Task<void> showNewAppointmentPanel(QWidget* context, NewAppointmentPanelArgs args);

// "This time is already booked": yes only when "Book anyway" was pressed.
QCoro::Task<bool> confirmOverlappingBooking(QWidget* context);

class NewAppointmentDrawer : public QWidget {
    Q_OBJECT

public:
    NewAppointmentDrawer(NewAppointmentPanelArgs args, SidePanelHandle<void> panel, QWidget* parent = nullptr);
    ~NewAppointmentDrawer() override;

    [[nodiscard]] const platform::DateTime& date() const { return m_date; }
    [[nodiscard]] const std::optional<QString>& slot() const { return m_slot; }
    [[nodiscard]] bool isLoadingHours() const { return m_loadingHours; }
    [[nodiscard]] bool isSaving() const { return m_saving; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void styleDateField();
    void retranslate();
    void applyState();
    void refreshTimeList();
    void refreshMessages();
    void revealFirstProblem();
    void revealOverlapNotice();
    void revealWhenLaidOut(QWidget* message, QWidget* field);
    void selectPatient(const std::optional<Patient>& patient);
    [[nodiscard]] platform::DateTime now() const;
    [[nodiscard]] QStringList offeredSlots() const;

    QCoro::Task<void> loadHours();
    QCoro::Task<void> chooseDate();
    QCoro::Task<void> chooseExactTime();
    QCoro::Task<void> create();

    NewAppointmentPanelArgs m_args;
    SidePanelHandle<void> m_panel;
    PatientRepository m_patientRepository;

    platform::DateTime m_date;
    std::optional<QString> m_slot;
    std::optional<Patient> m_patient;
    QString m_appointmentType;
    bool m_saving = false;
    bool m_pickerOpen = false;
    std::optional<QString> m_patientError;
    std::optional<QString> m_reasonError;
    std::optional<QString> m_timeError;
    std::optional<QString> m_formError;
    std::optional<ClinicWorkingHours> m_hours;
    std::optional<platform::TimeZone> m_zone;
    bool m_loadingHours = true;

    SidePanelScaffold* m_scaffold = nullptr;
    QScrollArea* m_scroll = nullptr;
    PatientSelector* m_selector = nullptr;
    InlineMessage* m_patientErrorBox = nullptr;
    PanelTextField* m_reason = nullptr;
    QComboBox* m_typeList = nullptr;
    QPushButton* m_dateField = nullptr;
    PanelField* m_dateFieldPanel = nullptr;
    PanelField* m_timeField = nullptr;
    QComboBox* m_timeList = nullptr;
    QPushButton* m_exactTime = nullptr;
    QWidget* m_loadingBar = nullptr;
    InlineMessage* m_timeErrorBox = nullptr;
    InlineMessage* m_overlapBox = nullptr;
    InlineMessage* m_formErrorBox = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
};
