#include "repositories/clinic_repository.h"

#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"

namespace {

// The clinic id comes from the user's profile: a "/" in it (or in the uid)
// would make the access check read a document outside the clinic's own
// membership, so such ids are refused.
void requirePlainId(const QString& id, const char* message)
{
    if (!isValidId(id, {.required = false}))
        throw ArgumentError(QString::fromLatin1(message));
}

} // namespace

ClinicRepository::ClinicRepository(platform::Firestore firestore) : m_firestore(std::move(firestore)) { }

QCoro::Task<std::optional<Clinic>> ClinicRepository::getClinic(QString clinicId) const
{
    requirePlainId(clinicId, "A valid clinicId is required");
    const platform::DocumentReference ref = m_firestore.doc(FirestorePaths::clinic(clinicId));
    QCoro::Task<platform::DocumentSnapshot> read = ref.get();
    const platform::DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.data())
        co_return std::nullopt;
    co_return Clinic::fromFirestore(*snapshot.data());
}

QCoro::Task<std::optional<ClinicMember>> ClinicRepository::getMembership(QString clinicId, QString uid) const
{
    requirePlainId(clinicId, "A valid clinicId is required");
    requirePlainId(uid, "A valid uid is required");
    const platform::DocumentReference ref = m_firestore.doc(FirestorePaths::member(clinicId, uid));
    QCoro::Task<platform::DocumentSnapshot> read = ref.get();
    const platform::DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.data())
        co_return std::nullopt;
    co_return ClinicMember::fromFirestore(snapshot.id(), *snapshot.data());
}
