#pragma once

// One patient (a person, or an animal with its caregiver) over the patient
// directory: a header with the name, the animal type, the active state and
// the actions (edit, new appointment, deactivate or reactivate), a contact
// card (phone and e-mail with copy buttons, "Open WhatsApp"), and the
// patient's appointments, split into upcoming and past, live from the store.
// The patient itself follows its stored document too, so a change made at
// another desk shows at once and the edit form starts from it.
// Appointment dates are shown in the computer's local time, as stored.
//
// The appointment list is a list view (group labels and rows painted, no
// widget per appointment); a row is found by "patient-appointment-<id>"
// (PatientAppointmentsModel::KeyRole).
//
// Keys: "patient-profile-<id>" (the page), "patient-profile-back",
// "patient-profile-avatar", "patient-profile-name",
// "patient-profile-animal-type", "patient-status-badge",
// "edit-patient-button", "profile-new-appointment-button",
// "patient-more-actions" (its menu's entry "toggle-active"),
// "patient-phone-value", "patient-copy-phone", "patient-email-value",
// "patient-copy-email", "patient-open-whatsapp",
// "patient-appointments-loading", "patient-appointments-error" (with
// "patient-appointments-retry"), "patient-appointments-empty",
// "patient-appointments-list"; the dialog "deactivate-patient-dialog" with
// "deactivate-patient-keep" and "deactivate-patient-confirm".

#include "models/appointment.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"

#include <QAbstractListModel>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class AppointmentRepository;
class PatientRepository;
class PatientStatusBadge;
class QAction;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace patient_profile_detail {
class AppointmentRowDelegate;
class ContactCard;
} // namespace patient_profile_detail

// The rows of the appointment list: the "Upcoming" group, its rows, a gap,
// the "Past" group and its rows (groups only when they have rows).
class PatientAppointmentsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { group, gap, appointment };
    enum Role {
        KeyRole = Qt::UserRole + 1, // "patient-appointment-<id>"
        KindRole,
    };
    struct Row {
        Kind kind;
        QString group;           // English group label
        Appointment appointment; // for appointment rows
    };

    using QAbstractListModel::QAbstractListModel;

    // The patient's latest list (latest start first, as the stream gives it),
    // split at `now`.
    void setAppointments(const QList<Appointment>& appointments, const platform::DateTime& now);
    void setLocalizations(const QString& languageCode);

    [[nodiscard]] const Row& rowAt(int row) const { return m_rows.at(row); }
    [[nodiscard]] int rowOf(const QString& appointmentId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> m_rows;
    QString m_languageCode = QStringLiteral("en");
};

class PatientProfilePage : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        // The back button; none: nothing to go back to.
        std::function<void()> onBack{};
        // "New appointment"; none: the header has no such button.
        std::function<void(const Patient&)> onNewAppointment{};
        // A tap on an appointment row; none: rows don't react and show no chevron.
        std::function<void(const Appointment&)> onShowAppointment{};
        // After every saved edit or change of the active state.
        std::function<void(const Patient&)> onPatientChanged{};
        // A snack-bar message (English, translated by the shell); the
        // profile's messages close by themselves.
        std::function<void(const QString&)> showMessage{};
    };

    // backLabel is passed through the lookup again (a translated text comes
    // back unchanged).
    PatientProfilePage(Patient patient, PatientRepository& patientRepository,
                       AppointmentRepository& appointmentRepository, QString backLabel, Callbacks callbacks,
                       QWidget* parent = nullptr);
    ~PatientProfilePage() override;

    [[nodiscard]] const Patient& patient() const { return m_patient; }
    [[nodiscard]] PatientAppointmentsModel* appointmentsModel() const { return m_appointments; }
    [[nodiscard]] QListView* appointmentList() const { return m_list; }
    // The menu entry that deactivates or reactivates (value "toggle-active").
    [[nodiscard]] QAction* toggleActiveAction() const { return m_toggleActive; }

    // The flows behind the header's actions (also for the keyboard and tests).
    QCoro::Task<void> edit();
    QCoro::Task<void> toggleActive();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listen();
    void followPatient();
    void showArea(QWidget* page);
    void onAppointments(QList<Appointment> appointments);
    void onAppointmentsError(std::exception_ptr error);
    void setPatient(const Patient& patient);
    // Puts the patient's fields into the header and the contact card.
    void showPatient();
    void retranslate();
    void copy(const QString& value, const QString& messageLabel);
    QCoro::Task<void> openWhatsApp();
    void openRow(const QModelIndex& index);
    void message(const QString& text);

    Patient m_patient;
    PatientRepository& m_patientRepository;
    AppointmentRepository& m_appointmentRepository;
    QString m_backLabel;
    Callbacks m_callbacks;
    platform::Subscription m_subscription;
    platform::Subscription m_patientWatch;
    std::exception_ptr m_error;
    bool m_hasList = false;
    bool m_busy = false;

    QPushButton* m_back = nullptr;
    QLabel* m_avatar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_animalType = nullptr;
    PatientStatusBadge* m_badge = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_newAppointment = nullptr;
    QToolButton* m_more = nullptr;
    QAction* m_toggleActive = nullptr;
    QLabel* m_contactTitle = nullptr;
    patient_profile_detail::ContactCard* m_contact = nullptr;
    QLabel* m_appointmentsTitle = nullptr;
    QStackedWidget* m_appointmentsArea = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_empty = nullptr;
    PatientAppointmentsModel* m_appointments = nullptr;
    QListView* m_list = nullptr;
    patient_profile_detail::AppointmentRowDelegate* m_delegate = nullptr;
};
