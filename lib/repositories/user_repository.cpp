#include "repositories/user_repository.h"

#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"

UserRepository::UserRepository(platform::Firestore firestore) : m_firestore(std::move(firestore)) { }

QCoro::Task<std::optional<AppUser>> UserRepository::getUser(QString uid) const
{
    // A "/" would name a document other than the user's profile.
    if (!isValidId(uid, {.required = false}))
        throw ArgumentError(QStringLiteral("A valid uid is required"));
    // Taken before the first suspension: the repository may be gone when the
    // read completes.
    const platform::TypedDocumentReference<AppUser> ref = userRef(uid);
    QCoro::Task<std::optional<AppUser>> read = ref.get();
    co_return co_await std::move(read);
}

platform::TypedDocumentReference<AppUser> UserRepository::userRef(const QString& uid) const
{
    return platform::TypedDocumentReference<AppUser>(
        m_firestore.doc(FirestorePaths::user(uid)),
        [](const platform::DocumentSnapshot& snapshot) {
            return AppUser::fromFirestore(snapshot.id(), snapshot.dataOrEmpty());
        },
        [](const AppUser& user) { return user.toFirestore(); });
}
