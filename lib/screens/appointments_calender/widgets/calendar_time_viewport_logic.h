#pragma once

// What the calendar's time viewport decides, apart from the scroll widget:
// the hour height, whether it follows the current hour (live) or lets the
// user browse, when it should scroll to the current hour and whether that
// glides or jumps.
//
// The viewport follows the current time while the current week is shown and
// until the user scrolls by hand; "Now", a new focus request (entering the
// calendar section, going to today) or a change of the shown week back to the
// current week return it to following. The first focus jumps once the grid
// has its size; later ones glide.

#include "platform/timezone/date_time.h"

#include <optional>

class CalendarTimeViewportLogic {
public:
    // The mode header above the grid.
    static constexpr int headerHeight = 40;
    // Five hours fill the view, and an hour is never shorter than this.
    static constexpr double minimumHourHeight = 64.0;
    static constexpr int visibleHours = 5;
    // The current hour stands this many hour rows below the top.
    static constexpr int hoursAboveCurrent = 2;
    // The glide back to the current hour (ease-out cubic).
    static constexpr int focusAnimationMs = 280;

    // What the scroll view does when a scheduled focus runs.
    struct Focus {
        enum class Kind {
            None,    // nothing (no longer following, or another week)
            Retry,   // the scroll extents are not known yet; try on the next layout
            Jump,    // scroll to target at once
            Animate, // glide to target over focusAnimationMs
        };
        Kind kind = Kind::None;
        double target = 0;
        friend bool operator==(const Focus&, const Focus&) = default;
    };

    CalendarTimeViewportLogic(platform::DateTime now, platform::DateTime weekStart, int focusRequest);

    [[nodiscard]] const platform::DateTime& now() const { return m_now; }
    [[nodiscard]] const platform::DateTime& weekStart() const { return m_weekStart; }
    [[nodiscard]] int focusRequest() const { return m_focusRequest; }

    [[nodiscard]] bool isFollowing() const { return m_following; }
    [[nodiscard]] bool needsFocus() const { return m_needsFocus; }
    [[nodiscard]] bool isFocusScheduled() const { return m_focusScheduled; }
    [[nodiscard]] bool animatesNextFocus() const { return m_animateNextFocus; }
    // The hour height of the last layout; none before the first.
    [[nodiscard]] std::optional<double> hourHeight() const { return m_hourHeight; }

    // Whether now's calendar day lies in the seven days from weekStart's.
    static bool isCurrentWeek(const platform::DateTime& now, const platform::DateTime& weekStart);
    [[nodiscard]] bool isCurrentWeekShown() const { return isCurrentWeek(m_now, m_weekStart); }
    // Following and the current week is shown: the header says so.
    [[nodiscard]] bool isLive() const { return m_following && isCurrentWeekShown(); }

    // The larger of a fifth of the available height and minimumHourHeight.
    static double hourHeightFor(double availableHeight);
    // The current hour two rows below the top, within 0 and the maximum extent.
    static double focusTarget(int hour, double hourHeight, double maxScrollExtent);

    // Lays the grid out for the available height below the header and
    // returns the hour height; a changed height while live asks for a focus.
    double layout(double availableHeight);

    // Whether a focus should now be scheduled for after the current layout;
    // marks it scheduled when so. True only for the current week, while
    // following, when a focus is needed and none is waiting yet.
    bool scheduleFocus();

    // The scheduled focus runs: scrollReady tells whether the scroll position
    // is attached and its extents known.
    Focus runScheduledFocus(bool scrollReady, double maxScrollExtent);

    // The user scrolled the grid vertically (not an idle notification). Ends
    // following; returns whether it did.
    bool userScrolled();

    // "Now": follow again and glide to the current hour. The caller then
    // moves the shell to today.
    void goToNow();

    // New values from the shell.
    void update(const platform::DateTime& now, const platform::DateTime& weekStart, int focusRequest);

private:
    platform::DateTime m_now;
    platform::DateTime m_weekStart;
    int m_focusRequest = 0;
    bool m_following = true;
    bool m_needsFocus = true;
    bool m_focusScheduled = false;
    bool m_animateNextFocus = false;
    std::optional<double> m_hourHeight;
};
