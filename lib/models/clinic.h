#pragma once

// The clinic: the document clinics/{clinicId}. Its type, active flag and
// WhatsApp connection are managed in the administration panel; the settings
// page edits the rest.

#include "models/clinic_working_hours.h"
#include "platform/database/value.h"

#include <QString>

#include <optional>

struct Clinic {
    QString name = QStringLiteral("Clinic");
    std::optional<QString> nameAr;
    QString clinicType = QStringLiteral("general");
    QString communicationTone = QStringLiteral("warm");
    QString communicationLanguage = QStringLiteral("ar");
    // An IANA zone name; pages use "Asia/Amman" when none.
    std::optional<QString> timezone;
    std::optional<QString> googleReviewUrl;
    std::optional<QString> phone;
    std::optional<bool> whatsappUsesClinicPhone;
    std::optional<QString> whatsappNumber;
    std::optional<QString> whatsappNumberNormalized;
    // "HH:mm"; completion events use "16:00" when none.
    std::optional<QString> followUpTimeLocal;
    ClinicWorkingHours workingHours = ClinicWorkingHours::defaults();
    bool active = true;

    // Never fails on the clinic's own fields; throws TypeError when a
    // working-hours day holds an open or close that is not text.
    static Clinic fromFirestore(const platform::ValueMap& data);

    friend bool operator==(const Clinic&, const Clinic&) = default;
};
