#pragma once

// One clinic's patients for one acting staff member: reads, the live list,
// create, update, (de)activation, and the clinic's animal types.

#include "models/clinic.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PreparedPatientList;

struct VeterinarySettings {
    // The acting member is an active owner or admin.
    bool canAddType = false;
    std::optional<Clinic> clinic{};
    QStringList types{};
};

class PatientRepository {
public:
    // On the default cloud app's store. Throws ArgumentError "clinicId and
    // actorUid are required" at once when either id is empty after trimming.
    // Both ids are kept untrimmed.
    PatientRepository(QString clinicId, QString actorUid);
    // On the given store; throws like the one above.
    PatientRepository(QString clinicId, QString actorUid, platform::Firestore firestore);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }
    [[nodiscard]] const QString& actorUid() const { return m_actorUid; }

    // The patient, or none when the document does not exist.
    [[nodiscard]] QCoro::Task<std::optional<Patient>> getPatient(QString id) const;

    // Ordered by searchName; with activeOnly only patients whose active is true.
    [[nodiscard]] platform::Stream<QList<Patient>> watchPatients(bool activeOnly = true) const;
    // The same lists with their search texts prepared, for a screen that
    // searches the whole clinic on each keystroke: a long list is prepared
    // on pool threads with its conversion.
    [[nodiscard]] platform::Stream<std::shared_ptr<const PreparedPatientList>>
    watchPreparedPatients(bool activeOnly = true) const;
    // The clinic's active patients prepared the same way: every patient whose
    // active is not false, a patient stored without it included (a query on
    // active would leave those out).
    [[nodiscard]] platform::Stream<std::shared_ptr<const PreparedPatientList>> watchPreparedActivePatients() const;

    // Completes with the new document's id.
    [[nodiscard]] QCoro::Task<QString> createPatient(Patient patient) const;

    // Writes the form's fields with fresh stamps. The active flag is not part
    // of an update: deactivatePatient and reactivatePatient own it, so an
    // edit made from an older copy never undoes another member's change.
    [[nodiscard]] QCoro::Task<void> updatePatient(Patient patient) const;

    [[nodiscard]] QCoro::Task<void> deactivatePatient(QString id) const;
    [[nodiscard]] QCoro::Task<void> reactivatePatient(QString id) const;

    [[nodiscard]] QCoro::Task<VeterinarySettings> veterinarySettings() const;

    // Adds the label to the clinic's stored animal types in one transaction.
    // Only an active owner or admin may; a veterinary clinic only; at most 50
    // stored entries; a type that already exists is not added again.
    [[nodiscard]] QCoro::Task<void> addAnimalType(QString label) const;

    static constexpr qsizetype maxStoredAnimalTypes = 50;

private:
    void checkIds() const;
    [[nodiscard]] platform::Stream<platform::QuerySnapshot> patientsQuery(bool activeOnly) const;
    [[nodiscard]] QCoro::Task<void> validateAnimal(Patient patient) const;
    [[nodiscard]] QCoro::Task<void> setActive(QString id, bool active) const;

    QString m_clinicId;
    QString m_actorUid;
    platform::Firestore m_firestore;
};
