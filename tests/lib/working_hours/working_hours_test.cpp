/*
 * Tests the clinic's weekly opening hours: reading them from a stored value, writing them back,
 * validating them, parsing "HH:mm" texts, and deciding whether a one-hour visit that starts at a
 * given moment fits. The helpers build the seven-day default week with selected weekdays replaced,
 * and they make moments in the Asia/Amman zone so that each weekday number maps onto one fixed
 * calendar week. The fixture loads the time zone database once, before any zone is looked up by
 * name. Weekdays run from 1 for Monday to 7 for Sunday throughout.
 */
#include "core/errors.h"
#include "models/clinic.h"
#include "models/clinic_working_hours.h"
#include "lib/firebase/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <QHash>

using platform::DateTime;
using platform::TimeZone;
using platform::Value;
using platform::ValueMap;

namespace {

// Builds one day's hours from Latin-1 literals; the fields come in the order enabled, allDay,
// open, close.
ClinicDayHours day(bool enabled, bool allDay, const char* open, const char* close)
{
    return ClinicDayHours{enabled, allDay, QString::fromLatin1(open), QString::fromLatin1(close)};
}

ClinicWorkingHours hoursWith(std::initializer_list<std::pair<int, ClinicDayHours>> changes)
{
    // Starts from the defaults, 08:00 to 18:00 on all seven days, so weekdays that are not listed
    // stay open.
    ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    // insert replaces the stored day for that weekday, and a key outside 1 to 7 adds an extra
    // entry.
    for (const auto& [weekday, d] : changes)
        hours.days.insert(weekday, d);
    return hours;
}

// 2025-03-10 is a Monday.
DateTime at(int weekday, int hour, int minute)
{
    // The day of the month is 9 + weekday: weekday 1 gives the 10th, a Monday, and weekday 7 gives
    // the 16th, the Sunday after.
    return DateTime::inZone(TimeZone::named("Asia/Amman"), 2025, 3, 9 + weekday, hour, minute);
}

class WorkingHours : public ::testing::Test {
protected:
    // Runs once for the suite, before any test calls TimeZone::named.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }
};

} // namespace

TEST_F(WorkingHours, AnythingButAMapReadsAsDefaults)
{
    // A missing value, a plain text, a number and a list all fall back to the defaults, and those
    // defaults validate with no problem.
    for (const Value& raw : {Value(), Value("09:00-17:00"), Value(3), Value(platform::ValueList{})}) {
        const ClinicWorkingHours hours = ClinicWorkingHours::fromFirestore(raw);
        EXPECT_EQ(hours, ClinicWorkingHours::defaults());
        EXPECT_EQ(hours.validate(), std::nullopt);
    }
    const ClinicWorkingHours hours = Clinic::fromFirestore({}).workingHours;
    // A one-hour visit must end by the close: a 17:00 start plus 60 minutes ends at 18:00 exactly
    // and is allowed, a 17:01 start runs to 18:01 and is refused, and 07:59 starts before the
    // 08:00 opening.
    EXPECT_TRUE(hours.allows(at(1, 8, 0)));
    EXPECT_TRUE(hours.allows(at(1, 17, 0)));
    EXPECT_FALSE(hours.allows(at(1, 17, 1)));
    EXPECT_FALSE(hours.allows(at(1, 7, 59)));
}

TEST_F(WorkingHours, ReadsStoredDaysStrictly)
{
    const ClinicWorkingHours hours = ClinicWorkingHours::fromFirestore(
        ValueMap{{"1", ValueMap{{"open", "09:00"}}},
                 {"2", ValueMap{{"enabled", "true"}, {"allDay", 1}, {"open", Value()}, {"close", " 7:00"}}},
                 {"3", Value("closed")},
                 {"8", ValueMap{{"enabled", true}}}});
    EXPECT_EQ(hours.days.size(), 7);
    // Day 1 has no "enabled" field and reads as closed, while its missing close takes the default
    // 18:00.
    EXPECT_EQ(hours.days.value(1), day(false, false, "09:00", "18:00"));
    // The text "true" and the number 1 are not booleans, so both flags read false; a null open
    // takes the default 08:00, and the close " 7:00" is kept as stored because reading does not
    // check the format.
    EXPECT_EQ(hours.days.value(2), day(false, false, "08:00", " 7:00"));
    // A day stored as something other than a map reads as the default day, and the key "8" is
    // ignored, so exactly seven days remain.
    EXPECT_EQ(hours.days.value(3), ClinicDayHours::defaultDay());
    for (int weekday = 4; weekday <= 7; ++weekday)
        EXPECT_EQ(hours.days.value(weekday), ClinicDayHours::defaultDay()) << weekday;
}

TEST_F(WorkingHours, TimesOfAnotherKindFailTheRead)
{
    // Unlike null, which reads as the default, a time of another kind throws TypeError in either
    // field.
    for (const Value& bad : {Value(900), Value(true), Value(ValueMap{})}) {
        EXPECT_THROW(ClinicWorkingHours::fromFirestore(ValueMap{{"5", ValueMap{{"open", bad}}}}), TypeError);
        EXPECT_THROW(ClinicWorkingHours::fromFirestore(ValueMap{{"5", ValueMap{{"close", bad}}}}), TypeError);
    }
    // A day outside the seven weekdays is never read.
    EXPECT_NO_THROW(ClinicWorkingHours::fromFirestore(ValueMap{{"9", ValueMap{{"open", 1}}}}));
}

TEST_F(WorkingHours, WritesTheStoredForm)
{
    const ValueMap stored = ClinicWorkingHours::defaults().toFirestore();
    EXPECT_EQ(stored.keys(), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    for (const Value& d : stored) {
        EXPECT_EQ(d, Value(ValueMap{{"enabled", true}, {"allDay", false}, {"open", "08:00"}, {"close", "18:00"}}));
    }
    ClinicWorkingHours six = ClinicWorkingHours::defaults();
    six.days.remove(4);
    // Writing a week that lacks a weekday throws StateError rather than storing six days.
    EXPECT_THROW((void)six.toFirestore(), StateError);

    // Reading the stored form gives the same hours back.
    const ClinicWorkingHours custom =
        hoursWith({{5, day(true, false, "20:00", "02:00")}, {7, day(false, true, "10:00", "11:00")}});
    // The custom week holds an overnight Friday and a closed all-day Sunday, and both survive a
    // write followed by a read.
    EXPECT_EQ(ClinicWorkingHours::fromFirestore(custom.toFirestore()), custom);
}

TEST_F(WorkingHours, ValidateGivesTheFirstProblem)
{
    ClinicWorkingHours six = ClinicWorkingHours::defaults();
    six.days.remove(7);
    ClinicWorkingHours eight = ClinicWorkingHours::defaults();
    // Keys 0 and 8 lie outside the weekdays, so an extra key, or key 8 standing in for key 3,
    // still gets the weekdays message.
    eight.days.insert(0, ClinicDayHours::defaultDay());
    ClinicWorkingHours wrongKeys = ClinicWorkingHours::defaults();
    wrongKeys.days.remove(3);
    wrongKeys.days.insert(8, ClinicDayHours::defaultDay());

    const QString weekdays = "Configure all seven weekdays.";
    const QString format = "Opening and closing times must use HH:mm.";
    const QString same = "Choose different times or enable 24 hours.";
    struct Case {
        const char* name;
        ClinicWorkingHours hours;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"defaults", ClinicWorkingHours::defaults(), std::nullopt},
        {"six days", six, weekdays},
        {"eight days", eight, weekdays},
        {"seven days but not 1 to 7", wrongKeys, weekdays},
        {"closed Sunday opening 8:00", hoursWith({{7, day(false, false, "8:00", "18:00")}}), format},
        {"all-day with a bad close", hoursWith({{2, day(true, true, "08:00", "24:00")}}), format},
        {"same times on an open day", hoursWith({{1, day(true, false, "09:00", "09:00")}}), same},
        {"same times all day", hoursWith({{1, day(true, true, "09:00", "09:00")}}), std::nullopt},
        {"same times closed", hoursWith({{1, day(false, false, "09:00", "09:00")}}), std::nullopt},
        {"overnight", hoursWith({{5, day(true, false, "20:00", "02:00")}}), std::nullopt},
        {"format before same times",
         hoursWith({{1, day(true, false, "09:00", "09:00")}, {2, day(true, false, "x", "y")}}), same},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hours.validate(), c.expected) << c.name;
}

TEST_F(WorkingHours, MinutesOfTimeTexts)
{
    // Minutes count from midnight: "08:30" gives 8 × 60 + 30 = 510, and "23:59" gives 1439.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"00:00", 0},
        {"23:59", 1439},
        {"08:30", 510},
        {"24:00", std::nullopt},
        {"7:30", std::nullopt},
        {"07:5", std::nullopt},
        {"07:60", std::nullopt},
        {"07:30\n", std::nullopt},
        {" 07:30", std::nullopt},
        {"", std::nullopt},
        {"\u0660\u0668:\u0663\u0660", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ClinicWorkingHours::minutes(QString::fromUtf8(text)), expected) << text;
}

TEST_F(WorkingHours, AllowsOneHourVisits)
{
    // Friday 20:00 to 02:00; Tuesday all day; Saturday closed unless stated.
    const ClinicWorkingHours overnight =
        hoursWith({{5, day(true, false, "20:00", "02:00")}, {6, day(false, false, "08:00", "18:00")}});
    const ClinicWorkingHours overnightSaturdayOpen =
        hoursWith({{5, day(true, false, "20:00", "02:00")}, {6, day(true, false, "01:30", "05:00")}});
    const ClinicWorkingHours tuesdayAllDay = hoursWith({{2, day(true, true, "08:00", "18:00")}});
    const ClinicWorkingHours tuesdayWednesdayAllDay =
        hoursWith({{2, day(true, true, "08:00", "18:00")}, {3, day(true, true, "08:00", "18:00")}});
    const ClinicWorkingHours wednesdayFromMidnight =
        hoursWith({{2, day(true, true, "08:00", "18:00")}, {3, day(true, false, "00:00", "18:00")}});
    const ClinicWorkingHours sundayAllDayMondayAllDay =
        hoursWith({{7, day(true, true, "08:00", "18:00")}, {1, day(true, true, "08:00", "18:00")}});
    const ClinicWorkingHours sundayAllDayMondayClosed =
        hoursWith({{7, day(true, true, "08:00", "18:00")}, {1, day(false, false, "08:00", "18:00")}});
    const ClinicWorkingHours mondayClosedSundayOvernight =
        hoursWith({{7, day(true, false, "22:00", "03:00")}, {1, day(false, false, "08:00", "18:00")}});

    struct Case {
        const char* name;
        const ClinicWorkingHours& hours;
        DateTime start;
        bool expected;
    };
    const Case cases[] = {
        {"Friday 23:00 ends at midnight", overnight, at(5, 23, 0), true},
        {"Friday 19:59", overnight, at(5, 19, 59), false},
        {"Saturday 01:00 ends at 02:00", overnight, at(6, 1, 0), true},
        {"Saturday 01:30 past Friday's close", overnight, at(6, 1, 30), false},
        {"Saturday 01:30 by its own hours", overnightSaturdayOpen, at(6, 1, 30), true},
        {"Tuesday 23:00 all day", tuesdayAllDay, at(2, 23, 0), true},
        {"Tuesday 00:00 all day", tuesdayAllDay, at(2, 0, 0), true},
        {"Tuesday 23:30 alone", tuesdayAllDay, at(2, 23, 30), false},
        {"Tuesday 23:30 with all-day Wednesday", tuesdayWednesdayAllDay, at(2, 23, 30), true},
        {"Tuesday 23:30 with Wednesday from 00:00", wednesdayFromMidnight, at(2, 23, 30), false},
        {"Sunday 23:30 followed by an all-day Monday", sundayAllDayMondayAllDay, at(7, 23, 30), true},
        {"all-day Sunday does not admit Monday 00:30 by itself", sundayAllDayMondayClosed, at(1, 0, 30), false},
        {"Monday closed but Sunday overnight admits 02:00", mondayClosedSundayOvernight, at(1, 2, 0), true},
        {"Monday closed, 02:30 past Sunday's close", mondayClosedSundayOvernight, at(1, 2, 30), false},
        {"Monday closed, its own hours never admit", mondayClosedSundayOvernight, at(1, 9, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hours.allows(c.start), c.expected) << c.name;
}

TEST_F(WorkingHours, AllowsReadsTheWallClockOfTheStartsZone)
{
    // Monday 08:00 in Amman is 01:00 in New York (the computer's zone here):
    // the clinic-local start is what counts.
    const ScopedTimeZone computer("America/New_York");
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    const DateTime amman = at(1, 8, 0);
    // The Amman moment is 08:00 there, the opening time; the same instant read in New York or
    // Berlin carries another wall clock and is refused.
    EXPECT_TRUE(hours.allows(amman));
    EXPECT_FALSE(hours.allows(amman.toLocal()));
    EXPECT_FALSE(hours.allows(amman.toZone(TimeZone::named("Europe/Berlin"))));
}

TEST_F(WorkingHours, InvalidHoursAreRefusedByAllows)
{
    const ClinicWorkingHours bad = hoursWith({{1, day(true, false, "9", "17:00")}});
    // allows throws StateError for hours that fail validation instead of answering, and "9" is not
    // HH:mm.
    EXPECT_THROW((void)bad.allows(at(1, 10, 0)), StateError);
}

TEST_F(WorkingHours, EqualityAndHash)
{
    const Value stored = ClinicWorkingHours::defaults().toFirestore();
    const ClinicWorkingHours a = ClinicWorkingHours::fromFirestore(stored);
    const ClinicWorkingHours b = ClinicWorkingHours::fromFirestore(stored);
    EXPECT_EQ(a, b);
    // Two weeks read from the same stored form are equal and hash equally.
    EXPECT_EQ(qHash(a), qHash(b));

    ClinicWorkingHours changed = b;
    changed.days[3].close = "18:30";
    EXPECT_NE(a, changed);
    EXPECT_NE(qHash(a), qHash(changed));

    // Keys outside 1 to 7 play no part; a weekday missing on both sides is equal.
    ClinicWorkingHours extra = a;
    // A key outside 1 to 7 is ignored by both equality and hashing.
    extra.days.insert(9, day(false, false, "x", "y"));
    EXPECT_EQ(a, extra);
    EXPECT_EQ(qHash(a), qHash(extra));
    ClinicWorkingHours left = a;
    ClinicWorkingHours right = a;
    left.days.remove(2);
    // A weekday present on one side only makes the weeks differ; once it is removed from both,
    // they are equal again.
    EXPECT_NE(left, right);
    right.days.remove(2);
    EXPECT_EQ(left, right);
}
