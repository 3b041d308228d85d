#include "repositories/clinic_repository.h"

#include "core/firebase/firestore_paths.h"

ClinicRepository::ClinicRepository(platform::Firestore firestore) : m_firestore(std::move(firestore)) {}

QCoro::Task<std::optional<Clinic>> ClinicRepository::getClinic(QString clinicId) const
{
    const platform::DocumentReference ref = m_firestore.doc(FirestorePaths::clinic(clinicId));
    const platform::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.data())
        co_return std::nullopt;
    co_return Clinic::fromFirestore(*snapshot.data());
}

QCoro::Task<std::optional<ClinicMember>> ClinicRepository::getMembership(QString clinicId, QString uid) const
{
    const platform::DocumentReference ref = m_firestore.doc(FirestorePaths::member(clinicId, uid));
    const platform::DocumentSnapshot snapshot = co_await ref.get();
    if (!snapshot.data())
        co_return std::nullopt;
    co_return ClinicMember::fromFirestore(snapshot.id(), *snapshot.data());
}
