/*
 * Checks how AppointmentData reads time labels, builds itself from stored appointment records, and
 * places itself on the calendar. Records come from Appointment::fromFirestore over plain value
 * maps, covering current records with an instant and zone, legacy records with a date and a label,
 * and empty ones, so each fallback is exercised. The calendar part tests day and week indexing,
 * filtering to a day, the priority order, grouping into overlapping clusters, and lane layout with
 * folding of what does not fit. The calendar_test helpers build the appointments in each table.
 */
#include "calendar_test_support.h"

#include "platform/database/value.h"
#include "screens/appointments_calender/models/appointment_data.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using calendar_test::day;
using calendar_test::entry;
using calendar_test::ids;
using calendar_test::inZone;
using platform::DateTime;
using platform::Timestamp;
using platform::ValueMap;

namespace {

// Value maps store Timestamps, so every DateTime in a record passes through here.
Timestamp ts(const DateTime& dt)
{
    return Timestamp::fromDateTime(dt);
}

// ---- labels ------------------------------------------------------------------

struct LabelCase {
    const char* label;
    int minutesAfterEight;
};

// GoogleTest calls this to print a case, so a failing parameter shows its label rather than raw
// bytes.
void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.label;
}

class StartMinutesFromLabel : public ::testing::TestWithParam<LabelCase> { };

TEST_P(StartMinutesFromLabel, ReadsTheLeadingTime)
{
    EXPECT_EQ(AppointmentData::startMinutesFromLabel(QString::fromUtf8(GetParam().label)), GetParam().minutesAfterEight)
        << GetParam().label;
}

// All values are minutes after 08:00, so times before it are negative: 12:30 AM is 30 − 480 =
// −450. "noon", an empty label and the single-digit minute in "9:5 AM" fall back to 0. Trailing
// text after the time is ignored, and 24-hour labels such as "18:00" are read too.
INSTANTIATE_TEST_SUITE_P(Labels, StartMinutesFromLabel,
                         ::testing::Values(LabelCase{"08:00 AM", 0}, LabelCase{"12:00 PM", 240},
                                           LabelCase{"12:30 AM", -450}, LabelCase{"7:45", -15}, LabelCase{"18:00", 600},
                                           LabelCase{"noon", 0}, LabelCase{"", 0}, LabelCase{" 9:05am ", 65},
                                           LabelCase{"01:15 pm", 315}, LabelCase{"10:00 AM (room 2)", 120},
                                           LabelCase{"12:00", 240}, LabelCase{"9:5 AM", 0}),
                         olvex_test::NameByData());

TEST(AppointmentDataLabels, StartLabelsUseTwoDigitTwelveHourClock)
{
    const struct {
        int hour, minute;
        const char* label;
    } cases[] = {
        {9, 5, "09:05 AM"}, {0, 30, "12:30 AM"}, {13, 0, "01:00 PM"}, {12, 0, "12:00 PM"}, {23, 59, "11:59 PM"}};
    // Hours are zero-padded on a 12-hour clock: 0:30 becomes "12:30 AM" and 13:00 becomes "01:00
    // PM".
    for (const auto& c : cases)
        EXPECT_EQ(AppointmentData::timeLabelOf(DateTime::utc(2025, 1, 1, c.hour, c.minute)),
                  QString::fromLatin1(c.label));
}

// ---- reading a record ------------------------------------------------------------

TEST(AppointmentDataFromAppointment, CurrentRecordReadsInItsOwnZone)
{
    // 22:30 UTC on 10 March is 01:30 on 11 March in Amman, whatever the
    // computer's zone.
    const ValueMap doc{{"patientId", "p1"},
                       {"serviceName", "Checkup"},
                       {"startAt", ts(DateTime::utc(2025, 3, 10, 22, 30))},
                       {"endAt", ts(DateTime::utc(2025, 3, 10, 22, 40))},
                       {"timezone", "Asia/Amman"},
                       {"status", "confirmed"},
                       {"schemaVersion", 2}};
    const AppointmentData data = AppointmentData::fromAppointment(Appointment::fromFirestore("a1", doc));

    EXPECT_EQ(data.id, "a1");
    EXPECT_EQ(data.time, "01:30 AM");
    // 01:30 is 90 minutes after midnight, so it is 90 − 480 = −390 minutes from 08:00.
    EXPECT_EQ(data.startMinutes, -390);
    ASSERT_TRUE(data.start);
    EXPECT_EQ(data.start->zone().name(), "Asia/Amman");
    EXPECT_EQ(data.start->hour(), 1);
    ASSERT_TRUE(data.date);
    // The day is kept as local midnight of the Amman date, not as the start instant.
    EXPECT_TRUE(data.date->zone().isLocal());
    EXPECT_EQ(data.date->date(), QDate(2025, 3, 11));
    EXPECT_EQ(data.date->hour(), 0);
    EXPECT_EQ(data.dayIndex, 1); // Tuesday
    // With no name field, the patient id stands in. The type falls back to the status, and the
    // reason comes from serviceName.
    EXPECT_EQ(data.patientName, "p1");
    EXPECT_EQ(data.type, "confirmed");
    EXPECT_EQ(data.reason, "Checkup");
    EXPECT_EQ(data.status, "confirmed");
    EXPECT_EQ(data.schemaVersion, 2);
    EXPECT_EQ(data.patientId, QString("p1"));
    // The display form drops the leading zero that the stored label keeps.
    EXPECT_EQ(data.displayTime(), "1:30 AM");
    // Ten minutes long, yet drawn at least half an hour tall.
    EXPECT_EQ(data.calendarSpanMinutes(), 10);
    // The end counts at least thirty minutes: −390 + 30 = −360, while the true span stays 10.
    EXPECT_EQ(data.endMinutes(), -360);
}

// A 09:00 visit booked on a computer in Amman carries the legacy date of
// midnight on that computer's clock (21:00 UTC the evening before). Whatever
// this computer's zone, the visit stands on the day of its start in Amman.
TEST(AppointmentDataFromAppointment, DayComesFromTheStartInItsOwnZoneNotTheLegacyMidnight)
{
    const DateTime start = inZone("Asia/Amman", 2026, 12, 28, 9, 0);
    const ValueMap doc{{"date", ts(inZone("Asia/Amman", 2026, 12, 28, 0, 0))},
                       {"time", "09:00 AM"},
                       {"startAt", ts(start)},
                       {"endAt", ts(start.add(std::chrono::minutes(30)))},
                       {"timezone", "Asia/Amman"},
                       {"patient_name", "Salma Al-Tamimi"},
                       {"status", "scheduled"},
                       {"schemaVersion", 2}};
    const AppointmentData data = AppointmentData::fromAppointment(Appointment::fromFirestore("amman", doc));
    ASSERT_TRUE(data.date);
    EXPECT_EQ(data.date->date(), QDate(2026, 12, 28));
    EXPECT_EQ(data.date->hour(), 0);
    // 28 December 2026 is a Monday, so both the plain index and the index for a week starting that
    // day are 0.
    EXPECT_EQ(data.dayIndex, 0); // Monday
    EXPECT_EQ(data.dayIndexForWeek(DateTime::local(2026, 12, 28)), 0);
    EXPECT_TRUE(data.occursOn(DateTime::local(2026, 12, 28)));
    // 09:00 is 60 minutes after 08:00, taken from startAt rather than from the legacy date.
    EXPECT_EQ(data.startMinutes, 60);
}

TEST(AppointmentDataFromAppointment, UnknownZoneLeavesTheInstantsAsRead)
{
    const DateTime start = DateTime::utc(2025, 3, 10, 9, 0);
    // The zone name matches no known zone.
    const ValueMap doc{{"patientId", "p1"}, {"startAt", ts(start)}, {"timezone", "Mars/Olympus"}};
    const AppointmentData data = AppointmentData::fromAppointment(Appointment::fromFirestore("a1", doc));
    ASSERT_TRUE(data.start);
    EXPECT_TRUE(data.start->isAtSameMomentAs(start));
    EXPECT_TRUE(data.start->zone().isLocal());
    // The label is read from the start on this computer's clock, the same zone the start instant
    // is shown in.
    EXPECT_EQ(data.time, AppointmentData::timeLabelOf(start.toLocal()));
    // No end: an hour.
    EXPECT_FALSE(data.end);
    // With no end, the span counts one hour.
    EXPECT_EQ(data.calendarSpanMinutes(), 60);
}

TEST(AppointmentDataFromAppointment, LegacyRecordKeepsItsDateTimeAndTexts)
{
    const ValueMap doc{{"date", ts(DateTime::local(2024, 3, 1))},
                       {"time", "2:30 PM"},
                       {"duration", 45},
                       {"patient_name", "Lina Haddad"},
                       {"title", "Vaccination"},
                       {"type", "Follow-up"},
                       {"status", "scheduled"}};
    // The record has no startAt, so the legacy date and time fields are the only source.
    const AppointmentData data = AppointmentData::fromAppointment(Appointment::fromFirestore("old", doc));
    EXPECT_EQ(data.time, "2:30 PM");
    // The label is kept as written, and 2:30 PM gives 14:30 − 08:00 = 390 minutes.
    EXPECT_EQ(data.startMinutes, 390);
    EXPECT_EQ(data.date, DateTime::local(2024, 3, 1));
    // 1 March 2024 is a Friday, index 4 from Monday.
    EXPECT_EQ(data.dayIndex, 4); // Friday
    EXPECT_EQ(data.patientName, "Lina Haddad");
    EXPECT_EQ(data.type, "Follow-up");
    EXPECT_EQ(data.reason, "Vaccination");
    // A record without schemaVersion counts as version 1.
    EXPECT_EQ(data.schemaVersion, 1);
    // A legacy duration field sets the span directly.
    EXPECT_EQ(data.calendarSpanMinutes(), 45);
    EXPECT_EQ(data.displayTime(), "2:30 PM");
}

TEST(AppointmentDataFromAppointment, FallBacksWithoutDateOrNames)
{
    // A start on a Sunday and nothing else.
    const ValueMap sunday{{"startAt", ts(DateTime::local(2025, 3, 16, 10, 0))}};
    const AppointmentData withStart = AppointmentData::fromAppointment(Appointment::fromFirestore("s", sunday));
    // With no date field, the day index comes from the start: Sunday is 6.
    EXPECT_EQ(withStart.dayIndex, 6);
    // Without any name or status the texts fall back to fixed values.
    EXPECT_EQ(withStart.patientName, "Patient");
    EXPECT_EQ(withStart.type, "scheduled");
    EXPECT_EQ(withStart.reason, "");

    // An empty record leaves every derived field at its zero value.
    const AppointmentData empty = AppointmentData::fromAppointment(Appointment::fromFirestore("e", {}));
    EXPECT_FALSE(empty.date);
    EXPECT_EQ(empty.dayIndex, 0);
    EXPECT_EQ(empty.time, "");
    EXPECT_EQ(empty.startMinutes, 0);
    EXPECT_EQ(empty.dayIndexForWeek(day(2025, 3, 10)), 0);
    // A record with no date occurs on none of the nine days checked, from 9 to 17 March.
    for (int offset = -1; offset < 8; ++offset)
        EXPECT_FALSE(empty.occursOn(day(2025, 3, 10 + offset)));
}

TEST(AppointmentDataFromAppointment, DisplayTimeWithoutStartNormalisesTheLabel)
{
    AppointmentData data;
    data.time = QStringLiteral("09:05am");
    // A readable 12-hour label is rewritten with a space and uppercase AM. A 24-hour label is left
    // as written.
    EXPECT_EQ(data.displayTime(), "9:05 AM");
    data.time = QStringLiteral("14:00");
    EXPECT_EQ(data.displayTime(), "14:00");
}

TEST(AppointmentDataSpan, EndNotAfterStartCountsAnHour)
{
    AppointmentData data = entry("a", 60, 0);
    EXPECT_EQ(data.calendarSpanMinutes(), 60);
    // An end before the start falls back to an hour, the same as an end equal to it.
    data.end = data.start->subtract(std::chrono::minutes(5));
    EXPECT_EQ(data.calendarSpanMinutes(), 60);
    data = entry("b", 60, 90);
    // 90 minutes and 59 seconds still counts as 90.
    data.end = data.end->add(std::chrono::seconds(59));
    EXPECT_EQ(data.calendarSpanMinutes(), 90); // truncated to whole minutes
}

// ---- weeks and days ------------------------------------------------------------------

TEST(AppointmentDataWeek, DaysAreCountedOnTheCalendar)
{
    const struct {
        DateTime date;
        DateTime weekStart;
        int index;
        bool inWeek;
    } cases[] = {
        {day(2025, 3, 16), day(2025, 3, 10), 6, true},
        {day(2025, 3, 9), day(2025, 3, 10), -1, false},
        {day(2025, 3, 17), day(2025, 3, 10), 7, false},
        // Weeks whose clocks change, in Berlin and in Amman; the week start
        // given at its own noon does not change the count.
        {inZone("Europe/Berlin", 2025, 3, 30, 23, 30), day(2025, 3, 24), 6, true},
        {inZone("Europe/Berlin", 2025, 10, 26, 0, 10), inZone("Europe/Berlin", 2025, 10, 20, 12), 6, true},
        {inZone("Asia/Amman", 2022, 2, 25, 1, 0), day(2022, 2, 21), 4, true},
    };
    // Days are counted on the calendar from the week start, so a 25-hour or 23-hour day still
    // moves the index by one. An index of −1 or 7 lies outside the week.
    for (const auto& c : cases) {
        AppointmentData data;
        data.date = c.date;
        EXPECT_EQ(data.dayIndexForWeek(c.weekStart), c.index) << c.date.toIso8601String().toStdString();
        EXPECT_EQ(data.isInWeekStarting(c.weekStart), c.inWeek);
    }
}

TEST(AppointmentDataDay, AppointmentsForDaySortsByStartThenId)
{
    AppointmentData other = entry("x", 0);
    other.date = day(2025, 3, 11);
    const QList<AppointmentData> list{entry("c", 60), entry("b", 0), other, entry("a", 60)};
    // Day 11's entry x is filtered out. b at 0 comes first, then a and c, which share start 60, in
    // id order.
    EXPECT_EQ(ids(appointmentsForDay(list, day(2025, 3, 10))), QStringList({"b", "a", "c"}));
    // Any time of the day names the day.
    EXPECT_EQ(ids(appointmentsForDay(list, DateTime::local(2025, 3, 11, 17, 45))), QStringList({"x"}));
}

// ---- priority, clusters and lanes ------------------------------------------------------------

TEST(CalendarPriority, CancelledLastThenStartThenId)
{
    const AppointmentData cancelled = entry("a", 0, 60, "cancelled");
    const AppointmentData noShow = entry("z", 120, 60, "noShow");
    // A cancelled appointment sorts after every live one, even a no-show that starts later.
    EXPECT_GT(compareCalendarPriority(cancelled, noShow), 0);
    EXPECT_LT(compareCalendarPriority(noShow, cancelled), 0);
    // Among live appointments, the earlier start comes first. At equal starts, the lower id comes
    // first.
    EXPECT_LT(compareCalendarPriority(entry("b", 0), entry("a", 30)), 0);
    EXPECT_LT(compareCalendarPriority(entry("a", 30), entry("b", 30)), 0);
    EXPECT_EQ(compareCalendarPriority(entry("a", 30), entry("a", 30)), 0);
}

TEST(CalendarClusters, TouchingAppointmentsOpenANewCluster)
{
    // The input is unsorted. The clusters come out in start order, and a start equal to the
    // previous end does not join it.
    const QList<QList<AppointmentData>> touching = clusterAppointments({entry("b", 120), entry("a", 60)});
    ASSERT_EQ(touching.size(), 2);
    EXPECT_EQ(ids(touching[0]), QStringList({"a"}));
    EXPECT_EQ(ids(touching[1]), QStringList({"b"}));

    // 09:00-09:10 still covers half an hour, so 09:20 joins it; 09:50 starts
    // before 09:20's end and joins as well; 11:20 starts a cluster of its own.
    const QList<QList<AppointmentData>> chained =
        clusterAppointments({entry("a", 60, 10), entry("b", 80), entry("c", 110), entry("d", 200)});
    ASSERT_EQ(chained.size(), 2);
    EXPECT_EQ(ids(chained[0]), QStringList({"a", "b", "c"}));
    EXPECT_EQ(ids(chained[1]), QStringList({"d"}));
    // No appointments give no clusters.
    EXPECT_TRUE(clusterAppointments({}).isEmpty());
}

struct ExpectedPlacement {
    const char* id;
    int lane;
    int laneCount;
    QStringList hidden;
};

struct LayoutCase {
    const char* name;
    QList<AppointmentData> appointments;
    int maxLanes;
    QList<ExpectedPlacement> placements;
};

TEST(CalendarLayout, LanesAndFolding)
{
    // Each case lists placements in the order returned. In the lane-reuse case, a ends at 10:00,
    // so c at 10:00 takes lane 0 again while b, still running, keeps lane 1, and all three share a
    // cluster of two lanes. With 0 lanes allowed, only a is placed, and b and the cancelled c are
    // hidden behind it.
    const QList<LayoutCase> cases{
        {"short record still blocks half an hour",
         {entry("a", 60, 10), entry("b", 80)},
         3,
         {{"a", 0, 2, {}}, {"b", 1, 2, {}}}},
        {"back to back: two clusters of one lane",
         {entry("a", 60), entry("b", 120)},
         3,
         {{"a", 0, 1, {}}, {"b", 0, 1, {}}}},
        {"three at one time, two lanes: the last lane folds",
         {entry("c", 120), entry("a", 120), entry("b", 120)},
         2,
         {{"a", 0, 2, {}}, {"b", 1, 2, {"c"}}}},
        {"scheduled before cancelled at the same time",
         {entry("a", 120, 60, "cancelled"), entry("b", 120)},
         2,
         {{"b", 0, 2, {}}, {"a", 1, 2, {}}}},
        {"a lane is reused once free",
         {entry("a", 60), entry("b", 90), entry("c", 120)},
         4,
         {{"a", 0, 2, {}}, {"c", 0, 2, {}}, {"b", 1, 2, {}}}},
        {"no room counts as one lane",
         {entry("a", 120), entry("b", 120), entry("c", 120, 60, "cancelled")},
         0,
         {{"a", 0, 1, {"b", "c"}}}},
        {"all lanes fit",
         {entry("a", 0), entry("b", 0), entry("c", 0)},
         3,
         {{"a", 0, 3, {}}, {"b", 1, 3, {}}, {"c", 2, 3, {}}}},
        {"empty day", {}, 2, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<CalendarPlacement> placements = layoutDayAppointments(c.appointments, c.maxLanes);
        // The size is asserted first so that indexing the expected list below cannot run past its
        // end.
        ASSERT_EQ(placements.size(), c.placements.size());
        for (qsizetype i = 0; i < placements.size(); ++i) {
            EXPECT_EQ(placements[i].appointment.id, QString::fromLatin1(c.placements[i].id));
            EXPECT_EQ(placements[i].lane, c.placements[i].lane);
            EXPECT_EQ(placements[i].laneCount, c.placements[i].laneCount);
            EXPECT_EQ(ids(placements[i].hiddenAppointments), c.placements[i].hidden);
        }
    }
}

TEST(CalendarLayout, PlacementsCarryTheirClusterInPriorityOrder)
{
    // The cancelled b starts before c at 10:10, yet sorts after it. a at 13:00 stands alone.
    const QList<CalendarPlacement> placements =
        layoutDayAppointments({entry("b", 120, 60, "cancelled"), entry("c", 130), entry("a", 300)}, 2);
    ASSERT_EQ(placements.size(), 3);
    EXPECT_EQ(ids(placements[0].cluster), QStringList({"c", "b"}));
    EXPECT_EQ(ids(placements[1].cluster), QStringList({"c", "b"}));
    EXPECT_EQ(ids(placements[2].cluster), QStringList({"a"}));
}

} // namespace
