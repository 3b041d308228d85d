#include "auth/session_access.h"

SessionAccessDecision evaluateSessionAccess(const std::optional<AppUser>& user, const std::optional<Clinic>& clinic,
                                            const std::optional<ClinicMember>& member)
{
    if (!user)
        return SessionAccessDecision::profileMissing;
    if (!user->active)
        return SessionAccessDecision::userInactive;
    if (!user->assignedClinicId())
        return SessionAccessDecision::clinicNotAssigned;
    if (!member)
        return SessionAccessDecision::membershipMissing;
    if (!member->active)
        return SessionAccessDecision::membershipInactive;
    if (!clinic)
        return SessionAccessDecision::clinicMissing;
    if (clinic->active)
        return SessionAccessDecision::authorized;
    return SessionAccessDecision::clinicInactive;
}
