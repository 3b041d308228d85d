#pragma once

// One clinic's patients for one acting staff member: reads, the live list,
// create, update, (de)activation, and the clinic's animal types.

#include "core/errors.h"
#include "models/clinic.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QFlags>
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

// The stored fields of a patient that an edit can change. The search name
// follows the names and phoneNormalized the phone.
enum class PatientField : unsigned {
    firstName = 1U << 0,
    lastName = 1U << 1,
    nameAr = 1U << 2,
    phone = 1U << 3,
    email = 1U << 4,
    animalName = 1U << 5,
    animalType = 1U << 6,
};
Q_DECLARE_FLAGS(PatientFields, PatientField)
Q_DECLARE_OPERATORS_FOR_FLAGS(PatientFields)

// The editable fields in which the two records differ, compared as held.
PatientFields differingPatientFields(const Patient& a, const Patient& b);

// One edit of a stored patient: the patient as the form started from (as
// read), the record the form built, and the fields the user changed.
struct PatientEdit {
    Patient baseline{};
    Patient edited{};
    PatientFields fields{};
};

// An edit refused because a field it changes was changed elsewhere since the
// form read it. Carries the patient as stored now and the fields in conflict,
// so the form can take in the other changes.
class PatientChangedElsewhere : public StateError {
public:
    PatientChangedElsewhere(Patient stored, PatientFields fields)
        : StateError(defaultMessage()), m_stored(std::move(stored)), m_fields(fields)
    {
    }
    [[nodiscard]] const Patient& stored() const { return m_stored; }
    [[nodiscard]] PatientFields fields() const { return m_fields; }
    static QString defaultMessage()
    {
        return QStringLiteral("This patient was changed on another computer. Review the changes and save again.");
    }

private:
    Patient m_stored;
    PatientFields m_fields;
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

    // Every read and write checks that the acting member may use the clinic
    // (an active account and profile assigned to it, an active membership,
    // an active clinic) and fails "permission-denied" otherwise: a write in
    // its transaction, a stream for as long as it runs (it then ends with
    // that error event).

    // The patient, or none when the document does not exist.
    [[nodiscard]] QCoro::Task<std::optional<Patient>> getPatient(QString id) const;
    // The patient at every change of its document; none while it does not
    // exist.
    [[nodiscard]] platform::Stream<std::optional<Patient>> watchPatient(QString id) const;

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

    // Writes the edit's fields (with the search name when a name changes, the
    // normalized phone with the phone) and fresh stamps in one transaction,
    // and completes with the patient as stored then (its stamps those read).
    // A field that the edit changes and that is stored now with another value
    // than the baseline's was changed elsewhere: PatientChangedElsewhere, and
    // nothing is written. Fields the edit does not change are never written,
    // so another desk's change of them stays; the active flag is never part
    // of an edit (deactivatePatient and reactivatePatient own it). Fails
    // "not-found" for a missing patient; an edit of no field writes nothing.
    [[nodiscard]] QCoro::Task<Patient> updatePatient(PatientEdit edit) const;

    [[nodiscard]] QCoro::Task<void> deactivatePatient(QString id) const;
    [[nodiscard]] QCoro::Task<void> reactivatePatient(QString id) const;

    [[nodiscard]] QCoro::Task<VeterinarySettings> veterinarySettings() const;

    // Adds the label to the clinic's stored animal types in one transaction.
    // Only an active owner or admin may; a veterinary clinic only; at most 50
    // stored entries; a type that already exists is not added again.
    [[nodiscard]] QCoro::Task<void> addAnimalType(QString label) const;

    static constexpr qsizetype maxStoredAnimalTypes = 50;

private:
    // Refuses blank ids, at once.
    void checkIds() const;
    // Refuses ids holding "/", before an operation builds a path from them:
    // both are segments of paths (the clinic's patients, the membership the
    // access checks read), which a "/" would make name other documents.
    void checkPathIds() const;
    [[nodiscard]] platform::Stream<platform::QuerySnapshot> patientsQuery(bool activeOnly) const;
    [[nodiscard]] QCoro::Task<void> validateAnimal(Patient patient) const;
    [[nodiscard]] QCoro::Task<void> setActive(QString id, bool active) const;

    QString m_clinicId;
    QString m_actorUid;
    platform::Firestore m_firestore;
};
