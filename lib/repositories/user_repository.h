#pragma once

// Reads user profiles (users/{uid}). The uid is passed to the path unchecked.

#include "models/app_user.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <optional>

class UserRepository {
public:
    explicit UserRepository(platform::Firestore firestore);

    // The profile, or none when the document does not exist. Database
    // failures arrive through the task.
    [[nodiscard]] QCoro::Task<std::optional<AppUser>> getUser(QString uid) const;

private:
    [[nodiscard]] platform::TypedDocumentReference<AppUser> userRef(const QString& uid) const;

    platform::Firestore m_firestore;
};
