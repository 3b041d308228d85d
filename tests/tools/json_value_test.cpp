/*
 * Checks the JSON reader and writer the admin tool uses. Integers and doubles must keep their kind
 * through a round trip, and one-key "$" maps must become timestamps, sentinels or special doubles.
 * Timestamp text with offsets and fractions must resolve to seconds and nanoseconds. Malformed
 * text must throw JsonParseError, and nesting must stop at the store's document depth.
 */
#include "json_value.h"

#include <gtest/gtest.h>

#include <cmath>

using olvex_admin::JsonParseError;
using olvex_admin::parseJson;
using olvex_admin::parseTimestamp;
using olvex_admin::toJson;
using platform::Timestamp;
using platform::Value;

namespace {

// A number counts as an integer only when its text has neither a fraction nor an exponent, so
// "3.0" and "1e3" read as doubles. 9007199254740993 is past what a double holds exactly, so it
// must stay an integer to come back unchanged. The smallest qint64 must parse without overflow.
TEST(JsonValue, IntegersDoublesAndTimestampsKeepTheirKind)
{
    const Value doc = parseJson(QStringLiteral(
        R"( {"i": 3, "d": 3.0, "e": 1e3, "neg": -0.5, "big": 9007199254740993, "min": -9223372036854775808,
             "s": "a\"b\\\n\u00e9\ud83d\ude00", "n": null, "t": true, "l": [1, 2.5, "x"],
             "ts": {"$timestamp": "2025-03-14T06:00:00.123456Z"}} )"));
    ASSERT_TRUE(doc.isMap());
    const auto& m = doc.toMap();
    EXPECT_TRUE(m.value("i").isInteger());
    EXPECT_EQ(m.value("i").toInteger(), 3);
    EXPECT_TRUE(m.value("d").isDouble());
    EXPECT_TRUE(m.value("e").isDouble());
    EXPECT_EQ(m.value("big").toInteger(), 9007199254740993LL);
    EXPECT_EQ(m.value("min").toInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(m.value("s").toString(), QStringLiteral("a\"b\\\n\u00e9") + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(m.value("ts"), Value(Timestamp{1741932000, 123456000}));

    EXPECT_EQ(toJson(doc), QStringLiteral(R"({"big":9007199254740993,"d":3.0,"e":1000.0,"i":3,"l":[1,2.5,"x"],)"
                                          R"("min":-9223372036854775808,"n":null,"neg":-0.5,"s":"a\"b\\\né)") +
                               QString::fromUtf8("\xF0\x9F\x98\x80") +
                               QStringLiteral(R"(","t":true,"ts":{"$timestamp":"2025-03-14T06:00:00.123456Z"}})"));
    // What the writer prints reads back as the same value.
    EXPECT_EQ(parseJson(toJson(doc)), doc);
}

TEST(JsonValue, SentinelsAndSpecialDoubles)
{
    // A map whose only key is a "$" marker with the expected value reads as the special value, not
    // as a map.
    EXPECT_EQ(parseJson(QStringLiteral(R"({"$serverTimestamp": true})")), Value::serverTimestamp());
    EXPECT_EQ(parseJson(QStringLiteral(R"({"$delete": true})")), Value::deleteField());
    EXPECT_TRUE(std::isnan(parseJson(QStringLiteral(R"({"$double": "NaN"})")).toDouble()));
    EXPECT_EQ(toJson(parseJson(QStringLiteral(R"({"$double": "-Infinity"})"))),
              QStringLiteral(R"({"$double":"-Infinity"})"));
    // A map that merely has other keys beside a "$" key stays a map.
    EXPECT_TRUE(parseJson(QStringLiteral(R"({"$timestamp": "x", "other": 1})")).isMap());
    // Negative zero keeps its sign, and magnitudes too large for plain notation are written with
    // an exponent.
    EXPECT_EQ(toJson(Value(-0.0)), QStringLiteral("-0.0"));
    EXPECT_EQ(toJson(Value(1e300)), QStringLiteral("1e+300"));
}

TEST(JsonValue, TimestampsWithOffsetsAndFractions)
{
    struct Case {
        const char* text;
        Timestamp expected;
    };
    // Each offset is subtracted to reach UTC, so 09:00+03:00 and 01:30-04:30 both land on 06:00Z,
    // and ".5" becomes 500000000 nanoseconds. Just before the epoch the seconds floor to -1 while
    // the nanoseconds stay positive.
    const Case cases[] = {
        {"2025-03-14T06:00:00Z", {1741932000, 0}},
        {"2025-03-14T09:00:00+03:00", {1741932000, 0}},
        {"2025-03-14T01:30:00.5-04:30", {1741932000, 500000000}},
        {"1969-12-31T23:59:59.999999999Z", {-1, 999999999}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTimestamp(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(JsonValue, MalformedTextIsRefused)
{
    // Each text must throw. The cases cover broken syntax, leading zeros, bare signs and dots,
    // lone surrogate escapes, a raw tab inside a string and duplicate keys. They also cover an
    // integer past qint64, a double that overflows to infinity, trailing text, and "$" maps whose
    // value, month, day or offset is wrong.
    const char* cases[] = {
        "",
        "   ",
        "{",
        "}",
        R"({"a":})",
        R"({"a" 1})",
        "[1,]",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "nul",
        "True",
        "1 2",
        R"("abc)",
        R"("\x")",
        R"("\u12")",
        R"("\ud800")",
        R"("\udc00x")",
        "\"tab\there\"",
        R"({"a":1,"a":2})",
        "99999999999999999999",
        "1e999",
        R"({'a':1})",
        "[1]]",
        R"({"$timestamp": 5})",
        R"({"$timestamp": "2025-13-01T00:00:00Z"})",
        R"({"$timestamp": "2025-03-14T06:00:00"})",
        R"({"$timestamp": "2025-02-30T06:00:00Z"})",
        R"({"$serverTimestamp": false})",
        R"({"$delete": 1})",
        R"({"$double": "nan"})",
    };
    for (const char* text : cases)
        EXPECT_THROW((void)parseJson(QString::fromUtf8(text)), JsonParseError) << text;
}

} // namespace

namespace {

// Builds a chain of maps the given number of levels deep; levels 2 gives {"a":{"a":1}}.
QString nestedJson(int levels)
{
    return QString(QStringLiteral("{\"a\":")).repeated(levels - 1) + QStringLiteral("{\"a\":1}") +
           QString(levels - 1, QLatin1Char('}'));
}

} // namespace

TEST(JsonValue, NestsAsDeepAsTheStoreKeepsAndNoDeeper)
{
    // A document of the deepest nesting the store writes reads in; one level more is refused here, not by the store.
    EXPECT_NO_THROW((void)parseJson(nestedJson(platform::kMaxDocumentDepth)));
    EXPECT_THROW((void)parseJson(nestedJson(platform::kMaxDocumentDepth + 1)), JsonParseError);
    // Lists count toward the same depth limit as maps.
    EXPECT_THROW((void)parseJson(QString(platform::kMaxDocumentDepth + 1, QLatin1Char('[')) +
                                 QString(platform::kMaxDocumentDepth + 1, QLatin1Char(']'))),
                 JsonParseError);
}
