/*
 * Reads a membership document: the role through the shared role name table with staff as fallback,
 * and active only for a stored bool true.
 */
#include "models/clinic_member.h"

QString clinicRoleName(ClinicRole role)
{
    return enumName(role, kClinicRoleNames);
}

ClinicMember ClinicMember::fromFirestore(const QString& documentId, const platform::ValueMap& data)
{
    Q_UNUSED(documentId);
    ClinicMember member;
    member.role = enumValue(data.value(QStringLiteral("role")), kClinicRoleNames, ClinicRole::staff);
    const platform::Value active = data.value(QStringLiteral("active"));
    member.active = active.isBool() && active.toBool();
    return member;
}
