/*
 * Table-driven tests pin down how the Firestore value readers convert a loosely typed platform
 * Value. The readers cover integers from numbers and integer texts, trimmed non-blank strings,
 * dates from milliseconds, Timestamps and ISO texts, enum members from their names, and the first
 * element of a container. Each table row pairs an input with its expected output and a label, and
 * the label is streamed into the failure message so a failing row names itself. Most rows check
 * refused input, which yields the caller's fallback or an empty optional without throwing.
 */
#include "core/firebase/firestore_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using platform::DateTime;
using platform::Timestamp;
using platform::TimeZone;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// darkBlue has an inner capital, so the case-sensitive matching below can be checked against
// "darkblue".
enum class Colour { red, green, darkBlue };

// Name table handed to enumValue and enumName; it pairs each member with the exact text expected
// in a stored document.
constexpr std::array<EnumName<Colour>, 3> kColourNames{{
    {Colour::red, "red"},
    {Colour::green, "green"},
    {Colour::darkBlue, "darkBlue"},
}};

// One row of the intValue table: name labels a failure, value is the input, and expected is the
// result with the fallback already substituted for refused input.
struct IntCase {
    const char* name;
    Value value;
    qint64 expected;
};

} // namespace

TEST(IntValue, ReadsNumbersAndIntegerTexts)
{
    // An unusual fallback, so a refused input can't be mistaken for a parsed 0 or a truncated
    // number.
    constexpr qint64 fb = -7;
    // Doubles are truncated toward zero (-2.9 gives -2). Texts are trimmed and may carry a sign
    // and a 0x prefix. The whole qint64 range is read, but 9223372036854775808, one past the
    // maximum, must give fb rather than wrap. Fractional, malformed, non-finite or too-large input
    // gives fb, and so do bools, lists, maps and Timestamps.
    const IntCase cases[] = {
        {"integer", Value(42), 42},
        {"negative integer", Value(-3), -3},
        {"double truncated", Value(2.9), 2},
        {"negative double truncated toward zero", Value(-2.9), -2},
        {"whole double", Value(3.0), 3},
        {"text", Value("12"), 12},
        {"text with blanks", Value("  12 \t"), 12},
        {"signed text", Value("+5"), 5},
        {"negative text", Value("-5"), -5},
        {"hex text", Value("0x1F"), 31},
        {"negative hex text", Value("-0x10"), -16},
        {"largest", Value("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {"smallest", Value("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {"fractional text", Value("12.5"), fb},
        {"beyond 64 bits", Value("9223372036854775808"), fb},
        {"empty text", Value(""), fb},
        {"bare sign", Value("-"), fb},
        {"bare hex prefix", Value("0x"), fb},
        {"inner blank", Value("1 2"), fb},
        {"words", Value("twelve"), fb},
        {"bool", Value(true), fb},
        {"null", Value(), fb},
        {"nan", Value(std::nan("")), fb},
        {"infinity", Value(std::numeric_limits<double>::infinity()), fb},
        {"huge double", Value(1e300), fb},
        {"list", Value(ValueList{Value(1)}), fb},
        {"map", Value(ValueMap{{"a", Value(1)}}), fb},
        {"timestamp", Value(Timestamp{5, 0}), fb},
    };
    for (const auto& c : cases)
        EXPECT_EQ(intValue(c.value, fb), c.expected) << c.name;
    // Without a second argument the fallback is 0, shown here with text that cannot parse.
    EXPECT_EQ(intValue(Value("x")), 0) << "default fallback";
}

TEST(NullableString, TrimsTextsAndRefusesEverythingElse)
{
    struct Case {
        const char* name;
        Value value;
        // nullopt marks a refused value: only text that is non-blank after trimming gives a
        // string, and numbers or bools are never turned into text.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"plain", Value("abc"), QStringLiteral("abc")},
        {"surrounding blanks", Value("  a b \n"), QStringLiteral("a b")},
        {"blank", Value("   "), std::nullopt},
        {"empty", Value(""), std::nullopt},
        {"null", Value(), std::nullopt},
        {"number", Value(12), std::nullopt},
        {"bool", Value(true), std::nullopt},
        {"list", Value(ValueList{Value("a")}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nullableString(c.value), c.expected) << c.name;
}

TEST(DateTimeFromFirestore, ReadsTimestampsMillisecondsAndIsoTexts)
{
    // A plain integer is read as milliseconds since the epoch, so 0 is the epoch itself, placed in
    // the local zone.
    const auto zero = dateTimeFromFirestore(Value(0));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, DateTime::fromMicrosecondsSinceEpoch(0, TimeZone::local()));
    EXPECT_TRUE(zero->zone().isLocal());

    // 1710403200123 ms times 1000 is 1710403200123000 µs, so the millisecond part survives the
    // conversion.
    const auto ms = dateTimeFromFirestore(Value(1710403200123LL));
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(ms->microsecondsSinceEpoch(), 1710403200123000LL);

    // Microsecond precision survives; nanoseconds below are dropped.
    const auto ts = dateTimeFromFirestore(Value(Timestamp{1710403200, 123456789}));
    ASSERT_TRUE(ts.has_value());
    EXPECT_EQ(ts->microsecondsSinceEpoch(), 1710403200123456LL);
    // Like integers, Timestamps come back in the local zone.
    EXPECT_TRUE(ts->zone().isLocal());

    // A trailing Z keeps the result in UTC instead of converting it to local time.
    const auto utc = dateTimeFromFirestore(Value("2025-03-14T06:00:00Z"));
    ASSERT_TRUE(utc.has_value());
    EXPECT_TRUE(utc->isUtc());
    EXPECT_EQ(*utc, DateTime::utc(2025, 3, 14, 6));

    // The offset is applied: 09:00 at +03:00 is 06:00 UTC. Only the instant is compared here, not
    // the zone.
    const auto offset = dateTimeFromFirestore(Value("2025-03-14T09:00:00+03:00"));
    ASSERT_TRUE(offset.has_value());
    EXPECT_TRUE(offset->isAtSameMomentAs(DateTime::utc(2025, 3, 14, 6)));

    // A date with no time part is read as local midnight of that day.
    const auto localDate = dateTimeFromFirestore(Value("2025-03-14"));
    ASSERT_TRUE(localDate.has_value());
    EXPECT_TRUE(localDate->isAtSameMomentAs(DateTime::local(2025, 3, 14)));
    EXPECT_EQ(localDate->hour(), 0);
}

TEST(DateTimeFromFirestore, GivesNoneForOtherValues)
{
    // Doubles are refused even when whole (1000.0), unlike in intValue. Integers and Timestamps
    // too far from the epoch to form a date give none.
    const std::pair<const char*, Value> cases[] = {
        {"null", Value()},
        {"bool", Value(true)},
        {"double", Value(1.5)},
        {"whole double", Value(1000.0)},
        {"no date", Value("tomorrow")},
        {"empty text", Value("")},
        {"list", Value(ValueList{Value(1)})},
        {"map", Value(ValueMap{})},
        {"integer beyond the range", Value(std::numeric_limits<qint64>::max())},
        {"integer before the range", Value(std::numeric_limits<qint64>::min())},
        {"timestamp beyond the range", Value(Timestamp{std::numeric_limits<qint64>::max() / 2, 0})},
    };
    for (const auto& [name, value] : cases)
        EXPECT_FALSE(dateTimeFromFirestore(value).has_value()) << name;
}

TEST(EnumValue, MatchesTrimmedNamesExactly)
{
    // Matching trims surrounding blanks but is case-sensitive. Anything unmatched or not text, the
    // number 1 included, gives the default red.
    const std::pair<Value, Colour> cases[] = {
        {Value("green"), Colour::green}, {Value(" darkBlue "), Colour::darkBlue},
        {Value("Green"), Colour::red},   {Value("darkblue"), Colour::red},
        {Value(""), Colour::red},        {Value(), Colour::red},
        {Value(1), Colour::red},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(enumValue(value, kColourNames, Colour::red), expected) << value.debugString().toStdString();
    // enumName maps a member back to its table text.
    EXPECT_EQ(enumName(Colour::darkBlue, kColourNames), QStringLiteral("darkBlue"));
}

TEST(FirstOrNull, GivesTheFirstElementOrNone)
{
    // firstOrNull gives an empty optional for an empty container and otherwise the first element;
    // it works for std::vector and QList alike.
    EXPECT_EQ(firstOrNull(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(firstOrNull(std::vector<int>{4, 5}), 4);
    const QList<QString> names{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(firstOrNull(names), QStringLiteral("a"));
}
