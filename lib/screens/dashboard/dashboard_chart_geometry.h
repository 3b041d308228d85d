#pragma once

// Where the dashboard's two charts put things, apart from the widgets that
// paint them: the weekly bar chart's scale, grid, bars, labels and hover
// read-out, and the feedback ring's circle and arcs. Sizes are in logical
// pixels.
//
// The bar chart keeps a gutter for the value labels at its left, a little
// room at the top and the day labels at the bottom. The oldest day is always
// at the left, also in Arabic: the chart reads as a time line.

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace dashboard {

class WeeklyChartGeometry {
public:
    static constexpr double leftGutter = 30;
    static constexpr double topGutter = 8;
    static constexpr double bottomGutter = 24;
    static constexpr double barRadius = 5;
    // Value labels end this far left of the plot and stand this far above
    // their line.
    static constexpr double valueLabelGap = 7;
    static constexpr double valueLabelRise = 6;
    // Day labels start this far above the bottom edge.
    static constexpr double dayLabelTopFromBottom = 15;
    static constexpr double readoutWidth = 112;
    static constexpr double readoutHeight = 26;
    static constexpr double readoutRadius = 7;
    // The read-out stands this far above the top of its day's bar.
    static constexpr double readoutRise = 28;

    WeeklyChartGeometry(QList<int> counts, QSizeF size);

    [[nodiscard]] const QList<int>& counts() const { return m_counts; }
    [[nodiscard]] QSizeF size() const { return m_size; }

    // The largest count, at least 1.
    [[nodiscard]] int scaleMax() const { return m_max; }
    // 0, the integer half of the scale and the scale, each once, ascending
    // (a scale of 1 gives 0 and 1; of 3, 0, 1 and 3).
    [[nodiscard]] QList<int> gridValues() const;
    // The baseline: values stand on it.
    [[nodiscard]] double baseline() const { return m_size.height() - bottomGutter; }
    [[nodiscard]] double yForValue(double value) const;
    // The width of one day's slot.
    [[nodiscard]] double slotWidth() const;
    // The day's slot over the whole height, for its label.
    [[nodiscard]] QRectF slotRect(int day) const;
    // The day's bar: half its slot wide and centred in it, from the baseline
    // up to its count; empty for a count of 0.
    [[nodiscard]] QRectF barRect(int day) const;
    // The box the value label of a grid value is right-aligned in.
    [[nodiscard]] QRectF valueLabelRect(int value, double height) const;
    // The box the day's label is centred in.
    [[nodiscard]] QRectF dayLabelRect(int day, double height) const;

    // The day under the pointer at x (from the chart's left edge): every
    // point of a slot counts, also above its bar; none in the gutter, at or
    // past the right edge, and in a chart too narrow for a plot.
    [[nodiscard]] std::optional<int> indexForPosition(double x) const;
    // The read-out of the day: centred over its bar and standing above it,
    // pushed back inside the chart at the edges.
    [[nodiscard]] QRectF readoutRect(int day) const;

private:
    QList<int> m_counts;
    QSizeF m_size;
    int m_max = 1;
};

// The feedback ring.
class DonutGeometry {
public:
    static constexpr double strokeWidth = 15;
    static constexpr double inset = 8;
    // Twelve o'clock and one turn, in radians, clockwise on the screen.
    static constexpr double startRadians = -1.5708;
    static constexpr double fullSweepRadians = 6.2832;

    // The ring's circle (its stroke's centre line) in a painted area.
    static QRectF circle(QSizeF size);
    // The positive arc's sweep for a share from 0 to 1 (clamped).
    static double sweepRadians(double share);
    // QPainter angles: 1/16 of a degree, counter-clockwise from three o'clock.
    static int toQtAngle(double radians);
};

} // namespace dashboard
