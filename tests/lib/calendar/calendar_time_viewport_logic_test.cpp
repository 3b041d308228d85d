/*
 * Checks CalendarTimeViewportLogic, the widget-free rules for where the calendar's hour grid
 * scrolls. A host calls layout(height), then asks scheduleFocus() whether a focus is owed, then
 * calls runScheduledFocus(ready, maxExtent), which returns a Focus of kind None, Retry, Jump or
 * Animate with a scroll target. update(now, week, focusRequest), userScrolled() and goToNow() move
 * the logic between following the clock and browsing. isLive() is true only while it follows and
 * the current week is shown.
 */
#include "calendar_test_support.h"

#include "screens/appointments_calender/widgets/calendar_time_viewport_logic.h"

#include <gtest/gtest.h>

using calendar_test::day;
using calendar_test::inZone;
using platform::DateTime;
using Logic = CalendarTimeViewportLogic;
using Kind = CalendarTimeViewportLogic::Focus::Kind;

namespace {

// Wednesday 12 March 2025 in the clinic; the week from Monday 10 March.
DateTime clinicTime(int hour, int minute = 0, int dayOfMonth = 12)
{
    return inZone("Asia/Amman", 2025, 3, dayOfMonth, hour, minute);
}
DateTime thisWeek()
{
    return day(2025, 3, 10);
}
DateTime nextWeek()
{
    return day(2025, 3, 17);
}
// The largest scroll value of the test grid: 24 hours of 100 pixels less the 500 visible pixels,
// which is 1900.
constexpr double kMaxExtent = 24 * 100 - 500;

// Lays out a 500-pixel grid (100-pixel hours) and runs the focus it asks for.
Logic::Focus layOutAndFocus(Logic& logic, bool ready = true)
{
    // At 500 pixels the hours are 100 high. When no focus is owed the helper returns a default
    // Focus, which the tests compare as kind None.
    logic.layout(500);
    if (!logic.scheduleFocus())
        return {};
    return logic.runScheduledFocus(ready, kMaxExtent);
}

TEST(CalendarTimeViewportLogic, HourHeightFillsFiveHoursAtLeast64Pixels)
{
    // The hour height is a fifth of the available height, but never under 64 pixels. So 321 gives
    // 64.2, 320 gives exactly 64, 250 and 0 fall back to 64, and 1000 gives 200.
    const struct {
        double available;
        double hour;
    } cases[] = {{500, 100}, {250, 64}, {320, 64}, {321, 64.2}, {0, 64}, {1000, 200}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Logic::hourHeightFor(c.available), c.hour) << c.available;
}

TEST(CalendarTimeViewportLogic, TargetKeepsTwoHoursAboveTheCurrentOne)
{
    // The target leaves two hour rows above the current hour: (hour - 2) × hourHeight, clamped to
    // [0, maxExtent]. Hour 10 gives 800, hours 0 to 2 clamp up to 0, and hour 23 gives 2100, which
    // clamps down to 1900. With a negative extent the lower bound wins.
    const struct {
        int hour;
        double target;
    } cases[] = {{1, 0}, {0, 0}, {2, 0}, {10, 800}, {21, 1900}, {23, kMaxExtent}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Logic::focusTarget(c.hour, 100, kMaxExtent), c.target) << c.hour;
    EXPECT_DOUBLE_EQ(Logic::focusTarget(10, 100, -5), 0);
}

TEST(CalendarTimeViewportLogic, CurrentWeekByCalendarDays)
{
    // The current week is the seven calendar days from the shown Monday. Monday 10 at 00:00 and
    // Sunday 16 at 23:59 are inside it, while Monday 17 and Sunday 9 are not.
    EXPECT_TRUE(Logic::isCurrentWeek(clinicTime(0, 0, 10), thisWeek()));
    EXPECT_TRUE(Logic::isCurrentWeek(clinicTime(23, 59, 16), thisWeek()));
    EXPECT_FALSE(Logic::isCurrentWeek(clinicTime(0, 0, 17), thisWeek()));
    EXPECT_FALSE(Logic::isCurrentWeek(clinicTime(23, 59, 9), thisWeek()));
    // A week whose clocks change still has seven calendar days.
    EXPECT_TRUE(Logic::isCurrentWeek(inZone("Europe/Berlin", 2025, 3, 30, 23, 30), day(2025, 3, 24)));
}

TEST(CalendarTimeViewportLogic, FirstFocusJumpsOnceTheGridHasItsSize)
{
    Logic logic(clinicTime(1, 30), thisWeek(), 0);
    EXPECT_TRUE(logic.isLive());
    // Not laid out yet: the focus waits and stays needed.
    EXPECT_EQ(layOutAndFocus(logic, false).kind, Kind::Retry);
    // A Retry, returned because the grid was not ready, leaves the focus owed but unscheduled, so
    // the host must schedule it again.
    EXPECT_TRUE(logic.needsFocus());
    EXPECT_FALSE(logic.isFocusScheduled());

    ASSERT_TRUE(logic.scheduleFocus());
    // While one focus waits, a second scheduleFocus() is refused.
    EXPECT_FALSE(logic.scheduleFocus()); // one waiting focus at a time
    EXPECT_EQ(logic.runScheduledFocus(true, kMaxExtent), (Logic::Focus{Kind::Jump, 0}));
    EXPECT_FALSE(logic.needsFocus());
    // Nothing more until something changes.
    EXPECT_FALSE(logic.scheduleFocus());
}

TEST(CalendarTimeViewportLogic, LateHourClampsToTheEnd)
{
    Logic logic(clinicTime(23, 10), thisWeek(), 0);
    // 23:10 gives 21 × 100 = 2100, which is past 1900, so the jump stops at the end of the range.
    EXPECT_EQ(layOutAndFocus(logic), (Logic::Focus{Kind::Jump, kMaxExtent}));
}

TEST(CalendarTimeViewportLogic, NewHeightRefocusesWhileLive)
{
    Logic logic(clinicTime(10), thisWeek(), 0);
    layOutAndFocus(logic);
    // Laying out again at the same height owes nothing. Only a new height does.
    logic.layout(500);
    EXPECT_FALSE(logic.needsFocus()); // same height
    logic.layout(1000);
    EXPECT_TRUE(logic.needsFocus());
    ASSERT_TRUE(logic.scheduleFocus());
    // At 1000 pixels each hour is 200 high, so hour 10 targets 8 × 200 = 1600, within the extent
    // 4800 - 1000 = 3800.
    EXPECT_EQ(logic.runScheduledFocus(true, 24 * 200 - 1000), (Logic::Focus{Kind::Jump, 1600}));
}

TEST(CalendarTimeViewportLogic, BrowsingIgnoresTheClockUntilNow)
{
    Logic logic(clinicTime(10), thisWeek(), 0);
    layOutAndFocus(logic);
    // userScrolled() reports true only on the change from following to browsing.
    EXPECT_TRUE(logic.userScrolled());
    EXPECT_FALSE(logic.userScrolled()); // already browsing
    EXPECT_FALSE(logic.isLive());

    // Minute ticks and a new hour move nothing while browsing.
    logic.update(clinicTime(10, 1), thisWeek(), 0);
    logic.update(clinicTime(11, 0), thisWeek(), 0);
    EXPECT_FALSE(logic.isFollowing());
    EXPECT_EQ(layOutAndFocus(logic).kind, Kind::None);

    // "Now" glides back.
    logic.goToNow();
    EXPECT_TRUE(logic.isLive());
    // The clock now reads 11:00, so the target is 900 and the move glides. The animation flag is
    // spent by this focus.
    EXPECT_EQ(layOutAndFocus(logic), (Logic::Focus{Kind::Animate, 900}));
    EXPECT_FALSE(logic.animatesNextFocus());
}

TEST(CalendarTimeViewportLogic, ClockTicksWhileFollowing)
{
    const struct {
        const char* name;
        DateTime next;
        Kind focus;
    } cases[] = {
        {"a minute later", clinicTime(10, 1), Kind::None},
        {"the next hour", clinicTime(11, 0), Kind::Animate},
        {"the same hour the next day", clinicTime(10, 0, 13), Kind::Animate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logic logic(clinicTime(10), thisWeek(), 0);
        layOutAndFocus(logic);
        // The first focus was a Jump. After that, a new hour animates, even the same hour on the
        // next day, while a new minute owes nothing.
        logic.update(c.next, thisWeek(), 0);
        EXPECT_EQ(layOutAndFocus(logic).kind, c.focus);
    }
}

TEST(CalendarTimeViewportLogic, FocusRequestRefocusesEvenAfterBrowsing)
{
    Logic logic(clinicTime(10), thisWeek(), 0);
    layOutAndFocus(logic);
    logic.userScrolled();
    // Raising the focus request from 0 to 1 follows again even while browsing. At 10:05 the target
    // is still 800.
    logic.update(clinicTime(10, 5), thisWeek(), 1);
    EXPECT_TRUE(logic.isLive());
    EXPECT_EQ(layOutAndFocus(logic), (Logic::Focus{Kind::Animate, 800}));
}

TEST(CalendarTimeViewportLogic, OtherWeeksBrowseAndTheCurrentWeekFollowsAgain)
{
    Logic logic(clinicTime(14), thisWeek(), 0);
    layOutAndFocus(logic);

    logic.update(clinicTime(14), nextWeek(), 0);
    EXPECT_FALSE(logic.isFollowing());
    EXPECT_FALSE(logic.isLive());
    EXPECT_EQ(layOutAndFocus(logic).kind, Kind::None);
    // Time passing on another week changes nothing.
    logic.update(clinicTime(15), nextWeek(), 0);
    EXPECT_FALSE(logic.isFollowing());

    // Back on the current week it follows again, and 15:00 targets 13 × 100 = 1300.
    logic.update(clinicTime(15), thisWeek(), 0);
    EXPECT_TRUE(logic.isLive());
    EXPECT_EQ(layOutAndFocus(logic), (Logic::Focus{Kind::Animate, 1300}));

    // "Now" on another week follows, but focuses only once the shell shows
    // the current week.
    logic.update(clinicTime(15), nextWeek(), 0);
    logic.goToNow();
    EXPECT_TRUE(logic.isFollowing());
    EXPECT_FALSE(logic.isLive());
    EXPECT_EQ(layOutAndFocus(logic).kind, Kind::None);
    logic.update(clinicTime(15), thisWeek(), 0);
    EXPECT_EQ(layOutAndFocus(logic), (Logic::Focus{Kind::Animate, 1300}));
}

TEST(CalendarTimeViewportLogic, FocusWaitingWhenTheUserScrollsIsDropped)
{
    Logic logic(clinicTime(10), thisWeek(), 0);
    logic.layout(500);
    ASSERT_TRUE(logic.scheduleFocus());
    // A user scroll between scheduling and running drops the waiting focus.
    logic.userScrolled();
    EXPECT_EQ(logic.runScheduledFocus(true, kMaxExtent).kind, Kind::None);
}

} // namespace
