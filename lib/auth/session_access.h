#pragma once

// Whether a signed-in user may enter the assigned clinic, from the profile,
// the membership in that clinic and the clinic itself. Never stored.

#include "models/app_user.h"
#include "models/clinic.h"
#include "models/clinic_member.h"

#include <optional>

enum class SessionAccessDecision {
    authorized,
    profileMissing,
    userInactive,
    clinicNotAssigned,
    clinicMissing,
    clinicInactive,
    membershipMissing,
    membershipInactive,
};

// The first rule that holds decides: no profile; inactive profile; no clinic
// assigned (neither defaultClinicId nor clinicId); no membership; inactive
// membership; no clinic; then authorized for an active clinic, else
// clinicInactive.
SessionAccessDecision evaluateSessionAccess(const std::optional<AppUser>& user, const std::optional<Clinic>& clinic,
                                            const std::optional<ClinicMember>& member);
