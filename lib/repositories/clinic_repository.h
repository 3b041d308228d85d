#pragma once

// Reads a clinic and a membership once. An id holding "/" would name a
// document outside the clinic's own, so it fails the read with ArgumentError
// ("A valid clinicId is required", "A valid uid is required").

#include "models/clinic.h"
#include "models/clinic_member.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <optional>

class ClinicRepository {
public:
    explicit ClinicRepository(platform::Firestore firestore);

    // clinics/{clinicId}, or none when the document does not exist. A
    // working-hours day of the wrong kind fails the read with TypeError.
    [[nodiscard]] QCoro::Task<std::optional<Clinic>> getClinic(QString clinicId) const;
    // clinics/{clinicId}/members/{uid}, or none when it does not exist.
    [[nodiscard]] QCoro::Task<std::optional<ClinicMember>> getMembership(QString clinicId, QString uid) const;

private:
    platform::Firestore m_firestore;
};
