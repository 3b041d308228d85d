/*
 * Keeps the shown time, the week shown and the last focus request, and from them decides when the
 * time viewport scrolls to the current hour. A layout pass calls layout(), then scheduleFocus();
 * only when that returns true does the caller later call runScheduledFocus(), which clears the
 * scheduled flag again. userScrolled() and goToNow() switch following off and on. update() folds
 * new shell values into the same flags.
 */
#include "screens/appointments_calender/widgets/calendar_time_viewport_logic.h"

#include <QDate>

#include <algorithm>

using platform::DateTime;

namespace {

QDate calendarDay(const DateTime& value)
{
    return QDate(value.year(), value.month(), value.day());
}

bool isSameDay(const DateTime& a, const DateTime& b)
{
    return calendarDay(a) == calendarDay(b);
}

} // namespace

CalendarTimeViewportLogic::CalendarTimeViewportLogic(DateTime now, DateTime weekStart, int focusRequest)
    : m_now(std::move(now)), m_weekStart(std::move(weekStart)), m_focusRequest(focusRequest)
{
}

bool CalendarTimeViewportLogic::isCurrentWeek(const DateTime& now, const DateTime& weekStart)
{
    const QDate today = calendarDay(now);
    const QDate first = calendarDay(weekStart);
    // Day range is half-open: with weekStart on the 1st, the 1st to the 7th count and the 8th does
    // not.
    return today >= first && today < first.addDays(7);
}

double CalendarTimeViewportLogic::hourHeightFor(double availableHeight)
{
    // Example: 400 available gives 80 per hour; 250 gives 50, raised to 64.
    return std::max(availableHeight / visibleHours, minimumHourHeight);
}

double CalendarTimeViewportLogic::focusTarget(int hour, double hourHeight, double maxScrollExtent)
{
    // Example: hour 9 at 64 per hour puts the target at (9 - 2) * 64 = 448; hour 1 gives -64.
    const double target = (hour - hoursAboveCurrent) * hourHeight;
    // A negative extent counts as 0, so the target is never below 0.
    return std::clamp(target, 0.0, std::max(maxScrollExtent, 0.0));
}

double CalendarTimeViewportLogic::layout(double availableHeight)
{
    const double height = hourHeightFor(availableHeight);
    // Only a changed height asks for a focus; repeated layouts at the same size do not.
    if (m_hourHeight != height) {
        m_hourHeight = height;
        if (isLive())
            m_needsFocus = true;
    }
    return height;
}

bool CalendarTimeViewportLogic::scheduleFocus()
{
    // m_focusScheduled stops a second focus from being queued while one is still waiting.
    if (!isCurrentWeekShown() || !m_following || !m_needsFocus || m_focusScheduled)
        return false;
    m_focusScheduled = true;
    return true;
}

CalendarTimeViewportLogic::Focus CalendarTimeViewportLogic::runScheduledFocus(bool scrollReady, double maxScrollExtent)
{
    // Cleared first, so any return, Retry included, lets scheduleFocus() queue again.
    m_focusScheduled = false;
    if (!isCurrentWeekShown() || !m_following)
        return {};
    // m_needsFocus stays set on Retry, so the next layout schedules another try.
    if (!scrollReady)
        return {Focus::Kind::Retry, 0};
    // Before the first layout no height is known, and minimumHourHeight stands in.
    m_needsFocus = false;
    const double target = focusTarget(m_now.hour(), m_hourHeight.value_or(minimumHourHeight), maxScrollExtent);
    const Focus::Kind kind = m_animateNextFocus ? Focus::Kind::Animate : Focus::Kind::Jump;
    m_animateNextFocus = false;
    return {kind, target};
}

bool CalendarTimeViewportLogic::userScrolled()
{
    if (!m_following)
        return false;
    m_following = false;
    m_needsFocus = false;
    return true;
}

void CalendarTimeViewportLogic::goToNow()
{
    m_following = true;
    m_needsFocus = true;
    m_animateNextFocus = true;
}

void CalendarTimeViewportLogic::update(const DateTime& now, const DateTime& weekStart, int focusRequest)
{
    const DateTime previousNow = m_now;
    // Compared against the stored values, before they are overwritten below.
    const bool refocus = focusRequest != m_focusRequest || !isSameDay(weekStart, m_weekStart);
    m_now = now;
    m_weekStart = weekStart;
    m_focusRequest = focusRequest;

    // Follows only if the week shown holds today; another week ends following and drops any
    // pending focus.
    if (refocus) {
        const bool current = isCurrentWeekShown();
        m_following = current;
        m_needsFocus = current;
        m_animateNextFocus = true;
        return;
    }
    // A new hour or a new day while following glides the view on by one row.
    if (m_following && isCurrentWeekShown()) {
        if (now.hour() != previousNow.hour() || !isSameDay(now, previousNow)) {
            m_needsFocus = true;
            m_animateNextFocus = true;
        }
    }
}
