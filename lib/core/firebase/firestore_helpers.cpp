/*
 * Turns loosely typed stored values into dates, integers and trimmed texts, each giving none or a
 * fallback instead of failing. The date reader keeps every instant within the years 0001 to 9999
 * before it builds a date-time. The integer reader parses text with its own overflow-checked loop
 * rather than a library conversion.
 */
#include "core/firebase/firestore_helpers.h"

#include <cmath>
#include <limits>

using platform::DateTime;
using platform::Value;

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999999Z in microseconds.
constexpr qint64 kEarliestMicroseconds = -62135596800LL * 1000000LL;
constexpr qint64 kLatestMicroseconds = 253402300799LL * 1000000LL + 999999LL;

// Both bounds are inclusive, so the last microsecond of 9999 still counts as in range.
bool inDateRange(qint64 us)
{
    return us >= kEarliestMicroseconds && us <= kLatestMicroseconds;
}

// Parses a decimal or "0x" hexadecimal integer with an optional sign; the text
// is already trimmed.
std::optional<qint64> parseInteger(QStringView text)
{
    bool negative = false;
    // A lone sign leaves an empty text, which is refused below.
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    int base = 10;
    // This needs more than two characters, so "0x" alone stays decimal and fails on the "x", while
    // "0x1F" reads as 31.
    if (text.size() > 2 && text.front() == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (const QChar c : text) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // This keeps acc * base - digit at or above the minimum. Integer division truncates toward
        // zero, which rounds this negative bound up, as the test needs.
        if (acc < (kMin + digit) / base)
            return std::nullopt;
        acc = acc * base - digit;
    }
    if (negative)
        return acc;
    // The minimum has no positive counterpart: "9223372036854775808" accumulates to it and is
    // refused, while the same digits after "-" are accepted.
    if (acc == kMin)
        return std::nullopt;
    return -acc;
}

} // namespace

std::optional<DateTime> dateTimeFromFirestore(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Timestamp: {
        const platform::Timestamp ts = value.toTimestamp();
        // Compare seconds first: a stored timestamp far outside the range
        // would overflow the conversion to microseconds.
        if (ts.seconds < kEarliestMicroseconds / 1000000 - 1 || ts.seconds > kLatestMicroseconds / 1000000 + 1)
            return std::nullopt;
        const qint64 us = ts.toMicrosecondsSinceEpoch();
        if (!inDateRange(us))
            return std::nullopt;
        return DateTime::fromMicrosecondsSinceEpoch(us);
    }
    case Value::Type::Integer: {
        const qint64 ms = value.toInteger();
        // The bounds are the microsecond limits divided by 1000 and truncated, so 253402300799999
        // ms is the last accepted value.
        if (ms < kEarliestMicroseconds / 1000 || ms > kLatestMicroseconds / 1000)
            return std::nullopt;
        return DateTime::fromMillisecondsSinceEpoch(ms);
    }
    case Value::Type::String: {
        const std::optional<DateTime> parsed = DateTime::parseIso8601(value.toString());
        // A successful parse can still name an instant outside the supported years, so the range
        // is checked again.
        if (!parsed || !inDateRange(parsed->microsecondsSinceEpoch()))
            return std::nullopt;
        return parsed;
    }
    default:
        return std::nullopt;
    }
}

qint64 intValue(const Value& value, qint64 fallback)
{
    switch (value.type()) {
    case Value::Type::Integer:
        return value.toInteger();
    case Value::Type::Double: {
        // Truncation comes first, so 2.9 gives 2 and -2.9 gives -2.
        const double d = std::trunc(value.toDouble());
        // 2^63 is exactly representable; every double below it in magnitude
        // converts without overflow.
        constexpr double kLimit = 9223372036854775808.0;
        // NaN and the infinities fail isfinite. -2^63 itself passes, and +2^63 does not.
        if (!std::isfinite(d) || d >= kLimit || d < -kLimit)
            return fallback;
        return static_cast<qint64>(d);
    }
    case Value::Type::String:
        // Outer white space is dropped before parsing; inner spaces make the text unparsable.
        return parseInteger(QStringView(value.toString()).trimmed()).value_or(fallback);
    default:
        return fallback;
    }
}

std::optional<QString> nullableString(const Value& value)
{
    if (!value.isString())
        return std::nullopt;
    // A text of only white space ends up empty and reads as none.
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
