/*
 * Converts the user profile between a store document's field map and the AppUser struct, and picks
 * the clinic the user works in. fromFirestore reads each optional field through nullableString and
 * dateTimeFromFirestore; toFirestore writes the same keys back, so a profile read and then written
 * keeps the same field names.
 */
#include "models/app_user.h"

#include "core/firebase/firestore_helpers.h"

using platform::Value;
using platform::ValueMap;

AppUser AppUser::fromFirestore(const QString& documentId, const ValueMap& data)
{
    AppUser user;
    // The document id fills in uid only when the field yields no string, so a profile written by
    // toFirestore reads back with its own uid.
    user.uid = nullableString(data.value(QStringLiteral("uid"))).value_or(documentId);
    user.email = nullableString(data.value(QStringLiteral("email")));
    user.displayName = nullableString(data.value(QStringLiteral("displayName")));
    user.clinicId = nullableString(data.value(QStringLiteral("clinicId")));
    user.defaultClinicId = nullableString(data.value(QStringLiteral("defaultClinicId")));
    const Value active = data.value(QStringLiteral("active"));
    user.active = active.isBool() ? active.toBool() : true;
    user.createdAt = dateTimeFromFirestore(data.value(QStringLiteral("createdAt")));
    user.updatedAt = dateTimeFromFirestore(data.value(QStringLiteral("updatedAt")));
    return user;
}

ValueMap AppUser::toFirestore() const
{
    ValueMap map;
    map.insert(QStringLiteral("uid"), uid);
    if (email)
        map.insert(QStringLiteral("email"), *email);
    if (displayName)
        map.insert(QStringLiteral("displayName"), *displayName);
    if (clinicId)
        map.insert(QStringLiteral("clinicId"), *clinicId);
    if (defaultClinicId)
        map.insert(QStringLiteral("defaultClinicId"), *defaultClinicId);
    // Written even when true, so a stored non-bool "active" that was read as active becomes a
    // plain boolean true after one read and write.
    map.insert(QStringLiteral("active"), active);
    if (createdAt)
        map.insert(QStringLiteral("createdAt"), *createdAt);
    if (updatedAt)
        map.insert(QStringLiteral("updatedAt"), *updatedAt);
    return map;
}

std::optional<QString> AppUser::assignedClinicId() const
{
    // Example: defaultClinicId "b" with clinicId "a" gives "b"; with defaultClinicId unset it
    // gives "a", and with both unset it gives no value.
    return defaultClinicId ? defaultClinicId : clinicId;
}
