/*
 * Tests English date and time texts and the clinic clock, which shows an instant on a named zone's
 * wall clock. Fixed dates in Asia/Amman, including its daylight-saving changes, check week ranges
 * across months, years and 23- or 25-hour days. They also check day comparisons that use each
 * value's own calendar fields. The ClinicClock cases check that the named zone, not the process
 * zone, decides local time, that now() reads the injected clock, and that unknown or miscased zone
 * names throw. Cases built with DateTime::local or toLocal depend on the process zone.
 */
#include "core/utils/app_date_format.h"
#include "core/utils/clinic_clock.h"

#include "core/localization/app_localizations.h"
#include "platform/timezone/date_time.h"

#include <QDate>

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using platform::DateTime;
using platform::TimeZone;

class DateFormatTest : public ::testing::Test {
protected:
    // The zone database is set up once for the whole suite, before any TimeZone::named lookup.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }
    static TimeZone amman() { return TimeZone::named(QStringLiteral("Asia/Amman")); }
};

TEST_F(DateFormatTest, FixedForms)
{
    // 09:05 prints as "9:05 AM": 12-hour form, with no leading zero on the hour.
    const DateTime day = DateTime::inZone(amman(), 2025, 1, 6, 9, 5);
    EXPECT_EQ(AppDateFormat::shortWeekday(day), "Mon");
    EXPECT_EQ(AppDateFormat::shortDate(day), "Mon 6 Jan 2025");
    EXPECT_EQ(AppDateFormat::dayMonthYear(day), "6 Jan 2025");
    EXPECT_EQ(AppDateFormat::longDate(day), "Monday, 6 January 2025");
    EXPECT_EQ(AppDateFormat::time(day), "9:05 AM");
    // The QDate overloads format the same way; year 999 prints with three digits, not padded.
    EXPECT_EQ(AppDateFormat::longDate(QDate(2024, 9, 29)), "Sunday, 29 September 2024");
    EXPECT_EQ(AppDateFormat::shortDate(QDate(999, 12, 31)), "Tue 31 Dec 999");
}

TEST_F(DateFormatTest, NameLists)
{
    EXPECT_EQ(AppDateFormat::longWeekdayName(1), "Monday");
    EXPECT_EQ(AppDateFormat::longWeekdayName(7), "Sunday");
    EXPECT_EQ(AppDateFormat::shortMonthName(9), "Sep");
    EXPECT_EQ(AppDateFormat::longMonthName(12), "December");
    // Weekday numbers run from 1 (Monday) to 7 (Sunday); outside that range the name is empty
    // rather than an error.
    for (const int outside : {0, 8, -1})
        EXPECT_TRUE(AppDateFormat::shortWeekdayName(outside).isEmpty());
    EXPECT_TRUE(AppDateFormat::longMonthName(13).isEmpty());
}

TEST_F(DateFormatTest, FormatTimeOfDay)
{
    struct Case {
        int hour;
        int minute;
        QString expected;
    };
    // Hour 0 becomes 12 AM and hour 12 becomes 12 PM; minutes always take two digits, hours never
    // take a padding zero.
    const Case cases[] = {
        {0, 0, "12:00 AM"},  {0, 5, "12:05 AM"},  {9, 5, "9:05 AM"},   {11, 59, "11:59 AM"},
        {12, 0, "12:00 PM"}, {13, 30, "1:30 PM"}, {23, 5, "11:05 PM"}, {23, 59, "11:59 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDateFormat::formatTimeOfDay(c.hour, c.minute), c.expected) << c.hour << ":" << c.minute;
}

TEST_F(DateFormatTest, TimeLabel)
{
    // Labels of hour, minute and am/pm are normalised: case, spacing and the hour's leading zero
    // change. An impossible hour such as 13 or 123 is trimmed but otherwise kept. So are a
    // one-digit minute, dotted "A.M." and non-ASCII digits. Blank input gives empty.
    const std::pair<QString, QString> cases[] = {
        {"09:05am", "9:05 AM"},
        {"09:05 AM", "9:05 AM"},
        {" 12:30 pm ", "12:30 PM"},
        {"12:30\tPm", "12:30 PM"},
        {"9:05AM", "9:05 AM"},
        {"13:00 PM", "13:00 PM"},
        {"00:15 am", "0:15 AM"},
        {"14:00", "14:00"},
        {" 7:5 PM ", "7:5 PM"},
        {"", ""},
        {"   ", ""},
        {"123:00 PM", "123:00 PM"},
        {"9:05 A.M.", "9:05 A.M."},
        {"٠٩:٠٥ AM", "٠٩:٠٥ AM"}, // digits other than 0-9 are not a time
    };
    for (const auto& [label, expected] : cases)
        EXPECT_EQ(AppDateFormat::timeLabel(label), expected) << label.toStdString();
}

TEST_F(DateFormatTest, WeekRange)
{
    struct Case {
        DateTime start;
        QString expected;
    };
    // Within one month the day span is shown once with an en dash; across months or years each
    // side gets its own month or year. The end is always six calendar days after the start.
    const Case cases[] = {
        {DateTime::inZone(amman(), 2025, 1, 5), "5–11 Jan 2025"},
        {DateTime::inZone(amman(), 2025, 4, 28), "28 Apr – 4 May 2025"},
        {DateTime::inZone(amman(), 2025, 12, 29), "29 Dec 2025 – 4 Jan 2026"},
        {DateTime::local(2024, 12, 30), "30 Dec 2024 – 5 Jan 2025"},
        // Weeks with a daylight-saving change end six calendar days later,
        // not 144 hours later: Amman left summer time on 29 October 2021 and
        // New York on 6 November 2022 (25-hour days).
        {DateTime::inZone(amman(), 2021, 10, 24), "24–30 Oct 2021"},
        {DateTime::local(2022, 11, 1), "1–7 Nov 2022"},
        // Amman entered summer time at midnight on 25 February 2022 (a 23-hour day).
        {DateTime::inZone(amman(), 2022, 2, 20), "20–26 Feb 2022"},
        {DateTime::inZone(amman(), 2022, 2, 25, 1), "25 Feb – 3 Mar 2022"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDateFormat::weekRange(c.start), c.expected);
        // The date-only overload must give the same text, so the start's time of day plays no
        // part: 25 Feb at 01:00 still ends on 3 Mar.
        EXPECT_EQ(AppDateFormat::weekRange(c.start.date()), c.expected);
    }
    const AppLocalizations ar(QStringLiteral("ar"));
    // The Arabic form writes the full date on both sides of the dash, with the month word and year
    // repeated, even inside one month.
    EXPECT_EQ(ar.weekRange(DateTime::inZone(amman(), 2021, 10, 24)), "24 أكتوبر 2021 – 30 أكتوبر 2021");
}

TEST_F(DateFormatTest, IsSameDayComparesTheFieldsAsTheyStand)
{
    const DateTime lateEvening = DateTime::inZone(amman(), 2025, 3, 14, 23, 30);
    const DateTime nextMorning = DateTime::inZone(amman(), 2025, 3, 15, 0, 30);
    // isSameDay compares calendar fields, not instants: 23:30 and the next day's 00:30 are one
    // hour apart but on different days.
    EXPECT_FALSE(AppDateFormat::isSameDay(lateEvening, nextMorning));
    EXPECT_TRUE(AppDateFormat::isSameDay(lateEvening, DateTime::inZone(amman(), 2025, 3, 14, 0, 0)));
    // One instant, read in two zones: 16:30 in New York, 23:30 in Amman...
    EXPECT_TRUE(AppDateFormat::isSameDay(lateEvening, lateEvening.toLocal()));
    // ...and 00:30 in Amman is still the evening before in New York.
    EXPECT_FALSE(AppDateFormat::isSameDay(nextMorning, nextMorning.toLocal()));
    // The same day number in another year, or in another month, is not the same day.
    EXPECT_FALSE(AppDateFormat::isSameDay(QDate(2025, 3, 14), QDate(2024, 3, 14)));
    EXPECT_FALSE(AppDateFormat::isSameDay(QDate(2025, 3, 14), QDate(2025, 4, 14)));
}

TEST_F(DateFormatTest, ClinicClockShowsOneInstantOnTheClinicsWallClock)
{
    // 21:15 UTC is 00:15 of the next day in Amman at +03:00 and 22:15 in London at +01:00: one
    // instant, two wall-clock dates.
    const DateTime instant = DateTime::utc(2025, 7, 1, 21, 15);
    const DateTime amman = ClinicClock::local(instant, ClinicClock::defaultTimeZone());
    const DateTime london = ClinicClock::local(instant, QStringLiteral("Europe/London"));
    EXPECT_TRUE(amman.isAtSameMomentAs(instant));
    EXPECT_TRUE(london.isAtSameMomentAs(instant));
    EXPECT_EQ(amman.zone().name(), "Asia/Amman");
    EXPECT_EQ(amman.date(), QDate(2025, 7, 2));
    EXPECT_EQ(amman.hour(), 0);
    EXPECT_EQ(london.date(), QDate(2025, 7, 1));
    EXPECT_EQ(london.hour(), 22);
    EXPECT_EQ(ClinicClock::defaultTimeZone(), "Asia/Amman");
}

TEST_F(DateFormatTest, ClinicClockAcrossAmmansDaylightSavingChanges)
{
    struct Case {
        DateTime utc;
        QDate date;
        int hour;
        int minute;
        // Expected UTC offset in hours; it tells apart the two 00:30 readings whose date and time
        // fields are equal.
        int offsetHours;
    };
    const Case cases[] = {
        // Summer time began at 24:00 on 24 February 2022: midnight was skipped.
        {DateTime::utc(2022, 2, 24, 21, 59), QDate(2022, 2, 24), 23, 59, 2},
        {DateTime::utc(2022, 2, 24, 22, 0), QDate(2022, 2, 25), 1, 0, 3},
        // In 2021 it ended at 01:00 on 29 October: the hour after midnight came twice.
        {DateTime::utc(2021, 10, 28, 21, 30), QDate(2021, 10, 29), 0, 30, 3},
        {DateTime::utc(2021, 10, 28, 22, 30), QDate(2021, 10, 29), 0, 30, 2},
        {DateTime::utc(2021, 10, 28, 23, 30), QDate(2021, 10, 29), 1, 30, 2},
        // From 28 October 2022 Jordan keeps +03:00 all year: no hour repeats.
        {DateTime::utc(2022, 10, 27, 22, 30), QDate(2022, 10, 28), 1, 30, 3},
        {DateTime::utc(2023, 1, 15, 12, 0), QDate(2023, 1, 15), 15, 0, 3},
        {DateTime::utc(2024, 7, 15, 12, 0), QDate(2024, 7, 15), 15, 0, 3},
    };
    for (const Case& c : cases) {
        const DateTime local = ClinicClock::local(c.utc, QStringLiteral("Asia/Amman"));
        EXPECT_EQ(local.date(), c.date) << c.utc.toIso8601String().toStdString();
        EXPECT_EQ(local.hour(), c.hour) << c.utc.toIso8601String().toStdString();
        EXPECT_EQ(local.minute(), c.minute) << c.utc.toIso8601String().toStdString();
        EXPECT_EQ(local.offsetSeconds(), c.offsetHours * 3600) << c.utc.toIso8601String().toStdString();
        // Converting to a zone changes only how the instant reads, never the instant.
        EXPECT_TRUE(local.isAtSameMomentAs(c.utc));
    }
}

TEST_F(DateFormatTest, ClinicClockIgnoresTheComputersZone)
{
    // 22:30 UTC falls just after Amman's skipped midnight: 01:30 at +03:00 on the next day.
    const DateTime instant = DateTime::utc(2022, 2, 24, 22, 30);
    // TZ is restored before any expectation runs, so a failing check can't leave the process in
    // the Auckland zone.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Pacific/Auckland");
    tzset();
    const DateTime amman = ClinicClock::local(instant, QStringLiteral("Asia/Amman"));
    // toLocal gives the same instant read in Auckland; converting it must match the result from
    // the UTC value.
    const DateTime localInstant = ClinicClock::local(instant.toLocal(), QStringLiteral("Asia/Amman"));
    qputenv("TZ", previous);
    tzset();
    EXPECT_EQ(amman.date(), QDate(2022, 2, 25));
    EXPECT_EQ(amman.hour(), 1);
    EXPECT_EQ(amman.minute(), 30);
    EXPECT_EQ(localInstant, amman);
}

TEST_F(DateFormatTest, ClinicClockNowFollowsTheInjectedClock)
{
    // 22:00 UTC is still the old year, but Amman at +03:00 is already 01:00 of the new year. The
    // source is cleared before the checks, so a failure leaves no fixed clock behind.
    platform::Clock::setFixed(DateTime::utc(2025, 12, 31, 22, 0));
    const DateTime now = ClinicClock::now(QStringLiteral("Asia/Amman"));
    platform::Clock::setSource({});
    EXPECT_EQ(now.date(), QDate(2026, 1, 1));
    EXPECT_EQ(now.hour(), 1);
}

TEST_F(DateFormatTest, ClinicClockRefusesUnknownZones)
{
    const DateTime instant = DateTime::utc(2025, 1, 1);
    // Only exact zone database names are accepted. An offset form, an empty name and the
    // lower-case spelling of a real zone all throw TimeZoneNotFound.
    for (const QString& name :
         {QStringLiteral("Mars/Olympus"), QStringLiteral("UTC+03:00"), QString(), QStringLiteral("asia/amman")}) {
        EXPECT_THROW((void)ClinicClock::local(instant, name), platform::TimeZoneNotFound) << name.toStdString();
    }
}

} // namespace
