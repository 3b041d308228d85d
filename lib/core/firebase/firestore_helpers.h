#pragma once

// Readers of stored field values. Documents are written by several parties
// (the administration panel, the automation service, older versions of this
// application), so a reader never fails: an absent key, a null, a blank text
// or a value of another kind yields the field's default.

#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QString>

#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>

// The instant a stored value names, or none:
// - a timestamp: its instant as a date-time of the computer's zone;
// - an integer: that many milliseconds after 1970-01-01T00:00:00Z, local;
// - a text: an ISO 8601 date or date-time (with "Z" or an offset the instant
//   in UTC, without one a local wall time);
// - anything else (null, a double, a bool, a list, a map): none.
// Instants outside the years 0001 to 9999 read as none.
std::optional<platform::DateTime> dateTimeFromFirestore(const platform::Value& value);

// The integer a stored value names: an integer unchanged; a double truncated
// toward zero; a text spelling an integer (optional sign, surrounding white
// space ignored, "0x" for hexadecimal). Anything else, a text spelling no
// integer, a double that is not finite or beyond the 64-bit range: fallback.
qint64 intValue(const platform::Value& value, qint64 fallback = 0);

// A stored text with its surrounding white space removed; none when the value
// is not a text or nothing is left.
std::optional<QString> nullableString(const platform::Value& value);

// The first element of a sequence, or none when it is empty.
template <std::ranges::input_range Range>
auto firstOrNull(Range&& range) -> std::optional<std::remove_cvref_t<std::ranges::range_reference_t<Range>>>
{
    auto it = std::ranges::begin(range);
    if (it == std::ranges::end(range))
        return std::nullopt;
    return *it;
}

// One entry of an enumeration's names table: a value and the name it is
// stored by.
template <class E>
struct EnumName {
    E value;
    const char* name;
};

// The first value of `names` whose name equals nullableString(value) exactly
// (case matters), else fallback.
template <class E, std::ranges::input_range Names>
E enumValue(const platform::Value& value, const Names& names, E fallback)
{
    const std::optional<QString> text = nullableString(value);
    if (!text)
        return fallback;
    auto matches =
        names | std::views::filter([&](const EnumName<E>& entry) { return *text == QLatin1String(entry.name); });
    const auto match = firstOrNull(matches);
    return match ? match->value : fallback;
}

// The stored name of an enumeration value; empty for a value the table lacks.
template <class E, std::ranges::input_range Names>
QString enumName(E value, const Names& names)
{
    for (const EnumName<E>& entry : names) {
        if (entry.value == value)
            return QLatin1String(entry.name);
    }
    return {};
}
