/*
 * Builds a Clinic from the clinic document's field map, reading each key on its own. An absent or
 * mistyped key leaves its member at the fallback written here or at the struct default. Type, tone
 * and language are checked against the ClinicCommunication tables. The working hours are read by
 * ClinicWorkingHours, the one step that can throw.
 */
#include "models/clinic.h"

#include "core/firebase/firestore_helpers.h"
#include "models/clinic_communication.h"

using platform::Value;
using platform::ValueMap;

Clinic Clinic::fromFirestore(const ValueMap& data)
{
    Clinic clinic;
    clinic.name = nullableString(data.value(QStringLiteral("name"))).value_or(QStringLiteral("Clinic"));
    clinic.nameAr = nullableString(data.value(QStringLiteral("nameAr")));
    clinic.clinicType = ClinicCommunication::typeOrDefault(data.value(QStringLiteral("clinicType")));
    clinic.communicationTone = ClinicCommunication::toneOrDefault(data.value(QStringLiteral("communicationTone")));
    clinic.communicationLanguage =
        ClinicCommunication::languageOrDefault(data.value(QStringLiteral("communicationLanguage")));
    clinic.timezone = nullableString(data.value(QStringLiteral("timezone")));
    clinic.googleReviewUrl = nullableString(data.value(QStringLiteral("googleReviewUrl")));
    clinic.phone = nullableString(data.value(QStringLiteral("phone")));
    // The flag is set only from a stored bool. Anything else leaves it none, so an unset flag
    // stays distinct from a stored false.
    const Value usesPhone = data.value(QStringLiteral("whatsappUsesClinicPhone"));
    if (usesPhone.isBool())
        clinic.whatsappUsesClinicPhone = usesPhone.toBool();
    clinic.whatsappNumber = nullableString(data.value(QStringLiteral("whatsappNumber")));
    clinic.whatsappNumberNormalized = nullableString(data.value(QStringLiteral("whatsappNumberNormalized")));
    clinic.followUpTimeLocal = nullableString(data.value(QStringLiteral("followUpTimeLocal")));
    clinic.workingHours = ClinicWorkingHours::fromFirestore(data.value(QStringLiteral("workingHours")));
    const Value active = data.value(QStringLiteral("active"));
    // A missing or non-bool active reads as true here, while a membership without a stored bool
    // reads as inactive.
    clinic.active = active.isBool() ? active.toBool() : true;
    return clinic;
}
