/*
 * Checks platform::DateTime and TimeZone against the IANA zone data. The areas covered are
 * wall-clock resolution in gaps and overlaps, rollover of out-of-range fields, offsets compared
 * with QTimeZone, elapsed-time arithmetic across daylight-saving changes, field extraction, ISO
 * 8601 text in both directions, Qt conversions, range errors and concurrent use. The DateTimeTest
 * fixture loads the zone database once per suite and pins TZ to America/New_York around every
 * test, so each expectation about the local zone assumes New York. The parameterised
 * WallClockResolution suites feed zone names and raw wall fields through DateTime::inZone and
 * compare the resulting ISO text.
 */
#include "platform/timezone/date_time.h"
#include "support/case_names.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <thread>
#include <vector>

// Readable failure messages for Qt's strings.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using platform::DateTime;
using platform::Duration;
using platform::TimeZone;
using platform::TimeZoneDatabase;
using platform::TimeZoneNotFound;
using namespace std::chrono_literals;

namespace {

// Sets TZ, or removes it when given nullptr, then has the C library re-read it.
void setTz(const char* value)
{
    if (value == nullptr)
        qunsetenv("TZ");
    else
        qputenv("TZ", value);
    // Without tzset the C library's cached local-zone state would keep using the previous TZ
    // value.
    tzset();
}

class DateTimeTest : public ::testing::Test {
protected:
    // Runs once before any test in the suite, so every TimeZone::named lookup below has a loaded
    // database to search.
    static void SetUpTestSuite() { TimeZoneDatabase::initialize(); }
    void SetUp() override
    {
        // qgetenv returns an empty array both for an unset TZ and for one set to "", so the next
        // line records which case applies.
        m_savedTz = qgetenv("TZ");
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        // Expectations such as the -04:00 offsets and the local wall times in ParsesIso8601 rely
        // on this pin.
        setTz("America/New_York");
    }
    // Restores the caller's TZ exactly: if TZ was unset before, it is unset again rather than set
    // to an empty string.
    void TearDown() override { setTz(m_hadTz ? m_savedTz.constData() : nullptr); }

    static TimeZone berlin() { return TimeZone::named(QStringLiteral("Europe/Berlin")); }
    static TimeZone amman() { return TimeZone::named(QStringLiteral("Asia/Amman")); }

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

// The fields go to DateTime::inZone unchanged, including negative or oversized ones, so rollover
// can be tested too.
struct WallCase {
    const char* zone;
    int year, month, day, hour, minute, second, millisecond, microsecond;
    const char* expected; // toIso8601String() in the zone
};

// Gives gtest a readable description of each parameter for failure output, instead of a byte dump
// of the struct.
void PrintTo(const WallCase& c, std::ostream* os)
{
    *os << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second << "." << c.millisecond << "." << c.microsecond;
}

// Inherits the fixture, so every parameterised case also runs with TZ pinned and the database
// loaded.
class WallClockResolution : public DateTimeTest, public ::testing::WithParamInterface<WallCase> { };

TEST_P(WallClockResolution, ReadsTheDocumentedInstant)
{
    const WallCase& c = GetParam();
    const TimeZone zone = TimeZone::named(QString::fromLatin1(c.zone));
    // Gap times move forward by the gap's length, so Berlin 02:30 on 30 March 2025 reads as
    // 03:30+02:00. Fields roll over: day 0 of March 2025 is 28 February, month 13 is January of
    // the next year, and month -1 of 2025 is November 2024.
    const DateTime dt =
        DateTime::inZone(zone, c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, c.microsecond);
    EXPECT_EQ(dt.toIso8601String().toStdString(), c.expected);
    // The result keeps the zone it was built in; the text check alone would not show this.
    EXPECT_EQ(dt.zone(), zone);
}

// Berlin springs forward at 02:00 on 30 March 2025 and falls back at 03:00 on
// 26 October 2025. Amman moved its clocks at midnight until it kept +03:00 all
// year from late 2022: gaps on 26 March 2021 and 25 February 2022, a repeated
// hour on 29 October 2021, and no fall-back in October 2022.
INSTANTIATE_TEST_SUITE_P(
    Gaps, WallClockResolution,
    ::testing::Values(WallCase{"Europe/Berlin", 2025, 3, 30, 1, 59, 59, 999, 999, "2025-03-30T01:59:59.999999+01:00"},
                      WallCase{"Europe/Berlin", 2025, 3, 30, 2, 0, 0, 0, 0, "2025-03-30T03:00:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2025, 3, 30, 2, 30, 0, 0, 0, "2025-03-30T03:30:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2025, 3, 30, 2, 59, 59, 999, 999, "2025-03-30T03:59:59.999999+02:00"},
                      WallCase{"Europe/Berlin", 2025, 3, 30, 3, 0, 0, 0, 0, "2025-03-30T03:00:00.000000+02:00"},
                      WallCase{"Asia/Amman", 2021, 3, 25, 23, 59, 0, 0, 0, "2021-03-25T23:59:00.000000+02:00"},
                      WallCase{"Asia/Amman", 2021, 3, 26, 0, 30, 0, 0, 0, "2021-03-26T01:30:00.000000+03:00"},
                      WallCase{"Asia/Amman", 2022, 2, 25, 0, 0, 0, 0, 0, "2022-02-25T01:00:00.000000+03:00"},
                      WallCase{"Asia/Amman", 2022, 2, 25, 1, 0, 0, 0, 0, "2022-02-25T01:00:00.000000+03:00"}),
    olvex_test::NameByData());

// A repeated wall time takes the earlier, pre-change offset. Berlin 02:30 on 26 October 2025 reads
// as +02:00, and 03:00 occurs only once, at +01:00. Amman 2022-10-28 00:30 stays at +03:00 because
// no fall-back happens.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, WallClockResolution,
    ::testing::Values(WallCase{"Europe/Berlin", 2025, 10, 26, 1, 59, 0, 0, 0, "2025-10-26T01:59:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2025, 10, 26, 2, 0, 0, 0, 0, "2025-10-26T02:00:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2025, 10, 26, 2, 30, 0, 0, 0, "2025-10-26T02:30:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2025, 10, 26, 2, 59, 59, 999, 999, "2025-10-26T02:59:59.999999+02:00"},
                      WallCase{"Europe/Berlin", 2025, 10, 26, 3, 0, 0, 0, 0, "2025-10-26T03:00:00.000000+01:00"},
                      WallCase{"Asia/Amman", 2021, 10, 29, 0, 0, 0, 0, 0, "2021-10-29T00:00:00.000000+03:00"},
                      WallCase{"Asia/Amman", 2021, 10, 29, 0, 30, 0, 0, 0, "2021-10-29T00:30:00.000000+03:00"},
                      WallCase{"Asia/Amman", 2021, 10, 29, 1, 0, 0, 0, 0, "2021-10-29T01:00:00.000000+02:00"},
                      WallCase{"Asia/Amman", 2022, 10, 28, 0, 30, 0, 0, 0, "2022-10-28T00:30:00.000000+03:00"}),
    olvex_test::NameByData());

// The zone files list the changes up to 2037; later ones follow each zone's
// standing rule.
INSTANTIATE_TEST_SUITE_P(
    LaterYears, WallClockResolution,
    ::testing::Values(WallCase{"Europe/Berlin", 2040, 1, 15, 12, 0, 0, 0, 0, "2040-01-15T12:00:00.000000+01:00"},
                      WallCase{"Europe/Berlin", 2040, 7, 1, 12, 0, 0, 0, 0, "2040-07-01T12:00:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2040, 3, 25, 2, 30, 0, 0, 0, "2040-03-25T03:30:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2040, 10, 28, 2, 30, 0, 0, 0, "2040-10-28T02:30:00.000000+02:00"},
                      WallCase{"Europe/Berlin", 2040, 10, 28, 3, 0, 0, 0, 0, "2040-10-28T03:00:00.000000+01:00"},
                      WallCase{"America/New_York", 2050, 7, 1, 9, 0, 0, 0, 0, "2050-07-01T09:00:00.000000-04:00"},
                      WallCase{"Australia/Sydney", 2045, 1, 15, 9, 0, 0, 0, 0, "2045-01-15T09:00:00.000000+11:00"},
                      WallCase{"Australia/Sydney", 2045, 7, 15, 9, 0, 0, 0, 0, "2045-07-15T09:00:00.000000+10:00"},
                      WallCase{"Asia/Amman", 2040, 7, 1, 9, 0, 0, 0, 0, "2040-07-01T09:00:00.000000+03:00"}),
    olvex_test::NameByData());

// Out-of-range fields roll over into the larger ones.
INSTANTIATE_TEST_SUITE_P(
    Rollover, WallClockResolution,
    ::testing::Values(WallCase{"UTC", 2025, 3, 0, 0, 0, 0, 0, 0, "2025-02-28T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2024, 3, 0, 0, 0, 0, 0, 0, "2024-02-29T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 0, 0, 0, 0, 0, 0, "2024-12-31T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, -1, 0, 0, 0, 0, 0, "2024-12-30T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 32, 0, 0, 0, 0, 0, "2025-02-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 2, 29, 0, 0, 0, 0, 0, "2025-03-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 12, 32, 0, 0, 0, 0, 0, "2026-01-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 13, 1, 0, 0, 0, 0, 0, "2026-01-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 25, 1, 0, 0, 0, 0, 0, "2027-01-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 0, 15, 0, 0, 0, 0, 0, "2024-12-15T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, -1, 1, 0, 0, 0, 0, 0, "2024-11-01T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 1, 0, 60, 0, 0, 0, "2025-01-01T01:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 1, 24, 0, 0, 0, 0, "2025-01-02T00:00:00.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 1, 0, 0, -1, 0, 0, "2024-12-31T23:59:59.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 1, 0, 0, 0, 1000, 0, "2025-01-01T00:00:01.000000+00:00"},
                      WallCase{"UTC", 2025, 1, 1, 0, 0, 0, 0, -1, "2024-12-31T23:59:59.999999+00:00"},
                      WallCase{"UTC", 2025, 1, 1, -1, 0, 0, 0, 0, "2024-12-31T23:00:00.000000+00:00"},
                      // The next day at the follow-up time, across the end of a month and of a year.
                      WallCase{"Asia/Amman", 2025, 3, 14 + 1, 16, 0, 0, 0, 0, "2025-03-15T16:00:00.000000+03:00"},
                      WallCase{"Asia/Amman", 2025, 12, 31 + 1, 16, 0, 0, 0, 0, "2026-01-01T16:00:00.000000+03:00"},
                      // Rolling into a gap resolves like any other wall time in it.
                      WallCase{"Europe/Berlin", 2025, 3, 29, 26, 30, 0, 0, 0, "2025-03-30T03:30:00.000000+02:00"}),
    olvex_test::NameByData());

// Amman has one offset for the whole year, so stepping by exactly 24 hours from midnight must land
// on midnight each time; any offset change would move the hour off 0.
TEST_F(DateTimeTest, AmmanKeepsPlusThreeAllOf2025)
{
    const TimeZone zone = amman();
    // The loop stops once adding 24 hours reaches 2026, which covers all 365 days of 2025.
    for (DateTime day = DateTime::inZone(zone, 2025, 1, 1); day.year() == 2025; day = day.add(24h)) {
        // ASSERT stops at the first failing day instead of reporting up to 365 failures.
        ASSERT_EQ(day.offsetSeconds(), 3 * 3600) << day.toIso8601String().toStdString();
        ASSERT_EQ(day.hour(), 0);
    }
    EXPECT_EQ(DateTime::inZone(zone, 2025, 7, 1, 12).toIso8601String(), "2025-07-01T12:00:00.000000+03:00");
}

// Qt's reading of the same zone files serves as the reference. The years include 1990 for
// historical rules and 2036 through 2039 to straddle 2037, the last year the files list, so rule
// extrapolation is checked as well.
TEST_F(DateTimeTest, OffsetsAgreeWithQtsReadingOfTheZoneFiles)
{
    const char* names[] = {"Asia/Amman",       "Europe/Berlin",    "Europe/Dublin",       "America/New_York",
                           "America/Godthab",  "Australia/Sydney", "Australia/Lord_Howe", "Pacific/Auckland",
                           "America/Santiago", "Asia/Tehran",      "Africa/Casablanca",   "Asia/Jerusalem"};
    for (const char* name : names) {
        const TimeZone zone = TimeZone::named(QString::fromLatin1(name));
        const QTimeZone qtZone(name);
        // Fails here when Qt lacks the zone, instead of comparing against an invalid QTimeZone's
        // offsets.
        ASSERT_TRUE(qtZone.isValid()) << name;
        for (int year : {1990, 2021, 2022, 2025, 2036, 2037, 2038, 2039, 2045, 2060}) {
            for (int month = 1; month <= 12; ++month) {
                // Day 28 exists in every month, so none of the sample dates roll over.
                for (int day : {1, 15, 28}) {
                    const DateTime dt = DateTime::utc(year, month, day, 12);
                    // Qt works in milliseconds; a noon instant on a whole hour loses nothing in
                    // the conversion.
                    const QDateTime qt = QDateTime::fromMSecsSinceEpoch(dt.millisecondsSinceEpoch(), Qt::UTC);
                    // offsetSecondsAt takes microseconds since the epoch, while QTimeZone takes a
                    // QDateTime.
                    ASSERT_EQ(zone.offsetSecondsAt(dt.microsecondsSinceEpoch()), qtZone.offsetFromUtc(qt))
                        << name << " " << dt.toIso8601String().toStdString();
                }
            }
        }
    }
}

// add and subtract move by elapsed time, not by wall-clock fields.
TEST_F(DateTimeTest, AddingElapsedTimeCrossesDaylightSavingChanges)
{
    const DateTime before = DateTime::inZone(berlin(), 2025, 3, 30, 1, 30);
    // 01:30 plus one hour would be 02:30, which does not exist on this date, so the result reads
    // 03:30 at +02:00.
    EXPECT_EQ(before.add(1h).toIso8601String(), "2025-03-30T03:30:00.000000+02:00");
    // 24 hours after midnight of a 23-hour day is 01:00 of the next day.
    EXPECT_EQ(DateTime::inZone(berlin(), 2025, 3, 30).add(24h).toIso8601String(), "2025-03-31T01:00:00.000000+02:00");

    // Resolves to the first 02:30 at +02:00, following the overlap rule.
    const DateTime firstPass = DateTime::inZone(berlin(), 2025, 10, 26, 2, 30);
    const DateTime secondPass = firstPass.add(1h);
    // One elapsed hour later the wall clock shows 02:30 again, now at +01:00.
    EXPECT_EQ(secondPass.toIso8601String(), "2025-10-26T02:30:00.000000+01:00");
    // The wall fields of the two values are equal, yet difference measures one hour between the
    // instants.
    EXPECT_EQ(secondPass.difference(firstPass), Duration(1h));
    // Both values are in Berlin, so == holds, even though == also compares zones.
    EXPECT_EQ(secondPass.subtract(1h), firstPass);
}

TEST_F(DateTimeTest, FollowUpOnTheNextLocalDay)
{
    // 31 December 2025 23:30 UTC is already 1 January in a zone two hours ahead.
    const TimeZone zone = TimeZone::named(QStringLiteral("Etc/GMT-2"));
    // toZone keeps the instant and changes only the wall clock, so 23:30 UTC reads as 01:30 on 1
    // January.
    const DateTime start = DateTime::utc(2025, 12, 31, 23, 30).toZone(zone);
    EXPECT_EQ(start.date(), QDate(2026, 1, 1));
    // Building from the local fields with day() + 1, rather than adding 24 hours, gives 16:00 on
    // the next local day. Day 2 of January needs no rollover here.
    const DateTime followUp = DateTime::inZone(zone, start.year(), start.month(), start.day() + 1, 16, 0);
    EXPECT_EQ(followUp.toIso8601String(), "2026-01-02T16:00:00.000000+02:00");
}

// Weekday numbers follow the cases: 1970-01-01, a Thursday, is 4; Sunday is 7; Monday is 1.
struct FieldsCase {
    qint64 us;
    const char* zone; // nullptr: UTC
    int year, month, day, weekday, hour, minute, second, millisecond, microsecond;
};

// Each instant is read on the wall clock of the given zone. For example, 1741939200123456 µs is
// 2025-03-14T08:00:00.123456Z, which is 11:00 in Amman (+3), 01:00 in Los Angeles (-7) and 22:00
// of the previous day in Honolulu (-10).
TEST_F(DateTimeTest, WallFieldsReadTheZonesClock)
{
    // The -1 case checks that fields floor towards the past and do not truncate towards zero: one
    // microsecond before the epoch is 23:59:59.999999 on Wednesday 31 December 1969.
    const FieldsCase cases[] = {
        {0, nullptr, 1970, 1, 1, 4, 0, 0, 0, 0, 0},
        {-1, nullptr, 1969, 12, 31, 3, 23, 59, 59, 999, 999},
        {1741939200123456, nullptr, 2025, 3, 14, 5, 8, 0, 0, 123, 456},
        {1741939200123456, "Asia/Amman", 2025, 3, 14, 5, 11, 0, 0, 123, 456},
        {1741939200123456, "Europe/London", 2025, 3, 14, 5, 8, 0, 0, 123, 456},
        {1741939200123456, "America/Los_Angeles", 2025, 3, 14, 5, 1, 0, 0, 123, 456},
        {1741939200123456, "Pacific/Honolulu", 2025, 3, 13, 4, 22, 0, 0, 123, 456},
        {1742083200000000, nullptr, 2025, 3, 16, 7, 0, 0, 0, 0, 0},  // a Sunday
        {1735516800000000, nullptr, 2024, 12, 30, 1, 0, 0, 0, 0, 0}, // a Monday
        {951782400000000, nullptr, 2000, 2, 29, 2, 0, 0, 0, 0, 0},
        {-2208988800000000, nullptr, 1900, 1, 1, 1, 0, 0, 0, 0, 0},
        {1735680599999999, "Asia/Kolkata", 2025, 1, 1, 3, 2, 59, 59, 999, 999},
    };
    for (const FieldsCase& c : cases) {
        // A null zone stands for the UTC kind, not the named zone "UTC".
        const TimeZone zone = c.zone ? TimeZone::named(QString::fromLatin1(c.zone)) : TimeZone::utc();
        const DateTime dt = DateTime::fromMicrosecondsSinceEpoch(c.us, zone);
        SCOPED_TRACE(dt.toIso8601String().toStdString());
        EXPECT_EQ(dt.year(), c.year);
        EXPECT_EQ(dt.month(), c.month);
        EXPECT_EQ(dt.day(), c.day);
        EXPECT_EQ(dt.weekday(), c.weekday);
        EXPECT_EQ(dt.hour(), c.hour);
        EXPECT_EQ(dt.minute(), c.minute);
        EXPECT_EQ(dt.second(), c.second);
        EXPECT_EQ(dt.millisecond(), c.millisecond);
        EXPECT_EQ(dt.microsecond(), c.microsecond);
        EXPECT_EQ(dt.date(), QDate(c.year, c.month, c.day));
        // QTime holds milliseconds only, so the microsecond field takes no part in this
        // comparison.
        EXPECT_EQ(dt.time(), QTime(c.hour, c.minute, c.second, c.millisecond));
        // Converting between the instant and the fields must not shift the stored instant.
        EXPECT_EQ(dt.microsecondsSinceEpoch(), c.us);
    }
}

// Floor division: -1 µs becomes -1 ms, and -1001 µs becomes -2 ms, not -1.
TEST_F(DateTimeTest, MillisecondsFloorTowardsThePast)
{
    const struct {
        qint64 us;
        qint64 ms;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {-1, -1}, {-1000, -1}, {-1001, -2}, {1741939200123456, 1741939200123}};
    for (const auto& c : cases)
        EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(c.us, TimeZone::utc()).millisecondsSinceEpoch(), c.ms) << c.us;
    // The other direction multiplies exactly, with no rounding.
    EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(-1, TimeZone::utc()).microsecondsSinceEpoch(), -1000);
}

TEST_F(DateTimeTest, MicrosecondsSurviveTextAndZones)
{
    // 4102444799999999 is the last microsecond of 2099 in UTC, and -86399999999 is the first
    // microsecond after the start of 31 December 1969.
    for (const qint64 us :
         {qint64{1741939200123456}, qint64{-1}, qint64{1}, qint64{-86399999999}, qint64{4102444799999999}}) {
        for (const TimeZone& zone : {TimeZone::utc(), amman(), berlin(), TimeZone::local()}) {
            const DateTime dt = DateTime::fromMicrosecondsSinceEpoch(us, zone);
            // The parsed value may carry another zone than dt, so only the instant is compared;
            // toIso8601String writes all six fractional digits, which keeps every microsecond.
            const std::optional<DateTime> parsed = DateTime::parseIso8601(dt.toIso8601String());
            ASSERT_TRUE(parsed.has_value()) << dt.toIso8601String().toStdString();
            EXPECT_EQ(parsed->microsecondsSinceEpoch(), us) << dt.toIso8601String().toStdString();
            // Converting through UTC and back must restore both the instant and the zone, because
            // == compares both.
            EXPECT_EQ(dt.toZone(TimeZone::utc()).toZone(zone), dt);
        }
    }
}

TEST_F(DateTimeTest, IsoTextInEachKindOfZone)
{
    const qint64 us = 1741939200000000; // 2025-03-14T08:00:00Z
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(us, TimeZone::utc()).toIso8601String(),
              "2025-03-14T08:00:00.000000Z");
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(us, amman()).toIso8601String(), "2025-03-14T11:00:00.000000+03:00");
    // The local zone is New York under the fixture, and 14 March 2025 is already in daylight time,
    // hence -04:00.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(us, TimeZone::local()).toIso8601String(),
              "2025-03-14T04:00:00.000000-04:00");
    // Kathmandu's +05:45 checks that minutes in the offset are written too.
    EXPECT_EQ(
        DateTime::fromMicrosecondsSinceEpoch(us, TimeZone::named(QStringLiteral("Asia/Kathmandu"))).toIso8601String(),
        "2025-03-14T13:45:00.000000+05:45");
    // The named zone "UTC" writes its offset; only the UTC kind writes "Z".
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(us, TimeZone::named(QStringLiteral("UTC"))).toIso8601String(),
              "2025-03-14T08:00:00.000000+00:00");
    // A default-constructed DateTime is the epoch in the UTC kind.
    EXPECT_EQ(DateTime().toIso8601String(), "1970-01-01T00:00:00.000000Z");
}

// == compares the instant and the zone, while compareTo, the relational operators and
// isAtSameMomentAs compare instants only.
TEST_F(DateTimeTest, ComparesInstantsAcrossZones)
{
    const DateTime inAmman = DateTime::inZone(amman(), 2025, 3, 14, 11);
    const DateTime inUtc = DateTime::utc(2025, 3, 14, 8);
    // One microsecond is the smallest step; difference reports it as Duration(1).
    const DateTime later = inUtc.add(1us);

    EXPECT_TRUE(inAmman.isAtSameMomentAs(inUtc));
    EXPECT_FALSE(inAmman == inUtc); // same instant, different zones
    EXPECT_EQ(inAmman.toUtc(), inUtc);
    EXPECT_EQ(inAmman.compareTo(inUtc), 0);
    EXPECT_FALSE(inAmman < inUtc);
    EXPECT_TRUE(inAmman <= inUtc && inAmman >= inUtc);

    EXPECT_TRUE(inAmman.isBefore(later));
    EXPECT_TRUE(later.isAfter(inAmman));
    EXPECT_TRUE(inAmman < later && later > inAmman);
    EXPECT_EQ(inAmman.compareTo(later), -1);
    EXPECT_EQ(later.compareTo(inAmman), 1);
    EXPECT_EQ(later.difference(inAmman), Duration(1));

    // The same instant in two zones: one instant, two wall clocks.
    const DateTime inLondon = inAmman.toZone(TimeZone::named(QStringLiteral("Europe/London")));
    EXPECT_TRUE(inLondon.isAtSameMomentAs(inAmman));
    EXPECT_EQ(inLondon.hour(), 8);
    EXPECT_EQ(inAmman.hour(), 11);
}

// Named zones keep the exact name they were looked up with, and two lookups of the same name
// compare equal.
TEST_F(DateTimeTest, NamedZonesCarryTheirNames)
{
    for (const char* name : {"UTC", "Etc/UTC", "Asia/Amman", "Europe/Berlin", "America/New_York", "Etc/GMT-3"}) {
        const TimeZone zone = TimeZone::named(QString::fromLatin1(name));
        EXPECT_EQ(zone.kind(), TimeZone::Kind::Named);
        EXPECT_EQ(zone.name().toStdString(), name);
        EXPECT_TRUE(TimeZoneDatabase::contains(QString::fromLatin1(name)));
        EXPECT_EQ(zone, TimeZone::named(QString::fromLatin1(name)));
    }
    EXPECT_FALSE(amman() == berlin());
    // The UTC kind and the named zone "UTC" stay distinct, even though both report the name "UTC".
    EXPECT_FALSE(TimeZone::utc() == TimeZone::named(QStringLiteral("UTC")));
    EXPECT_EQ(TimeZone::utc().name(), "UTC");
    EXPECT_TRUE(TimeZone::utc().isUtc());
    EXPECT_TRUE(TimeZone::local().isLocal());
    EXPECT_EQ(TimeZone::local(), TimeZone::local());
}

// Lookup is exact. Case, surrounding spaces, doubled slashes, relative or absolute paths, and the
// other listed names all fail the same way.
TEST_F(DateTimeTest, UnknownAndNonIanaNamesAreNotFound)
{
    for (const char* name : {"", "UTC+03:00", "GMT+3", "+03:00", "Asia/Amma", "asia/amman", " Asia/Amman",
                             "Asia/Amman ", "Asia//Amman", "../Asia/Amman", "/usr/share/zoneinfo/Asia/Amman",
                             "localtime", "posixrules", "Factory", "Jordan", "zone.tab"}) {
        const QString qname = QString::fromLatin1(name);
        EXPECT_FALSE(TimeZoneDatabase::contains(qname)) << name;
        // named must throw TimeZoneNotFound; if it returns, ADD_FAILURE records the case and the
        // loop goes on.
        try {
            (void)TimeZone::named(qname);
            ADD_FAILURE() << "no failure for \"" << name << "\"";
        } catch (const TimeZoneNotFound& e) {
            // The exception carries the name exactly as it was requested, including any spaces.
            EXPECT_EQ(e.name(), qname);
            EXPECT_EQ(std::string(e.what()), "Location with the name \"" + std::string(name) + "\" doesn't exist");
        }
    }
}

// Reloading must not invalidate a zone obtained earlier, nor change how the repeated hour at Amman
// 2021-10-29 00:30 resolves.
TEST_F(DateTimeTest, LoadingAgainGivesTheSameZones)
{
    const TimeZone before = amman();
    const DateTime dt = DateTime::inZone(before, 2021, 10, 29, 0, 30);
    TimeZoneDatabase::initialize();
    // A fresh flag, so the first initializeOnce call may load while the second call through the
    // same flag must be harmless.
    std::once_flag flag;
    TimeZoneDatabase::initializeOnce(flag);
    TimeZoneDatabase::initializeOnce(flag);
    EXPECT_TRUE(TimeZoneDatabase::isInitialized());
    EXPECT_EQ(amman(), before);
    EXPECT_EQ(DateTime::inZone(amman(), 2021, 10, 29, 0, 30), dt);
}

// julyOffset is the expected offset, in seconds, at 2025-07-01T12:00Z under that TZ value.
struct LocalCase {
    const char* tz;
    const char* name;
    int julyOffset;
};

TEST_F(DateTimeTest, LocalZoneFollowsTz)
{
    const LocalCase cases[] = {
        {"Europe/Berlin", "Europe/Berlin", 7200},
        {":Europe/Berlin", "Europe/Berlin", 7200},
        {"/usr/share/zoneinfo/Asia/Amman", "Asia/Amman", 10800},
        {"Asia/Amman", "Asia/Amman", 10800},
        {"UTC", "UTC", 0},
        {"America/New_York", "America/New_York", -4 * 3600},
        {"Mars/Olympus", "UTC", 0}, // unknown: UTC
        {"", "UTC", 0},
    };
    // One value read under each setting: the local zone is looked up at every use.
    const DateTime july =
        DateTime::fromMicrosecondsSinceEpoch(1751371200000000, TimeZone::local()); // 2025-07-01T12:00Z
    // Without TZ the system's configured zone applies, as it does for Qt.
    setTz(nullptr);
    // Without TZ, local() still reports a name, taken from the system setting.
    EXPECT_FALSE(TimeZone::local().name().isEmpty());
    // Matches Qt's local offset for the same instant, now with TZ unset.
    EXPECT_EQ(july.offsetSeconds(), QDateTime::fromMSecsSinceEpoch(july.millisecondsSinceEpoch()).offsetFromUtc());
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.tz);
        // july was built before any of these settings, so each check below shows that local() is
        // resolved again at every use.
        setTz(c.tz);
        EXPECT_EQ(TimeZone::local().name().toStdString(), c.name);
        EXPECT_EQ(july.offsetSeconds(), c.julyOffset);
        // The + 24 keeps negative offsets in range: for New York, (12 - 4 + 24) % 24 = 8.
        EXPECT_EQ(july.hour(), (12 + c.julyOffset / 3600 + 24) % 24);
        EXPECT_EQ(july.toLocal(), july);
        const DateTime built = DateTime::local(2025, 7, 1, 9, 15);
        EXPECT_EQ(built.hour(), 9);
        // A local 09:15 maps back by the offset: in Amman, 9 - 3 = 6 UTC; in New York, (9 + 4 +
        // 24) % 24 = 13.
        EXPECT_EQ(built.toUtc().hour(), (9 - c.julyOffset / 3600 + 24) % 24);
        // Qt is asked only when TZ is a plain zone name reported unchanged, which skips the ':'
        // form, the path, the unknown name and the empty value.
        if (c.tz[0] != '\0' && std::string(c.name) == c.tz) {
            EXPECT_EQ(july.toQDateTime().time().hour(), july.hour()); // Qt agrees on the local clock
        }
    }
}

struct ParseCase {
    const char* text;
    const char* utc; // nullptr: not a date-time
    bool local;      // read as a wall time of the local zone (America/New_York)
};

// Text without an offset is read as a wall time of the local zone (New York here); text with Z or
// an offset gives the UTC kind. More than six fractional digits are cut off, not rounded, and more
// than nine are rejected.
TEST_F(DateTimeTest, ParsesIso8601)
{
    const ParseCase cases[] = {
        {"2025-03-14", "2025-03-14T04:00:00.000000Z", true},
        {"2024-02-29", "2024-02-29T05:00:00.000000Z", true},
        {"2025-03-14T06:00", "2025-03-14T10:00:00.000000Z", true},
        {"2025-03-14 06:00:30", "2025-03-14T10:00:30.000000Z", true},
        {"2025-03-14T06:00:30.25", "2025-03-14T10:00:30.250000Z", true},
        {"2025-03-09T02:30", "2025-03-09T07:30:00.000000Z", true}, // in New York's gap: 03:30 EDT
        {"2025-03-14T06:00Z", "2025-03-14T06:00:00.000000Z", false},
        {"2025-03-14T06:00:00Z", "2025-03-14T06:00:00.000000Z", false},
        {"2025-03-14T06:00:00.5Z", "2025-03-14T06:00:00.500000Z", false},
        {"2025-03-14T06:00:00.123456Z", "2025-03-14T06:00:00.123456Z", false},
        {"2025-03-14T06:00:00.123456789Z", "2025-03-14T06:00:00.123456Z", false},
        {"2025-03-14T06:00:00.000000999Z", "2025-03-14T06:00:00.000000Z", false},
        {"2025-03-14T06:00:00+03:00", "2025-03-14T03:00:00.000000Z", false},
        {"2025-03-14T06:00:00+0300", "2025-03-14T03:00:00.000000Z", false},
        {"2025-03-14T06:00:00+03", "2025-03-14T03:00:00.000000Z", false},
        {"2025-03-14T06:00-05:30", "2025-03-14T11:30:00.000000Z", false},
        {"2025-03-14 06:00:00.000000+03:00", "2025-03-14T03:00:00.000000Z", false},
        {"2025-01-01T01:00:00+03:00", "2024-12-31T22:00:00.000000Z", false},
        {"2025-03-14T06:00:00-00:00", "2025-03-14T06:00:00.000000Z", false},
        {"", nullptr, false},
        {"hello", nullptr, false},
        {"2025-02-30", nullptr, false},
        {"2025-02-29", nullptr, false},
        {"2025-13-01", nullptr, false},
        {"2025-00-10", nullptr, false},
        {"2025-03-00", nullptr, false},
        {"2025-3-14", nullptr, false},
        {"25-03-14", nullptr, false},
        {"20250314", nullptr, false},
        {" 2025-03-14", nullptr, false},
        {"2025-03-14 ", nullptr, false},
        {"2025-03-14x", nullptr, false},
        {"2025-03-14Z", nullptr, false},
        {"2025-03-14T", nullptr, false},
        {"2025-03-14T06", nullptr, false},
        {"2025-03-14T6:00", nullptr, false},
        {"2025-03-14T0600", nullptr, false},
        {"2025-03-14T24:00", nullptr, false},
        {"2025-03-14T06:60", nullptr, false},
        {"2025-03-14T06:00:60", nullptr, false},
        {"2025-03-14T06:00:", nullptr, false},
        {"2025-03-14T06:00:00.", nullptr, false},
        {"2025-03-14T06:00:00.1234567890Z", nullptr, false},
        {"2025-03-14T06:00.5", nullptr, false},
        {"2025-03-14T06:00:00ZZ", nullptr, false},
        {"2025-03-14T06:00:00 Z", nullptr, false},
        {"2025-03-14T06:00:00+3", nullptr, false},
        {"2025-03-14T06:00:00+03:0", nullptr, false},
        {"2025-03-14T06:00:00+030", nullptr, false},
        {"2025-03-14T06:00:00+03:00:00", nullptr, false},
        {"2025-03-14T06:00:00+24:00", nullptr, false},
        {"2025-03-14T06:00:00+03:60", nullptr, false},
        {"2025-03-14T06:00:00 +03:00", nullptr, false},
        {"2025-03-14T06:00:00UTC", nullptr, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DateTime> parsed = DateTime::parseIso8601(QString::fromLatin1(c.text));
        if (c.utc == nullptr) {
            // The streamed message is evaluated only when the expectation fails, that is, only
            // when parsed holds a value.
            EXPECT_FALSE(parsed.has_value()) << parsed->toIso8601String().toStdString();
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        // Compares in UTC so that local readings show how they resolved: midnight EDT on 14 March
        // 2025 is 04:00Z.
        EXPECT_EQ(parsed->toUtc().toIso8601String().toStdString(), c.utc);
        EXPECT_EQ(parsed->zone(), c.local ? TimeZone::local() : TimeZone::utc());
    }
    // Digits of other scripts are no ISO digits.
    EXPECT_FALSE(DateTime::parseIso8601(QStringLiteral("٢٠٢٥-٠٣-١٤")).has_value());
}

// Qt's UTC, LocalTime and named QTimeZone values map to the UTC kind, the local zone and the named
// zone, and convert back to equal QDateTimes with the same time spec.
TEST_F(DateTimeTest, QtDateTimesAtTheWidgetEdge)
{
    const QDateTime utc(QDate(2025, 3, 14), QTime(8, 0, 0, 250), QTimeZone::utc());
    const DateTime fromUtc = DateTime::fromQDateTime(utc);
    EXPECT_TRUE(fromUtc.isUtc());
    EXPECT_EQ(fromUtc.toIso8601String(), "2025-03-14T08:00:00.250000Z");
    EXPECT_EQ(fromUtc.toQDateTime(), utc);
    EXPECT_EQ(fromUtc.toQDateTime().timeSpec(), Qt::UTC);

    const QDateTime local(QDate(2025, 7, 1), QTime(9, 30), Qt::LocalTime);
    const DateTime fromLocal = DateTime::fromQDateTime(local);
    EXPECT_TRUE(fromLocal.zone().isLocal());
    EXPECT_EQ(fromLocal.toIso8601String(), "2025-07-01T09:30:00.000000-04:00");
    EXPECT_EQ(fromLocal.toQDateTime(), local);
    EXPECT_EQ(fromLocal.toQDateTime().timeSpec(), Qt::LocalTime);

    const QDateTime inAmman(QDate(2021, 10, 29), QTime(0, 30), QTimeZone("Asia/Amman"));
    const DateTime fromAmman = DateTime::fromQDateTime(inAmman);
    EXPECT_EQ(fromAmman.zone(), amman());
    EXPECT_EQ(fromAmman.toQDateTime(), inAmman);
    // The named zone and the repeated wall time 00:30 both survive the round trip.
    EXPECT_EQ(fromAmman.toQDateTime().timeZone().id(), "Asia/Amman");
    EXPECT_EQ(fromAmman.toQDateTime().time(), QTime(0, 30));

    const QDateTime plusThree(QDate(2025, 3, 14), QTime(11, 0), Qt::OffsetFromUTC, 3 * 3600);
    const DateTime fromOffset = DateTime::fromQDateTime(plusThree);
    EXPECT_EQ(fromOffset.toIso8601String(), "2025-03-14T11:00:00.000000+03:00");
    const QDateTime offsetZone(QDate(2025, 3, 14), QTime(11, 0), QTimeZone(3 * 3600));
    EXPECT_EQ(DateTime::fromQDateTime(offsetZone).toIso8601String(), "2025-03-14T11:00:00.000000+03:00");
    // A whole-hour fixed offset keeps +03:00 in the text, but this +05:30 offset comes back as the
    // same instant written in UTC.
    const QDateTime halfHour(QDate(2025, 3, 14), QTime(11, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    EXPECT_EQ(DateTime::fromQDateTime(halfHour).toIso8601String(), "2025-03-14T05:30:00.000000Z");

    // Microseconds below the millisecond are dropped towards the past.
    const DateTime fine = DateTime::fromMicrosecondsSinceEpoch(-1, TimeZone::utc());
    // -1 µs floors to -1 ms, not 0, when it goes to Qt.
    EXPECT_EQ(fine.toQDateTime().toMSecsSinceEpoch(), -1);

    // An invalid, default-constructed QDateTime is rejected with invalid_argument.
    EXPECT_THROW((void)DateTime::fromQDateTime(QDateTime()), std::invalid_argument);
}

TEST_F(DateTimeTest, InstantsBeyondTheRangeAreErrors)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // kMax / 10 milliseconds, multiplied by 1000 into microseconds, exceeds qint64.
    EXPECT_THROW((void)DateTime::fromMillisecondsSinceEpoch(kMax / 10), std::out_of_range);
    EXPECT_THROW((void)DateTime::fromMicrosecondsSinceEpoch(kMax, TimeZone::utc()).add(1us), std::out_of_range);
    EXPECT_THROW((void)DateTime::fromMicrosecondsSinceEpoch(kMin, TimeZone::utc()).subtract(1us), std::out_of_range);
    // Year INT_MAX lies beyond the instants a qint64 of microseconds can hold.
    EXPECT_THROW((void)DateTime::inZone(berlin(), std::numeric_limits<int>::max()), std::out_of_range);
    EXPECT_THROW((void)DateTime::utc(std::numeric_limits<int>::min()), std::out_of_range);

    // The extremes themselves read as calendar fields in any zone.
    const DateTime latest = DateTime::fromMicrosecondsSinceEpoch(kMax, berlin());
    const DateTime earliest = DateTime::fromMicrosecondsSinceEpoch(kMin, amman());
    // qint64 microseconds span about 292,277 years on either side of 1970, which gives years
    // 294247 and -290308.
    EXPECT_EQ(latest.year(), 294247);
    EXPECT_EQ(earliest.year(), -290308);
    EXPECT_FALSE(latest.toIso8601String().isEmpty());
    EXPECT_FALSE(earliest.toIso8601String().isEmpty());
}

// Four threads repeat the same conversions in five zones, and each result must match the
// single-threaded one.
TEST_F(DateTimeTest, ConvertsFromManyThreadsAtOnce)
{
    const char* names[] = {"Asia/Amman", "Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe", "Asia/Tokyo"};
    std::vector<TimeZone> zones;
    for (const char* name : names)
        zones.push_back(TimeZone::named(QString::fromLatin1(name)));
    const auto sample = [&zones] {
        std::vector<QString> out;
        for (const TimeZone& zone : zones)
            for (int month = 1; month <= 12; ++month)
                out.push_back(DateTime::inZone(zone, 2021, month, 15, 10).add(37h).toIso8601String());
        return out;
    };
    // Computed before any thread starts, so it serves as the reference.
    const std::vector<QString> expected = sample();
    std::vector<std::vector<QString>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &sample] {
            for (int i = 0; i < 50; ++i)
                result = sample();
        });
    // Joining before the comparison makes each thread's writes visible here.
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
