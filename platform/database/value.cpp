/*
 * Converts timestamps between microseconds and seconds plus nanoseconds, formats them as UTC ISO
 * 8601 text through a days-to-civil-date step, and gives the value model its kind-checked
 * accessors, strict equality, cross-kind ordering and debug text. Each accessor reads the variant
 * with get_if and falls back to a default, so operator== and debugString call them only after
 * type() has fixed the kind, and the ordering is taken from the index-key bytes rather than
 * written out per kind.
 */
#include "platform/database/value.h"

#include "platform/database/document_codec.h"

#include <chrono>
#include <cmath>

namespace platform {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;

// Days since 1970-01-01 to a proleptic Gregorian civil date.
void civilFromDays(qint64 days, qint64& year, int& month, int& day)
{
    // Years here run from March, which puts any leap day last. The month mapping below turns the
    // March-based month back into 1..12, and January and February are counted into the next
    // calendar year. Worked: days 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
    // mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds toward negative infinity, where C++ division truncates toward zero. For example,
// floorDiv(-1, 1000000) is -1, not 0, so an instant just before the epoch falls in second -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

Timestamp Timestamp::fromMicrosecondsSinceEpoch(qint64 us)
{
    const qint64 seconds = floorDiv(us, kMicrosPerSecond);
    // After the floor division this is always 0..999999. For -1 µs the seconds are -1 and micros
    // is 999999, so nanoseconds is 999999000 and stays within the documented range.
    const qint64 micros = us - seconds * kMicrosPerSecond;
    return Timestamp{seconds, static_cast<qint32>(micros * 1000)};
}

Timestamp Timestamp::now()
{
    return fromMicrosecondsSinceEpoch(db_detail::currentMicroseconds());
}

qint64 Timestamp::toMicrosecondsSinceEpoch() const
{
    // Nanoseconds in range are non-negative, so the division truncates downward, and a value built
    // from microseconds converts back unchanged.
    return seconds * kMicrosPerSecond + nanoseconds / 1000;
}

QString Timestamp::toIso8601() const
{
    // Floor division keeps secondOfDay in 0..86399 for instants before the epoch too.
    const qint64 days = floorDiv(seconds, 86400);
    const qint64 secondOfDay = seconds - days * 86400;
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>((secondOfDay / 60) % 60);
    const int second = static_cast<int>(secondOfDay % 60);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(nanoseconds / 1000, 6, 10, QLatin1Char('0'));
}

Value Value::serverTimestamp()
{
    Value v;
    v.m_data = ServerTimestampTag{};
    return v;
}

Value Value::deleteField()
{
    Value v;
    v.m_data = DeleteTag{};
    return v;
}

bool Value::toBool() const
{
    const auto* b = std::get_if<bool>(&m_data);
    return b ? *b : false;
}

qint64 Value::toInteger() const
{
    const auto* i = std::get_if<qint64>(&m_data);
    return i ? *i : 0;
}

double Value::toDouble() const
{
    if (const auto* d = std::get_if<double>(&m_data))
        return *d;
    if (const auto* i = std::get_if<qint64>(&m_data))
        return static_cast<double>(*i);
    return 0.0;
}

QString Value::toString() const
{
    const auto* s = std::get_if<QString>(&m_data);
    return s ? *s : QString();
}

Timestamp Value::toTimestamp() const
{
    const auto* t = std::get_if<Timestamp>(&m_data);
    return t ? *t : Timestamp{};
}

const ValueList& Value::toList() const
{
    static const ValueList empty;
    // A null pointer or another kind yields the static empty list, so the returned reference never
    // dangles.
    const auto* l = std::get_if<std::shared_ptr<const ValueList>>(&m_data);
    return (l && *l) ? **l : empty;
}

const ValueMap& Value::toMap() const
{
    static const ValueMap empty;
    const auto* m = std::get_if<std::shared_ptr<const ValueMap>>(&m_data);
    return (m && *m) ? **m : empty;
}

bool operator==(const Value& a, const Value& b)
{
    // Kinds must match first, which makes integer 3 differ from double 3.0. The sentinels and null
    // are equal by kind alone.
    const Value::Type type = a.type();
    if (type != b.type())
        return false;
    switch (type) {
    case Value::Type::Null:
    case Value::Type::ServerTimestamp:
    case Value::Type::Delete:
        return true;
    case Value::Type::Bool:
        return a.toBool() == b.toBool();
    case Value::Type::Integer:
        return a.toInteger() == b.toInteger();
    case Value::Type::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // Plain == would make NaN unequal to itself, so a rewrite of a NaN field would never look
        // unchanged.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Type::String:
        return a.toString() == b.toString();
    case Value::Type::Timestamp:
        return a.toTimestamp() == b.toTimestamp();
    case Value::Type::List:
        // QList and QMap equality compare elements with this operator, so nested values keep the
        // same strict rules.
        return a.toList() == b.toList();
    case Value::Type::Map:
        return a.toMap() == b.toMap();
    }
    return false;
}

int Value::compare(const Value& a, const Value& b)
{
    // The index keys are built to sort in exactly this order, so comparing
    // them keeps queries and this function in agreement by construction.
    const QByteArray ka = db_detail::indexKey(a);
    const QByteArray kb = db_detail::indexKey(b);
    const int c = ka.compare(kb);
    // The byte comparison is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString Value::debugString() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer:
        return QString::number(toInteger());
    case Type::Double: {
        const double d = toDouble();
        // Seventeen significant digits are enough to read the same double back.
        QString text = QString::number(d, 'g', 17);
        // The ".0" tells a whole double apart from an integer: 3.0 prints "3.0", while 3 prints
        // "3". NaN and infinities are left as they are.
        if (std::isfinite(d) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    case Type::String: {
        QString text = toString();
        // Backslashes are doubled before quotes are escaped, so the backslashes added for the
        // quotes are not doubled again.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case Type::Timestamp:
        return QStringLiteral("Timestamp(%1)").arg(toTimestamp().toIso8601());
    case Type::List: {
        QStringList parts;
        for (const Value& v : toList())
            parts << v.debugString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        const ValueMap& map = toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + it.value().debugString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::ServerTimestamp:
        return QStringLiteral("<server timestamp>");
    case Type::Delete:
        return QStringLiteral("<delete field>");
    }
    return {};
}

} // namespace platform
