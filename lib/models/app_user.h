#pragma once

// The user profile: the document users/{uid}, written by the administration
// panel.

#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <optional>

struct AppUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> clinicId;
    std::optional<QString> defaultClinicId;
    bool active = true;
    std::optional<platform::DateTime> createdAt;
    std::optional<platform::DateTime> updatedAt;

    // A missing or blank "uid" gives the document id; a missing or non-bool
    // "active" counts as active.
    static AppUser fromFirestore(const QString& documentId, const platform::ValueMap& data);
    // "uid" and "active" always, the other keys only when set.
    [[nodiscard]] platform::ValueMap toFirestore() const;

    // The clinic the user works in: defaultClinicId when set, else clinicId.
    [[nodiscard]] std::optional<QString> assignedClinicId() const;

    friend bool operator==(const AppUser&, const AppUser&) = default;
};
