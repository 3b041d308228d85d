#pragma once

// A membership: the document clinics/{clinicId}/members/{uid}, written by the
// administration panel.

#include "core/firebase/firestore_helpers.h"
#include "platform/database/value.h"

#include <QString>

#include <array>

// Stored by name. Owners and admins have the extra rights (clinic settings,
// animal types); staff and doctors only the rights every member has.
enum class ClinicRole { owner, admin, staff, doctor };

inline constexpr std::array<EnumName<ClinicRole>, 4> kClinicRoleNames{{
    {ClinicRole::owner, "owner"},
    {ClinicRole::admin, "admin"},
    {ClinicRole::staff, "staff"},
    {ClinicRole::doctor, "doctor"},
}};

QString clinicRoleName(ClinicRole role);

struct ClinicMember {
    ClinicRole role = ClinicRole::staff;
    // A membership without a stored bool counts as inactive.
    bool active = false;

    // The document id is not kept.
    static ClinicMember fromFirestore(const QString& documentId, const platform::ValueMap& data);

    // An active owner or admin.
    [[nodiscard]] bool hasManagerRights() const
    {
        return active && (role == ClinicRole::owner || role == ClinicRole::admin);
    }

    friend bool operator==(const ClinicMember&, const ClinicMember&) = default;
};
