// Where the weekly chart and the feedback ring put things: scale and grid,
// bars, the day under the pointer at the chart's edges, and the read-out kept
// inside the chart.

#include "screens/dashboard/dashboard_chart_geometry.h"

#include <gtest/gtest.h>

#include <tuple>

using dashboard::DonutGeometry;
using dashboard::WeeklyChartGeometry;

namespace {

TEST(WeeklyChartScale, GridLines)
{
    const std::tuple<QList<int>, int, QList<int>> cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 1, {0, 1}},    {{0, 1, 0, 0, 0, 0, 0}, 1, {0, 1}},
        {{0, 2, 0, 0, 0, 0, 0}, 2, {0, 1, 2}}, {{0, 3, 1, 0, 0, 0, 0}, 3, {0, 1, 3}},
        {{7, 3, 1, 0, 0, 0, 0}, 7, {0, 3, 7}}, {{0, 0, 0, 0, 0, 0, 40}, 40, {0, 20, 40}},
    };
    for (const auto& [counts, max, grid] : cases) {
        const WeeklyChartGeometry geometry(counts, QSizeF(400, 174));
        EXPECT_EQ(geometry.scaleMax(), max);
        EXPECT_EQ(geometry.gridValues(), grid) << max;
    }
}

TEST(WeeklyChartScale, ValuesAndBars)
{
    // W 310: slots of 40 from x 30; H 174: baseline 150, plot 142 high.
    const WeeklyChartGeometry geometry({0, 2, 4, 1, 0, 0, 3}, QSizeF(310, 174));
    EXPECT_DOUBLE_EQ(geometry.baseline(), 150);
    EXPECT_DOUBLE_EQ(geometry.yForValue(0), 150);
    EXPECT_DOUBLE_EQ(geometry.yForValue(4), 8);
    EXPECT_DOUBLE_EQ(geometry.yForValue(2), 79);
    EXPECT_DOUBLE_EQ(geometry.slotWidth(), 40);
    EXPECT_TRUE(geometry.barRect(0).isEmpty());
    EXPECT_EQ(geometry.barRect(2), QRectF(30 + 80 + 10, 8, 20, 142));
    EXPECT_EQ(geometry.barRect(1), QRectF(30 + 40 + 10, 79, 20, 71));
    EXPECT_EQ(geometry.valueLabelRect(4, 12), QRectF(0, 2, 23, 12));
    EXPECT_EQ(geometry.dayLabelRect(6, 12), QRectF(270, 159, 40, 12));
}

TEST(WeeklyChartHover, DayUnderThePointerAtTheEdges)
{
    const WeeklyChartGeometry geometry({1, 2, 3, 4, 5, 6, 7}, QSizeF(310, 174));
    const std::tuple<double, std::optional<int>> cases[] = {
        {-1, std::nullopt},
        {0, std::nullopt},
        {29.9, std::nullopt},
        {30, 0},
        {69.9, 0},
        {70, 1},
        {269.99, 5},
        {270, 6},
        {309.999, 6},
        {310, std::nullopt},
        {500, std::nullopt},
    };
    for (const auto& [x, index] : cases)
        EXPECT_EQ(geometry.indexForPosition(x), index) << x;

    EXPECT_EQ(WeeklyChartGeometry({1}, QSizeF(30, 100)).indexForPosition(30), std::nullopt);
    EXPECT_EQ(WeeklyChartGeometry({}, QSizeF(300, 100)).indexForPosition(100), std::nullopt);
}

TEST(WeeklyChartHover, ReadoutStaysInsideTheChart)
{
    const WeeklyChartGeometry geometry({7, 0, 3, 0, 0, 0, 7}, QSizeF(310, 174));
    // First day: centred would start at 30 + 20 - 56 < 0; the tallest bar's
    // top (8) less 28 is above the chart.
    EXPECT_EQ(geometry.readoutRect(0), QRectF(0, 0, 112, 26));
    // Last day: pushed back to end at the right edge.
    EXPECT_EQ(geometry.readoutRect(6), QRectF(310 - 112, 0, 112, 26));
    // A day with nothing stands above the baseline; the others are centred
    // over their bars.
    EXPECT_EQ(geometry.readoutRect(1), QRectF(30 + 60 - 56, 150 - 28, 112, 26));
    const double barTop = 150 - 3 * 142.0 / 7;
    EXPECT_EQ(geometry.readoutRect(2), QRectF(30 + 100 - 56, barTop - 28, 112, 26));

    // Charts smaller than the box keep it at their top left corner.
    EXPECT_EQ(WeeklyChartGeometry({1, 1}, QSizeF(90, 20)).readoutRect(1), QRectF(0, 0, 112, 26));
}

TEST(DonutGeometry, CircleAndArcs)
{
    EXPECT_EQ(DonutGeometry::circle(QSizeF(142, 142)), QRectF(8, 8, 126, 126));
    EXPECT_EQ(DonutGeometry::circle(QSizeF(200, 142)), QRectF(37, 8, 126, 126));
    EXPECT_EQ(DonutGeometry::circle(QSizeF(10, 10)), QRectF(5, 5, 0, 0));
    // Twelve o'clock, then clockwise (negative in QPainter).
    EXPECT_EQ(DonutGeometry::toQtAngle(DonutGeometry::startRadians), 90 * 16);
    EXPECT_EQ(DonutGeometry::toQtAngle(DonutGeometry::sweepRadians(1.0)), -360 * 16);
    EXPECT_EQ(DonutGeometry::toQtAngle(DonutGeometry::sweepRadians(0.25)), -90 * 16);
    EXPECT_DOUBLE_EQ(DonutGeometry::sweepRadians(1.5), DonutGeometry::fullSweepRadians);
    EXPECT_DOUBLE_EQ(DonutGeometry::sweepRadians(-1), 0);
}

} // namespace
