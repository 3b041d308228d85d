/*
 * Checks the calendar's booking rules: converting slot labels to and from minutes, building a
 * slot's start, and offering slots for a day given the working hours and the clinic's clock. It
 * also checks picking a default slot and date, counting overlapping appointments, deciding whether
 * an appointment can be completed, and whether it starts later today. Helpers build per-day hours,
 * either changing single weekdays of the defaults or setting all seven alike. Fixed clocks in
 * named zones stand in for the clinic's now, and a final group repeats the checks on days whose
 * clocks change in Berlin and Amman.
 */
#include "calendar_test_support.h"

#include "models/clinic_working_hours.h"
#include "screens/appointments_calender/models/booking_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using calendar_test::day;
using calendar_test::entry;
using calendar_test::ids;
using calendar_test::inZone;
using platform::DateTime;

namespace {

// The hours are set in field order: the day is enabled, not all-day, and open from the given
// opening time to the given closing time.
ClinicDayHours open(const char* from, const char* to)
{
    return {true, false, QString::fromLatin1(from), QString::fromLatin1(to)};
}

// A closed day keeps ordinary times, so only the disabled flag closes it.
ClinicDayHours closed()
{
    return {false, false, QStringLiteral("08:00"), QStringLiteral("18:00")};
}

ClinicDayHours allDay()
{
    return {true, true, QStringLiteral("08:00"), QStringLiteral("18:00")};
}

// Days are keyed by weekday number with Monday as 1, as the Monday and Tuesday cases below use it.
// Days not listed keep the defaults.
ClinicWorkingHours hoursWith(std::initializer_list<std::pair<int, ClinicDayHours>> changes)
{
    ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    for (const auto& [weekday, dayHours] : changes)
        hours.days[weekday] = dayHours;
    return hours;
}

// The hours start from a default-constructed value, not defaults(), and every weekday from 1 to 7
// is overwritten.
ClinicWorkingHours everyDay(const ClinicDayHours& dayHours)
{
    ClinicWorkingHours hours;
    for (int weekday = 1; weekday <= 7; ++weekday)
        hours.days[weekday] = dayHours;
    return hours;
}

// Monday 10 March 2025; the clinic's clock the day before.
DateTime monday()
{
    return day(2025, 3, 10);
}
DateTime dayBefore()
{
    // Noon on Sunday in Amman, so every slot on Monday still lies in the future.
    return inZone("Asia/Amman", 2025, 3, 9, 12);
}

// ---- labels ------------------------------------------------------------------

TEST(SlotLabels, MinutesToLabel)
{
    const struct {
        int minutes;
        const char* label;
    } cases[] = {{0, "12:00 AM"},   {495, "08:15 AM"},  {720, "12:00 PM"},
                 {780, "01:00 PM"}, {1410, "11:30 PM"}, {59, "12:59 AM"}};
    // Minutes of the day become a zero-padded 12-hour label: 495 is 08:15 AM, and 59 is 12:59 AM.
    for (const auto& c : cases)
        EXPECT_EQ(slotLabelForMinutes(c.minutes), QString::fromLatin1(c.label));
}

TEST(SlotLabels, LabelToMinutes)
{
    const struct {
        const char* label;
        std::optional<int> minutes;
    } cases[] = {{"12:00 AM", 0},      {"12:15 PM", 735}, {"7:00", std::nullopt}, {"01:00 pm", 780},
                 {" 11:30 PM ", 1410}, {"9:30AM", 570},   {"noon", std::nullopt}, {"09:00 AM later", std::nullopt},
                 {"", std::nullopt},   {"12:30 am", 30}};
    // Unlike AppointmentData's reader, this parser is strict. It needs AM or PM and rejects
    // trailing words or 24-hour text, while it accepts surrounding spaces, a missing space before
    // AM, and lowercase.
    for (const auto& c : cases)
        EXPECT_EQ(slotMinutesOfDay(QString::fromLatin1(c.label)), c.minutes) << c.label;
    // Every quarter hour converts to a label and back to the same minutes.
    for (int minutes = 0; minutes < 24 * 60; minutes += 15)
        EXPECT_EQ(slotMinutesOfDay(slotLabelForMinutes(minutes)), minutes);
}

TEST(SlotLabels, SlotStartKeepsTheWallClockOfTheDaysZone)
{
    // The day's own time of 15:45 is dropped, and its date and zone are kept with the slot's clock
    // time.
    const std::optional<DateTime> local = slotStart(DateTime::local(2025, 3, 10, 15, 45), QStringLiteral("09:30 AM"));
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, DateTime::local(2025, 3, 10, 9, 30));

    // Berlin's clocks go forward at 02:00 that morning: 10:00 is still 10:00.
    const std::optional<DateTime> berlin = slotStart(inZone("Europe/Berlin", 2025, 3, 30), QStringLiteral("10:00 AM"));
    // In Berlin's summer time, 10:00 is 08:00 UTC.
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->hour(), 10);
    EXPECT_TRUE(berlin->isAtSameMomentAs(DateTime::utc(2025, 3, 30, 8, 0)));

    // An unreadable label gives no start.
    EXPECT_FALSE(slotStart(monday(), QStringLiteral("later")));
}

// ---- available offeredSlots ------------------------------------------------------------

TEST(AvailableTimeSlots, OffGridOpeningComesFirst)
{
    // Only Monday changes, opening at 08:15.
    const QStringList offeredSlots =
        availableTimeSlots(monday(), dayBefore(), hoursWith({{1, open("08:15", "18:00")}}));
    ASSERT_GE(offeredSlots.size(), 3);
    EXPECT_EQ(offeredSlots.mid(0, 3), QStringList({"08:15 AM", "08:30 AM", "09:00 AM"}));
    // 05:30 PM would end after closing.
    EXPECT_EQ(offeredSlots.last(), "05:00 PM");
    // The opening label comes first, then the half-hour grid from 08:30 to 17:00, which is 1 + 18
    // = 19 slots.
    EXPECT_EQ(offeredSlots.size(), 19);
}

TEST(AvailableTimeSlots, WithoutHoursTheFallbackList)
{
    // With no hours given, the offered list is the fixed fallback list, even on a Monday years
    // ahead.
    const QStringList far = availableTimeSlots(day(2030, 6, 3), dayBefore());
    EXPECT_EQ(far, fallbackTimeSlots());
    // The fallback list keeps 05:30 PM, unlike the default hours, which stop at 05:00 PM.
    EXPECT_EQ(far.size(), 20);
    EXPECT_EQ(far.first(), "08:00 AM");
    EXPECT_EQ(far.last(), "05:30 PM");
    // Late in the afternoon only the last slot is left.
    EXPECT_EQ(availableTimeSlots(monday(), inZone("Asia/Amman", 2025, 3, 10, 17, 10)), QStringList({"05:30 PM"}));
    // At 17:30 the 05:30 PM slot no longer starts after now, so nothing is left.
    EXPECT_TRUE(availableTimeSlots(monday(), inZone("Asia/Amman", 2025, 3, 10, 17, 30)).isEmpty());
}

TEST(AvailableTimeSlots, NowCountsToTheSecond)
{
    const struct {
        DateTime now;
        const char* first;
    } cases[] = {
        {inZone("Asia/Amman", 2025, 3, 10, 9, 0, 0), "09:30 AM"},
        {inZone("Asia/Amman", 2025, 3, 10, 8, 59, 59), "09:00 AM"},
        {DateTime::inZone(platform::TimeZone::named("Asia/Amman"), 2025, 3, 10, 8, 59, 59, 999), "09:00 AM"},
    };
    // At exactly 09:00:00 the 09:00 slot is gone. A second or even a millisecond earlier, it is
    // still offered.
    for (const auto& c : cases) {
        const QStringList offeredSlots = availableTimeSlots(monday(), c.now);
        ASSERT_FALSE(offeredSlots.isEmpty());
        EXPECT_EQ(offeredSlots.first(), QString::fromLatin1(c.first));
    }
}

TEST(AvailableTimeSlots, NowIsTheClinicsWallClockNotTheComputers)
{
    // 23:30 in Amman is still the afternoon in New York and already the
    // evening in Berlin; only the clinic's clock counts.
    const DateTime lateEvening = inZone("Asia/Amman", 2025, 3, 10, 23, 30);
    // At 23:30 on Monday in Amman, no Monday slot is left.
    EXPECT_TRUE(availableTimeSlots(monday(), lateEvening).isEmpty());
    // Tuesday offers the full fallback list of 20.
    EXPECT_EQ(availableTimeSlots(day(2025, 3, 11), lateEvening).size(), 20);
}

TEST(AvailableTimeSlots, AllDayLateSlotNeedsAnAllDayNextDay)
{
    const struct {
        const char* name;
        ClinicDayHours wednesday;
        bool lastOffered;
    } cases[] = {
        {"next day all day", allDay(), true},
        {"next day from midnight", open("00:00", "18:00"), false},
        {"next day closed", closed(), false},
    };
    const DateTime tuesday = day(2025, 3, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tuesday is open all day. Whether the last slot, which runs past midnight, is offered
        // depends on Wednesday.
        const QStringList offeredSlots =
            availableTimeSlots(tuesday, dayBefore(), hoursWith({{2, allDay()}, {3, c.wednesday}}));
        EXPECT_EQ(offeredSlots.first(), "12:00 AM");
        EXPECT_TRUE(offeredSlots.contains("11:00 PM"));
        // Only an all-day Wednesday admits 11:30 PM. Opening at 00:00 or being closed does not.
        EXPECT_EQ(offeredSlots.contains("11:30 PM"), c.lastOffered);
    }
}

TEST(AvailableTimeSlots, OvernightHoursOfThePreviousDay)
{
    const ClinicWorkingHours hours = hoursWith({{1, open("20:00", "02:00")}, {2, closed()}});
    // Monday's 20:00 to 02:00 hours reach into closed Tuesday. The last slot there is 01:00, which
    // ends at 02:00.
    EXPECT_EQ(availableTimeSlots(day(2025, 3, 11), dayBefore(), hours),
              QStringList({"12:00 AM", "12:30 AM", "01:00 AM"}));
    // Monday itself: from 08:00 PM to 11:30 PM (ends 00:30, within 02:00).
    const QStringList mondaySlots = availableTimeSlots(monday(), dayBefore(), hours);
    EXPECT_EQ(mondaySlots.first(), "08:00 PM");
    EXPECT_EQ(mondaySlots.last(), "11:30 PM");

    // With its own off-grid opening, the opening label still stands first.
    const QStringList tuesday = availableTimeSlots(
        day(2025, 3, 11), dayBefore(), hoursWith({{1, open("20:00", "02:00")}, {2, open("08:15", "18:00")}}));
    // The off-grid opening 08:15 stays first. After it come the overnight slots from Monday, then
    // Tuesday's own grid from 08:30.
    EXPECT_EQ(tuesday.mid(0, 5), QStringList({"08:15 AM", "12:00 AM", "12:30 AM", "01:00 AM", "08:30 AM"}));
}

// ---- default slot and days ------------------------------------------------------------

TEST(DefaultTimeSlot, PreferredThenNineThenFirst)
{
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    const struct {
        const char* name;
        DateTime now;
        std::optional<QString> preferred;
        std::optional<ClinicWorkingHours> hours;
        std::optional<QString> expected;
    } cases[] = {
        {"preferred offered", dayBefore(), QStringLiteral("02:00 PM"), hours, QStringLiteral("02:00 PM")},
        {"no preference", dayBefore(), std::nullopt, hours, QStringLiteral("09:00 AM")},
        {"preferred passed", inZone("Asia/Amman", 2025, 3, 10, 8, 10), QStringLiteral("08:00 AM"), hours,
         QStringLiteral("09:00 AM")},
        {"nine passed too", inZone("Asia/Amman", 2025, 3, 10, 9, 10), QStringLiteral("08:00 AM"), std::nullopt,
         QStringLiteral("09:30 AM")},
        {"nothing left", inZone("Asia/Amman", 2025, 3, 10, 18, 0), QStringLiteral("09:00 AM"), hours, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preferred slot wins if it is offered, then 09:00, then the first offered slot. With
        // no hours, the choice comes from the fallback list, so after 09:10 it is 09:30. At 18:00
        // nothing is left, giving nullopt.
        EXPECT_EQ(defaultTimeSlot(monday(), c.now, c.preferred, c.hours), c.expected);
    }
}

TEST(FirstBookableDate, FromTheLaterOfDayAndToday)
{
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    const struct {
        const char* name;
        DateTime day;
        DateTime now;
        std::optional<ClinicWorkingHours> hours;
        QDate expected;
    } cases[] = {
        {"a day with offeredSlots", monday(), dayBefore(), hours, QDate(2025, 3, 10)},
        {"a day in the past starts today", day(2025, 3, 1), dayBefore(), hours, QDate(2025, 3, 9)},
        {"today after hours", monday(), inZone("Asia/Amman", 2025, 3, 10, 17, 30), hours, QDate(2025, 3, 11)},
        {"next day closed", monday(), inZone("Asia/Amman", 2025, 3, 10, 17, 30), hoursWith({{2, closed()}}),
         QDate(2025, 3, 12)},
        {"closed every day: eight days on", monday(), dayBefore(), everyDay(closed()), QDate(2025, 3, 18)},
        {"without hours, after the last slot", monday(), inZone("Asia/Amman", 2025, 3, 10, 17, 40), std::nullopt,
         QDate(2025, 3, 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The search starts from the later of the given day and the clinic's today: 1 March with
        // now on 9 March starts on 9 March. It moves a day at a time past days with no slot left.
        const DateTime result = firstBookableDate(c.day, c.now, c.hours);
        EXPECT_EQ(result.date(), c.expected);
        // The result is always local midnight, whatever zone now is in.
        EXPECT_TRUE(result.zone().isLocal());
    }
}

TEST(DefaultNewAppointmentDate, PicksFromTheShownWeek)
{
    // The week of Monday 10 March; the clinic's Wednesday morning.
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10);
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    // Now is Wednesday, 12 March. A selection inside the shown week is kept unless it is before
    // today, when today is used instead. A later week without a selection opens on its first day,
    // while an earlier week or a selection outside the shown week falls back to today. After
    // hours, today moves on to Thursday.
    const struct {
        const char* name;
        std::optional<DateTime> selected;
        DateTime weekStart;
        DateTime now;
        QDate expected;
    } cases[] = {
        {"selected later this week", day(2025, 3, 14), monday(), now, QDate(2025, 3, 14)},
        {"selected before today", day(2025, 3, 10), monday(), now, QDate(2025, 3, 12)},
        {"nothing selected", std::nullopt, monday(), now, QDate(2025, 3, 12)},
        {"selected in another week", day(2025, 3, 20), monday(), now, QDate(2025, 3, 12)},
        {"a later week", std::nullopt, day(2025, 3, 17), now, QDate(2025, 3, 17)},
        {"a day of a later week", day(2025, 3, 19), day(2025, 3, 17), now, QDate(2025, 3, 19)},
        {"an earlier week", day(2025, 3, 4), day(2025, 3, 3), now, QDate(2025, 3, 12)},
        {"today after hours", std::nullopt, monday(), inZone("Asia/Amman", 2025, 3, 12, 19), QDate(2025, 3, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultNewAppointmentDate(hours, c.now, c.selected, c.weekStart).date(), c.expected);
    }
}

// ---- overlaps, completion, later today ------------------------------------------------------------

TEST(OverlappingAppointments, CountsLiveAppointmentsOfTheDay)
{
    AppointmentData otherDay = entry("other-day", 120);
    otherDay.date = day(2025, 3, 11);
    // Moved to Tuesday, so this entry must not count for Monday.
    const QList<AppointmentData> stored{entry("short", 120, 15), entry("cancelled", 140, 60, "cancelled"),
                                        entry("no-show", 150, 60, "noShow"), otherDay, entry("late", 300)};
    // The candidate is treated as one hour long, and a stored visit blocks at least thirty
    // minutes. At 10:20, short (10:00 to 10:15) still blocks, and no-show at 10:30 falls inside
    // the hour. Cancelled never counts, but no-show does. A start at 09:00 ends as short begins,
    // so it meets nothing.
    const struct {
        const char* name;
        int start;
        QStringList expected;
    } cases[] = {
        {"a 15-minute visit still blocks 20 minutes later", 140, {"short", "no-show"}},
        {"09:00 ends where 10:00 starts", 60, {}},
        {"09:30 runs into 10:00", 90, {"short"}},
        {"after the short visit's half hour", 150, {"no-show"}},
        {"late in the day", 260, {"late"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(overlappingAppointments(stored, monday(), c.start)), c.expected);
    }
}

TEST(CanCompleteAppointmentOn, TodayAndEarlier)
{
    // Half past midnight on the 12th, so the 12th is already today.
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 0, 30);
    const struct {
        std::optional<DateTime> date;
        bool expected;
    } cases[] = {{day(2025, 3, 12), true},
                 {day(2025, 3, 11), true},
                 {day(2024, 12, 31), true},
                 {day(2025, 3, 13), false},
                 {std::nullopt, false}};
    // Any dated day up to the clinic's today can be completed. A later day, or no date at all,
    // cannot.
    for (const auto& c : cases) {
        AppointmentData data = entry("a", 0);
        data.date = c.date;
        EXPECT_EQ(canCompleteAppointmentOn(data, now), c.expected);
    }
}

TEST(StartsLaterToday, ComparesWithTheClinicsNow)
{
    const DateTime now = inZone("Asia/Amman", 2025, 3, 10, 10, 0);
    AppointmentData later;
    later.date = monday();
    later.start = inZone("Asia/Amman", 2025, 3, 10, 11, 0);
    // The date must be the clinic's today, and the start must be after now.
    EXPECT_TRUE(startsLaterToday(later, now));

    AppointmentData earlier = later;
    earlier.start = inZone("Asia/Amman", 2025, 3, 10, 9, 0);
    EXPECT_FALSE(startsLaterToday(earlier, now));

    AppointmentData tomorrow = later;
    tomorrow.date = day(2025, 3, 11);
    EXPECT_FALSE(startsLaterToday(tomorrow, now));

    AppointmentData undated = later;
    undated.date.reset();
    EXPECT_FALSE(startsLaterToday(undated, now));

    // Without a start: 08:00 plus startMinutes on the clinic's clock.
    AppointmentData unstored;
    unstored.date = monday();
    unstored.startMinutes = 150; // 10:30
    // With no start instant, 08:00 plus 150 minutes gives 10:30 on the clinic's clock, which is
    // after 10:00.
    EXPECT_TRUE(startsLaterToday(unstored, now));
    unstored.startMinutes = 120; // 10:00, not after now
    // Equal to now counts as not later.
    EXPECT_FALSE(startsLaterToday(unstored, now));
}

// ---- days whose clocks change ------------------------------------------------------------

TEST(BookingRulesOnClockChanges, SlotsFollowTheWallClock)
{
    const ClinicWorkingHours hours = ClinicWorkingHours::defaults();
    const struct {
        const char* name;
        DateTime day;
        DateTime now;
        const char* first;
        const char* last;
        qsizetype count;
    } cases[] = {
        {"Berlin, clocks forward", day(2025, 3, 30), inZone("Europe/Berlin", 2025, 3, 30, 9, 30), "10:00 AM",
         "05:00 PM", 15},
        {"Berlin, clocks back", day(2025, 10, 26), inZone("Europe/Berlin", 2025, 10, 26, 9, 30), "10:00 AM", "05:00 PM",
         15},
        {"Amman, clocks forward at midnight", day(2022, 2, 25), inZone("Asia/Amman", 2022, 2, 25, 9, 30), "10:00 AM",
         "05:00 PM", 15},
        {"Amman, clocks back at 01:00", day(2021, 10, 29), inZone("Asia/Amman", 2021, 10, 29, 9, 30), "10:00 AM",
         "05:00 PM", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList offeredSlots = availableTimeSlots(c.day, c.now, hours);
        // The count is asserted first so that first() and last() below run only on a list of the
        // expected size.
        ASSERT_EQ(offeredSlots.size(), c.count);
        EXPECT_EQ(offeredSlots.first(), QString::fromLatin1(c.first));
        EXPECT_EQ(offeredSlots.last(), QString::fromLatin1(c.last));
        // 10:00 keeps its wall-clock label on each of these days, so the preferred slot is still
        // offered.
        EXPECT_EQ(defaultTimeSlot(c.day, c.now, QStringLiteral("10:00 AM"), hours), QStringLiteral("10:00 AM"));
    }
}

TEST(BookingRulesOnClockChanges, SkippedHoursAreNotOffered)
{
    // All-day hours every day offer 48 half-hour labels on an ordinary day.
    const ClinicWorkingHours hours = everyDay(allDay());
    const struct {
        const char* name;
        DateTime day;
        DateTime now;
        QStringList skipped;
        qsizetype count;
    } cases[] = {
        {"Berlin 02:00-03:00 does not exist",
         day(2025, 3, 30),
         inZone("Europe/Berlin", 2025, 3, 29, 12),
         {"02:00 AM", "02:30 AM"},
         46},
        {"Berlin 02:00-03:00 happens twice", day(2025, 10, 26), inZone("Europe/Berlin", 2025, 10, 25, 12), {}, 48},
        {"Amman midnight to 01:00 does not exist",
         day(2022, 2, 25),
         inZone("Asia/Amman", 2022, 2, 24, 12),
         {"12:00 AM", "12:30 AM"},
         46},
        {"Amman 00:00-01:00 happens twice", day(2021, 10, 29), inZone("Asia/Amman", 2021, 10, 28, 12), {}, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList offeredSlots = availableTimeSlots(c.day, c.now, hours);
        // A day whose clocks jump ahead loses its two missing labels, leaving 46. A day that
        // repeats an hour still offers each label once, giving 48.
        EXPECT_EQ(offeredSlots.size(), c.count);
        for (const QString& label : c.skipped)
            EXPECT_FALSE(offeredSlots.contains(label)) << label.toStdString();
        // The labels on either side of each change are always offered.
        EXPECT_TRUE(offeredSlots.contains("03:00 AM"));
        EXPECT_TRUE(offeredSlots.contains("01:30 AM"));
    }
}

TEST(BookingRulesOnClockChanges, FirstBookableDatesMoveByCalendarDays)
{
    const struct {
        const char* name;
        DateTime day;
        DateTime now;
        ClinicWorkingHours hours;
        QDate expected;
    } cases[] = {
        {"Berlin, closed every day across the change", day(2025, 10, 20), inZone("Europe/Berlin", 2025, 10, 19, 12),
         everyDay(closed()), QDate(2025, 10, 28)},
        {"Amman, closed every day across the change", day(2021, 10, 25), inZone("Asia/Amman", 2021, 10, 24, 12),
         everyDay(closed()), QDate(2021, 11, 2)},
        {"Berlin, after hours the evening before", day(2025, 10, 25), inZone("Europe/Berlin", 2025, 10, 25, 20),
         ClinicWorkingHours::defaults(), QDate(2025, 10, 26)},
        {"Berlin, the day after the change", day(2025, 10, 26), inZone("Europe/Berlin", 2025, 10, 26, 20),
         ClinicWorkingHours::defaults(), QDate(2025, 10, 27)},
        {"Amman, after hours the evening before", day(2022, 2, 24), inZone("Asia/Amman", 2022, 2, 24, 19),
         ClinicWorkingHours::defaults(), QDate(2022, 2, 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dates advance by calendar day, not by 24-hour steps. Closed every day from 20 October,
        // the result is eight days on, 28 October, across the 25-hour day.
        EXPECT_EQ(firstBookableDate(c.day, c.now, c.hours).date(), c.expected);
    }
}

TEST(BookingRulesOnClockChanges, UnstoredBookingStartsOnTheWallClock)
{
    AppointmentData booking;
    booking.date = day(2025, 3, 30);
    booking.startMinutes = 120; // 10:00
    // On Berlin's clocks-forward day, startMinutes 120 still means 10:00 on the wall clock: after
    // 09:30, but not after 10:30.
    EXPECT_TRUE(startsLaterToday(booking, inZone("Europe/Berlin", 2025, 3, 30, 9, 30)));
    EXPECT_FALSE(startsLaterToday(booking, inZone("Europe/Berlin", 2025, 3, 30, 10, 30)));
}

} // namespace
