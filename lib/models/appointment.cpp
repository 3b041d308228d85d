/*
 * Maps appointment documents to and from the Appointment struct, checks the fields a write needs,
 * rules which status changes are allowed, and derives display times for older documents that kept
 * date, time and duration apart. fromFirestore reads both the current fields and the legacy ones.
 * toFirestore runs validateForCreate first, so it throws ArgumentError instead of producing an
 * incomplete map. displayStartAt and displayEndAt prefer startAt and endAt and fall back to
 * legacyStart and the stored duration.
 */
#include "models/appointment.h"

#include "core/errors.h"

#include <QRegularExpression>

using platform::DateTime;
using platform::Value;
using platform::ValueMap;

namespace {

// Put into the map only when present.
template <class T>
void insertIfSet(ValueMap& map, const QString& key, const std::optional<T>& value)
{
    // An unset optional leaves the key out of the map entirely rather than writing a null.
    if (value)
        map.insert(key, Value(*value));
}

} // namespace

QString appointmentStatusName(AppointmentStatus status)
{
    return enumName(status, kAppointmentStatusNames);
}

Appointment Appointment::fromFirestore(const QString& id, const ValueMap& data)
{
    const auto field = [&data](const char* key) { return data.value(QLatin1String(key)); };
    Appointment a;
    a.id = id;
    a.patientId = nullableString(field("patientId"));
    a.providerId = nullableString(field("providerId"));
    a.serviceName = nullableString(field("serviceName"));
    // A document without serviceName takes its "title" as the service name; the same title is also
    // kept in legacyTitle below.
    if (!a.serviceName)
        a.serviceName = nullableString(field("title"));
    a.startAt = dateTimeFromFirestore(field("startAt"));
    a.endAt = dateTimeFromFirestore(field("endAt"));
    a.timezone = nullableString(field("timezone"));
    // scheduled is the fallback handed to enumValue for the status.
    a.status = enumValue(field("status"), kAppointmentStatusNames, AppointmentStatus::scheduled);
    a.completedAt = dateTimeFromFirestore(field("completedAt"));
    a.cancelledAt = dateTimeFromFirestore(field("cancelledAt"));
    a.cancellationReason = nullableString(field("cancellationReason"));
    a.source = nullableString(field("source"));
    a.createdAt = dateTimeFromFirestore(field("createdAt"));
    a.updatedAt = dateTimeFromFirestore(field("updatedAt"));
    a.createdBy = nullableString(field("createdBy"));
    a.updatedBy = nullableString(field("updatedBy"));
    a.schemaVersion = intValue(field("schemaVersion"), 1);
    a.legacyDate = dateTimeFromFirestore(field("date"));
    a.legacyTime = nullableString(field("time"));
    const Value duration = field("duration");
    // A null duration leaves legacyDurationMinutes unset, so displayEndAt gives no end for it.
    if (!duration.isNull())
        a.legacyDurationMinutes = intValue(duration, 0);
    a.legacyPatientName = nullableString(field("patient_name"));
    a.legacyTitle = nullableString(field("title"));
    a.legacyType = nullableString(field("type"));
    // Legacy documents also hold "physician" and "room"; nothing of them is kept.
    return a;
}

ValueMap Appointment::toFirestore() const
{
    // The check comes first so that the dereferences of patientId, startAt, endAt and timezone
    // below never meet an empty optional.
    validateForCreate();
    ValueMap map;
    map.insert(QStringLiteral("patientId"), *patientId);
    insertIfSet(map, QStringLiteral("providerId"), providerId);
    insertIfSet(map, QStringLiteral("serviceName"), serviceName);
    map.insert(QStringLiteral("startAt"), *startAt);
    map.insert(QStringLiteral("endAt"), *endAt);
    map.insert(QStringLiteral("timezone"), *timezone);
    map.insert(QStringLiteral("status"), appointmentStatusName(status));
    insertIfSet(map, QStringLiteral("completedAt"), completedAt);
    insertIfSet(map, QStringLiteral("cancelledAt"), cancelledAt);
    insertIfSet(map, QStringLiteral("cancellationReason"), cancellationReason);
    insertIfSet(map, QStringLiteral("source"), source);
    insertIfSet(map, QStringLiteral("createdAt"), createdAt);
    insertIfSet(map, QStringLiteral("updatedAt"), updatedAt);
    insertIfSet(map, QStringLiteral("createdBy"), createdBy);
    insertIfSet(map, QStringLiteral("updatedBy"), updatedBy);
    // schemaVersion is always written, widened to long long for the Value.
    map.insert(QStringLiteral("schemaVersion"), Value(static_cast<long long>(schemaVersion)));
    return map;
}

void Appointment::validateForCreate() const
{
    const QString required = QStringLiteral("is required");
    if (!patientId || patientId->trimmed().isEmpty())
        throw ArgumentError(required, QStringLiteral("patientId"), patientId);
    if (!startAt || !endAt)
        throw ArgumentError(QStringLiteral("startAt and endAt are required"));
    if (!endAt->isAfter(*startAt))
        throw ArgumentError(QStringLiteral("endAt must be after startAt"));
    if (!timezone || timezone->trimmed().isEmpty())
        throw ArgumentError(required, QStringLiteral("timezone"), timezone);
    // completedAt and the completed status must go together; the check runs in both directions.
    if (status == AppointmentStatus::completed && !completedAt)
        throw ArgumentError(QStringLiteral("completedAt is required for completed appointments"));
    if (completedAt && status != AppointmentStatus::completed)
        throw ArgumentError(QStringLiteral("completedAt is only valid for completed appointments"));
}

bool Appointment::canTransition(AppointmentStatus from, AppointmentStatus to)
{
    // Keeping the same status is always allowed, even for final statuses, so re-saving a completed
    // appointment passes.
    if (from == to)
        return true;
    using S = AppointmentStatus;
    // Example: scheduled may go straight to completed but not to inProgress; inProgress is
    // reachable only from confirmed.
    switch (from) {
    case S::scheduled:
        return to == S::confirmed || to == S::completed || to == S::cancelled || to == S::noShow;
    case S::confirmed:
        return to == S::inProgress || to == S::completed || to == S::cancelled || to == S::noShow;
    case S::inProgress:
        return to == S::completed || to == S::cancelled || to == S::noShow;
    case S::completed:
    // completed, cancelled and noShow are final: no other status follows them.
    case S::cancelled:
    case S::noShow:
        return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

std::optional<DateTime> Appointment::displayStartAt() const
{
    if (startAt)
        return startAt;
    return legacyStart(legacyDate, legacyTime);
}

std::optional<DateTime> Appointment::displayEndAt() const
{
    if (endAt)
        return endAt;
    const std::optional<DateTime> start = displayStartAt();
    // A stored duration of 0 is still a value, so it gives an end equal to the start.
    if (!start || !legacyDurationMinutes)
        return std::nullopt;
    // A stored duration beyond any real visit (about 190 years) would
    // overflow the instant; such an end is unknown.
    constexpr qint64 kLongestMinutes = 100'000'000;
    // Example: a legacy start of 9:00 with 90 minutes ends at 10:30; a negative duration within
    // the bound gives an earlier end.
    if (*legacyDurationMinutes > kLongestMinutes || *legacyDurationMinutes < -kLongestMinutes)
        return std::nullopt;
    return start->add(std::chrono::minutes(*legacyDurationMinutes));
}

std::optional<DateTime> Appointment::legacyStart(const std::optional<DateTime>& date,
                                                 const std::optional<QString>& time)
{
    if (!date)
        return std::nullopt;
    // Without a time the date itself is the start; a time that fails any check below also falls
    // back to the bare date.
    if (!time)
        return date;
    // Accepts forms such as "9:05", " 14:30 " and "7:15 pm": one or two hour digits, exactly two
    // minute digits, an optional AM or PM in any case.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*(\\d{1,2}):(\\d{2})(?:\\s*([AaPp][Mm]))?\\s*")));
    const QRegularExpressionMatch match = pattern.match(*time);
    if (!match.hasMatch())
        return date;
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59)
        return date;
    const QString meridiem = match.captured(3);
    if (!meridiem.isEmpty()) {
        // With AM or PM the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12, and 7 PM gives
        // 19.
        if (hour < 1 || hour > 12)
            return date;
        if (hour == 12)
            hour = 0;
        if (meridiem.toUpper() == QLatin1String("PM"))
            hour += 12;
    }
    // The time is set on the date's local calendar day, so the start is built in local time.
    const DateTime local = date->toLocal();
    return DateTime::local(local.year(), local.month(), local.day(), hour, minute);
}
