#pragma once

// Reads user profiles (users/{uid}). A uid holding "/" is refused, since it
// would name another document.

#include "models/app_user.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <optional>

class UserRepository {
public:
    explicit UserRepository(platform::Firestore firestore);

    // The profile, or none when the document does not exist. Database
    // failures, and ArgumentError "A valid uid is required" for a uid holding
    // "/", arrive through the task.
    [[nodiscard]] QCoro::Task<std::optional<AppUser>> getUser(QString uid) const;

private:
    [[nodiscard]] platform::TypedDocumentReference<AppUser> userRef(const QString& uid) const;

    platform::Firestore m_firestore;
};
