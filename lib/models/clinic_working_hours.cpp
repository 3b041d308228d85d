/*
 * Reads, writes, validates and queries the weekly hours. fromFirestore fills gaps with default
 * days but throws TypeError for non-text times. toFirestore and allows throw StateError on hours
 * that validate() would reject, so callers run validate() first. minutes() is the single "HH:mm"
 * parser, used by validate and, through requireMinutes, by allows. allows checks a visit against
 * its own day and against the previous day's hours that run past midnight.
 */
#include "models/clinic_working_hours.h"

#include "core/errors.h"

#include <QRegularExpression>

using platform::Value;
using platform::ValueMap;

namespace {

const QString kInvalidTimes = QStringLiteral("Opening and closing times must use HH:mm.");
// Every visit is checked as 60 minutes long; allows() takes no duration.
constexpr int kVisitMinutes = 60;
constexpr int kMinutesPerDay = 1440;

bool readFlag(const ValueMap& map, const QString& key)
{
    const Value value = map.value(key);
    return value.isBool() && value.toBool();
}

QString readTime(const ValueMap& map, const QString& key, const QString& fallback)
{
    // A null value gives the fallback. Any other non-text value throws, so a stored number such as
    // 930 fails instead of being read as a time.
    const Value value = map.value(key);
    if (value.isNull())
        return fallback;
    if (!value.isString())
        throw TypeError(QStringLiteral("Working hours \"%1\" must be a text in HH:mm").arg(key));
    return value.toString();
}

// Used only by allows. It turns an unparsable time into a StateError carrying the same message
// validate() returns.
int requireMinutes(const QString& text)
{
    const std::optional<int> value = ClinicWorkingHours::minutes(text);
    if (!value)
        throw StateError(kInvalidTimes);
    return *value;
}

} // namespace

ClinicDayHours ClinicDayHours::fromFirestore(const Value& raw)
{
    if (!raw.isMap())
        return defaultDay();
    const ValueMap& map = raw.toMap();
    ClinicDayHours day;
    day.enabled = readFlag(map, QStringLiteral("enabled"));
    day.allDay = readFlag(map, QStringLiteral("allDay"));
    day.open = readTime(map, QStringLiteral("open"), QStringLiteral("08:00"));
    day.close = readTime(map, QStringLiteral("close"), QStringLiteral("18:00"));
    return day;
}

ValueMap ClinicDayHours::toFirestore() const
{
    return ValueMap{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("allDay"), allDay},
        {QStringLiteral("open"), open},
        {QStringLiteral("close"), close},
    };
}

size_t qHash(const ClinicDayHours& day, size_t seed)
{
    return qHashMulti(seed, day.enabled, day.allDay, day.open, day.close);
}

ClinicWorkingHours ClinicWorkingHours::defaults()
{
    ClinicWorkingHours hours;
    // Keys 1 to 7 match QDate::dayOfWeek, where Monday is 1 and Sunday is 7.
    for (int weekday = 1; weekday <= 7; ++weekday)
        hours.days.insert(weekday, ClinicDayHours::defaultDay());
    return hours;
}

ClinicWorkingHours ClinicWorkingHours::fromFirestore(const Value& raw)
{
    if (!raw.isMap())
        return defaults();
    const ValueMap& map = raw.toMap();
    ClinicWorkingHours hours;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // Only the text keys "1" to "7" are looked up, so "01" or "8" in the stored map play no
        // part.
        const auto it = map.constFind(QString::number(weekday));
        hours.days.insert(weekday,
                          it == map.constEnd() ? ClinicDayHours::defaultDay() : ClinicDayHours::fromFirestore(*it));
    }
    return hours;
}

ValueMap ClinicWorkingHours::toFirestore() const
{
    ValueMap map;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const auto it = days.constFind(weekday);
        // Throws partway through the loop. The map is local, so no partial result is returned.
        if (it == days.constEnd())
            throw StateError(QStringLiteral("Configure all seven weekdays."));
        map.insert(QString::number(weekday), it->toFirestore());
    }
    return map;
}

std::optional<QString> ClinicWorkingHours::validate() const
{
    const QString allWeekdays = QStringLiteral("Configure all seven weekdays.");
    // The size check catches extra keys such as 0 or 8, which the loop below cannot see.
    if (days.size() != 7)
        return allWeekdays;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        if (!days.contains(weekday))
            return allWeekdays;
    }
    for (const ClinicDayHours& day : days) {
        // The times must parse on every day, even a disabled or all-day one, since toFirestore
        // stores them unchanged.
        if (!minutes(day.open) || !minutes(day.close))
            return kInvalidTimes;
        // Without this rule, allows would read equal times as a full overnight span: 08:00 to
        // 08:00 gives opening 480 and closing 480 + 1440 = 1920.
        if (day.enabled && !day.allDay && day.open == day.close)
            return QStringLiteral("Choose different times or enable 24 hours.");
    }
    return std::nullopt;
}

std::optional<int> ClinicWorkingHours::minutes(const QString& text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([01]\\d|2[0-3]):[0-5]\\d")));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // For example, "09:30" gives 9 * 60 + 30 = 570.
    return text.left(2).toInt() * 60 + text.mid(3, 2).toInt();
}

bool ClinicWorkingHours::allows(const platform::DateTime& start) const
{
    const QDate startDate = start.date();
    const int startOfDay = start.hour() * 60 + start.minute();
    // Offset -1 asks whether the previous day's hours reach past midnight into start. Offset 0
    // checks start's own day.
    for (const int offset : {-1, 0}) {
        const QDate date = startDate.addDays(offset);
        const auto it = days.constFind(date.dayOfWeek());
        // A weekday without an entry, or a disabled one, contributes nothing.
        if (it == days.constEnd() || !it->enabled)
            continue;
        const ClinicDayHours& day = *it;
        const int opening = day.allDay ? 0 : requireMinutes(day.open);
        int closing = day.allDay ? kMinutesPerDay : requireMinutes(day.close);
        if (!day.allDay && opening >= closing)
            closing += kMinutesPerDay;
        // Against the previous day, start is counted from that day's midnight. 01:00 becomes 60 +
        // 1440 = 1500, inside 22:00–02:00 (1320 to 1560), and the visit ends exactly at 1560, so
        // it is allowed.
        const int startMinute = startOfDay - offset * kMinutesPerDay;
        // The visit must end by closing. A 17:30 start against an 18:00 close gives 1050 + 60 =
        // 1110 > 1080, so it is rejected.
        if (startMinute >= opening && startMinute + kVisitMinutes <= closing)
            return true;
        // An all-day previous day never matches at offset -1, because startMinute is then at least
        // 1440 and closing is 1440. A visit crossing midnight from an all-day day, such as 23:30
        // (1410 + 60 > 1440), is accepted only here, when the next weekday is enabled and all-day
        // too.
        if (offset == 0 && day.allDay && startMinute + kVisitMinutes > kMinutesPerDay) {
            const auto next = days.constFind(date.addDays(1).dayOfWeek());
            if (next != days.constEnd() && next->enabled && next->allDay)
                return true;
        }
    }
    return false;
}

bool operator==(const ClinicWorkingHours& a, const ClinicWorkingHours& b)
{
    // Compares the same weekdays 1 to 7 that qHash below combines, so equal values hash equally.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const auto left = a.days.constFind(weekday);
        const auto right = b.days.constFind(weekday);
        const bool leftMissing = left == a.days.constEnd();
        const bool rightMissing = right == b.days.constEnd();
        if (leftMissing != rightMissing)
            return false;
        if (!leftMissing && !(*left == *right))
            return false;
    }
    return true;
}

size_t qHash(const ClinicWorkingHours& hours, size_t seed)
{
    QtPrivate::QHashCombine combine;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const auto it = hours.days.constFind(weekday);
        // A missing weekday feeds 0 into the chain, so each position still matches its weekday.
        seed = combine(seed, it == hours.days.constEnd() ? size_t(0) : qHash(*it));
    }
    return seed;
}
