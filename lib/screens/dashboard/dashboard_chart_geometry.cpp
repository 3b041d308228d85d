/*
 * Lays out the dashboard's weekly bar chart and feedback ring from plain numbers, with no
 * painting. A WeeklyChartGeometry is built once per paint from the counts and size; every
 * rectangle derives from the scale fixed in the constructor, baseline() and slotWidth().
 * DonutGeometry converts shares and radians into the sixteenth-degree angles QPainter takes.
 */
#include "screens/dashboard/dashboard_chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dashboard {

WeeklyChartGeometry::WeeklyChartGeometry(QList<int> counts, QSizeF size) : m_counts(std::move(counts)), m_size(size)
{
    // m_max starts at 1, so an empty or all-zero week keeps yForValue from dividing by zero.
    for (int count : m_counts)
        m_max = std::max(m_max, count);
}

QList<int> WeeklyChartGeometry::gridValues() const
{
    QList<int> values{0};
    // Candidates rise, so comparing with the last kept value drops duplicates; a scale of 7 gives
    // 0, 3, 7.
    for (int value : {m_max / 2, m_max}) {
        if (value != values.last())
            values.append(value);
    }
    return values;
}

double WeeklyChartGeometry::yForValue(double value) const
{
    // Maps the scale onto the plot height: height 200, scale 4, value 2 gives 176 - 2 × 168 / 4 =
    // 92.
    return baseline() - value * (m_size.height() - topGutter - bottomGutter) / m_max;
}

double WeeklyChartGeometry::slotWidth() const
{
    // Zero for no days, so callers never divide by a zero count.
    return m_counts.isEmpty() ? 0.0 : (m_size.width() - leftGutter) / static_cast<double>(m_counts.size());
}

QRectF WeeklyChartGeometry::slotRect(int day) const
{
    const double g = slotWidth();
    return {leftGutter + day * g, 0.0, g, m_size.height()};
}

QRectF WeeklyChartGeometry::barRect(int day) const
{
    if (day < 0 || day >= m_counts.size() || m_counts[day] <= 0)
        return {};
    const double g = slotWidth();
    // A quarter slot of margin each side of a half-slot bar centres it.
    const double left = leftGutter + day * g + g / 4;
    const double top = yForValue(m_counts[day]);
    return {left, top, g / 2, baseline() - top};
}

QRectF WeeklyChartGeometry::valueLabelRect(int value, double height) const
{
    const double right = leftGutter - valueLabelGap;
    return {0.0, yForValue(value) - valueLabelRise, right, height};
}

QRectF WeeklyChartGeometry::dayLabelRect(int day, double height) const
{
    const QRectF slot = slotRect(day);
    return {slot.left(), m_size.height() - dayLabelTopFromBottom, slot.width(), height};
}

std::optional<int> WeeklyChartGeometry::indexForPosition(double x) const
{
    const double w = m_size.width();
    // Requiring width past the gutter keeps slotWidth positive for the division below.
    if (m_counts.isEmpty() || w <= leftGutter || x < leftGutter || x >= w)
        return std::nullopt;
    const auto index = static_cast<int>(std::floor((x - leftGutter) / slotWidth()));
    // A point a hair left of the right edge can round up to one slot past
    // the last.
    return std::clamp(index, 0, static_cast<int>(m_counts.size()) - 1);
}

QRectF WeeklyChartGeometry::readoutRect(int day) const
{
    const double w = m_size.width();
    const double h = m_size.height();
    const int count = day >= 0 && day < m_counts.size() ? m_counts[day] : 0;
    const double barHeight = baseline() - yForValue(std::max(count, 0));
    // Upper bound first, then the lower: a chart narrower (or lower) than the
    // box keeps it at the left (top) edge.
    const double left =
        std::max(0.0, std::min(leftGutter + slotWidth() * (day + 0.5) - readoutWidth / 2, w - readoutWidth));
    // With a chart 100 wide, the width clamp gives -12 and the outer max brings it to 0.
    const double top = std::max(0.0, std::min(baseline() - barHeight - readoutRise, h - readoutHeight));
    return {left, top, readoutWidth, readoutHeight};
}

QRectF DonutGeometry::circle(QSizeF size)
{
    const double radius = std::max(0.0, std::min(size.width(), size.height()) / 2 - inset);
    const QPointF centre(size.width() / 2, size.height() / 2);
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

double DonutGeometry::sweepRadians(double share)
{
    return std::clamp(share, 0.0, 1.0) * fullSweepRadians;
}

int DonutGeometry::toQtAngle(double radians)
{
    // Negated because Qt turns counter-clockwise; startRadians becomes 1440, twelve o'clock.
    return static_cast<int>(std::lround(-radians * 180.0 / std::numbers::pi * 16.0));
}

} // namespace dashboard
