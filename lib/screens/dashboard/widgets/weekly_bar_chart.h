#pragma once

// The dashboard's bar chart of the appointments of seven days: a value scale
// with three grid lines, one rounded bar per day and the short weekday names
// under them. Moving the pointer over the chart (or pressing it) shows a
// read-out of the day under it; leaving the chart hides it.
//
// The chart is drawn once into a cached image and drawn again only when its
// counts, first day, day labels, text direction, size or pixel ratio change;
// the hover read-out is a small box laid over it that takes no pointer events.
// Its accessible description lists every day with its count.
//
// Keys: "weekly-chart", "weekly-chart-readout".

#include <QDate>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class WeeklyChartReadout;

class WeeklyBarChart : public QWidget {
    Q_OBJECT

public:
    explicit WeeklyBarChart(QWidget* parent = nullptr);

    // One count per day, oldest first, the first being `firstDay`. Draws
    // again only when either differs from what the chart shows.
    void setWeek(QList<int> counts, QDate firstDay);

    [[nodiscard]] const QList<int>& counts() const { return m_counts; }
    [[nodiscard]] const QDate& firstDay() const { return m_firstDay; }
    [[nodiscard]] std::optional<int> hoveredIndex() const { return m_hoveredIndex; }
    [[nodiscard]] const QStringList& dayLabels() const { return m_dayLabels; }
    // How often the chart has been drawn afresh into its image.
    [[nodiscard]] int renderCount() const { return m_renderCount; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The day under the pointer; shows, moves or hides the read-out only
    // when that day changes.
    void updateHover(const QPointF& position);
    void clearHover();
    [[nodiscard]] std::optional<int> indexForPosition(const QPointF& position) const;
    void placeReadout();
    // Day labels and the accessible description in the current language;
    // marks the image stale when the labels changed.
    void applyTexts();
    void render();

    QList<int> m_counts;
    QDate m_firstDay;
    QStringList m_dayLabels;
    std::optional<int> m_hoveredIndex;

    QImage m_image;
    bool m_stale = true;
    Qt::LayoutDirection m_renderedDirection = Qt::LeftToRight;
    int m_renderCount = 0;

    WeeklyChartReadout* m_readout = nullptr;
};
