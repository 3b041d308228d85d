/*
 * Draws a bar chart of daily counts, with a value grid, rounded bars and weekday labels. The chart
 * is painted into an image cached at the widget's pixel size. The image is redrawn only when it is
 * marked stale, or when its size, pixel ratio or layout direction changes. Hovering the pointer
 * sets a hovered index, and placeReadout positions a child readout widget above that day's bar
 * using WeeklyChartGeometry. The readout widget ignores the mouse, so the chart keeps receiving
 * the pointer. applyTexts builds the day labels, the accessible description and the readout text
 * from the counts, the first day and the current language.
 */
#include "screens/dashboard/widgets/weekly_bar_chart.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "screens/dashboard/dashboard_chart_geometry.h"
#include "screens/dashboard/dashboard_figures.h"
#include "screens/dashboard/widgets/chart_accessibility.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using dashboard::WeeklyChartGeometry;

// The read-out of the hovered day: a dark rounded box with a soft shadow and
// the day's count in white. It lets every pointer event through to the chart,
// so it never hides the chart from the pointer.
class WeeklyChartReadout : public QWidget {
public:
    // Room around the box for its shadow.
    static constexpr int shadowMargin = 6;

    // The readout starts hidden and is shown only by placeReadout.
    explicit WeeklyChartReadout(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("weekly-chart-readout"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        update();
    }
    [[nodiscard]] const QString& text() const { return m_text; }

    // The box itself, in the chart's coordinates.
    [[nodiscard]] QRect box() const
    {
        // The widget is larger than its box by shadowMargin on each side, and the shadow is drawn
        // in that margin.
        return geometry().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    }
    void placeBox(const QRectF& box)
    {
        // Grows the given box by the shadow margin, e.g. a 60 by 24 box becomes a 72 by 36 widget.
        setGeometry(box.toAlignedRect().adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
        const double radius = WeeklyChartGeometry::readoutRadius;
        // A soft shadow: a few widening, fading outlines below the box.
        painter.setPen(Qt::NoPen);
        // The loop runs from the widest layer (6) to the narrowest (1). Each layer has alpha
        // 0.035, so the layers add up and the shadow darkens towards the box. The bottom offset
        // (0.9 per step) is larger than the top one (0.4), so the shadow falls below the box.
        for (int i = shadowMargin; i >= 1; --i) {
            QColor shade(AppColors::onSurface);
            shade.setAlphaF(0.035);
            painter.setBrush(shade);
            painter.drawRoundedRect(box.adjusted(-i * 0.7, -i * 0.4, i * 0.7, i * 0.9), radius + i * 0.6,
                                    radius + i * 0.6);
        }
        painter.setBrush(QColor(AppColors::onSurface));
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(QColor(AppColors::onPrimary));
        painter.setFont(AppFonts::font(AppFonts::inter, 11, 600));
        painter.drawText(box, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

WeeklyBarChart::WeeklyBarChart(QWidget* parent) : QWidget(parent)
{
    dashboard::installChartAccessibility();
    setObjectName(QStringLiteral("weekly-chart"));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    m_readout = new WeeklyChartReadout(this);
    applyTexts();
}

// The counts and first day are compared with the current ones, so repeated updates with the same
// week do nothing.
void WeeklyBarChart::setWeek(QList<int> counts, QDate firstDay)
{
    if (counts == m_counts && firstDay == m_firstDay)
        return;
    m_counts = std::move(counts);
    m_firstDay = firstDay;
    m_stale = true;
    applyTexts();
    // The readout is placed again because the hovered day may now be out of range or show a new
    // count.
    placeReadout();
    update();
}

QSize WeeklyBarChart::sizeHint() const
{
    return {420, 174};
}

QSize WeeklyBarChart::minimumSizeHint() const
{
    return {160, 120};
}

void WeeklyBarChart::applyTexts()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    QStringList labels;
    QStringList described;
    // There is one label per count, derived from the first day. An invalid first day gives empty
    // labels but keeps the description entries.
    for (int j = 0; j < m_counts.size(); ++j) {
        const QString day = m_firstDay.isValid() ? loc.shortWeekday(m_firstDay.addDays(j)) : QString();
        labels.append(day);
        described.append(day + QStringLiteral(": ") +
                         loc.format(QStringLiteral("{count} appointments"), {{QStringLiteral("count"), m_counts[j]}}));
    }
    // The labels are compared as joined strings. A language change that leaves the weekday names
    // the same causes no redraw.
    if (labels.join(u'|') != m_dayLabels.join(u'|')) {
        m_dayLabels = labels;
        m_stale = true;
        update();
    }
    setAccessibleName(loc.text(QStringLiteral("Appointments this week")));
    setAccessibleDescription(described.join(loc.isArabic() ? QStringLiteral("، ") : QStringLiteral(", ")));
    // An open readout switches to the new language without waiting for the pointer to move.
    if (m_hoveredIndex && *m_hoveredIndex < m_counts.size())
        m_readout->setText(
            loc.format(QStringLiteral("{count} appointments"), {{QStringLiteral("count"), m_counts[*m_hoveredIndex]}}));
}

std::optional<int> WeeklyBarChart::indexForPosition(const QPointF& position) const
{
    return WeeklyChartGeometry(m_counts, size()).indexForPosition(position.x());
}

void WeeklyBarChart::updateHover(const QPointF& position)
{
    const std::optional<int> index = indexForPosition(position);
    // Moving within the same bar, or within the same gap (both nullopt), does nothing.
    if (index == m_hoveredIndex)
        return;
    m_hoveredIndex = index;
    placeReadout();
}

void WeeklyBarChart::clearHover()
{
    if (!m_hoveredIndex)
        return;
    m_hoveredIndex.reset();
    placeReadout();
}

void WeeklyBarChart::placeReadout()
{
    // No hovered day, or a hovered index past the end of the counts, hides the readout.
    if (!m_hoveredIndex || *m_hoveredIndex >= m_counts.size()) {
        m_readout->hide();
        return;
    }
    const int day = *m_hoveredIndex;
    const WeeklyChartGeometry geometry(m_counts, size());
    const AppLocalizations loc = AppLocalizations::of(this);
    m_readout->setText(loc.format(QStringLiteral("{count} appointments"), {{QStringLiteral("count"), m_counts[day]}}));
    m_readout->placeBox(geometry.readoutRect(day));
    m_readout->show();
    // Raising keeps the readout above any other child of the chart.
    m_readout->raise();
}

void WeeklyBarChart::mouseMoveEvent(QMouseEvent* event)
{
    updateHover(event->position());
    QWidget::mouseMoveEvent(event);
}

void WeeklyBarChart::mousePressEvent(QMouseEvent* event)
{
    // A press shows the readout too, so a tap without prior movement reveals the day's count.
    updateHover(event->position());
    QWidget::mousePressEvent(event);
}

void WeeklyBarChart::leaveEvent(QEvent* event)
{
    clearHover();
    QWidget::leaveEvent(event);
}

void WeeklyBarChart::resizeEvent(QResizeEvent* event)
{
    // The image is drawn again at the next paint when its size no longer
    // matches; a resize event of the same size (a grab of a hidden chart
    // sends one) changes nothing.
    QWidget::resizeEvent(event);
    // The readout follows the bar, whose position depends on the chart's size.
    placeReadout();
}

void WeeklyBarChart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    else if (event->type() == QEvent::LayoutDirectionChange && layoutDirection() != m_renderedDirection)
        update();
    QWidget::changeEvent(event);
}

void WeeklyBarChart::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_stale || m_image.size() != pixels || m_image.devicePixelRatio() != ratio ||
        m_renderedDirection != layoutDirection())
        render();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_image);
}

void WeeklyBarChart::render()
{
    const qreal ratio = devicePixelRatioF();
    m_image = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    m_stale = false;
    // The direction is recorded so paintEvent can tell when the image no longer matches.
    m_renderedDirection = layoutDirection();
    ++m_renderCount;
    if (m_image.isNull())
        return;

    const WeeklyChartGeometry geometry(m_counts, size());
    const QColor barColor(AppColors::brandRed);
    const QColor gridColor(AppColors::outline);
    const QColor labelColor(AppColors::secondaryText);
    const QFont labelFont = AppFonts::font(AppFonts::inter, 10);
    const double textHeight = QFontMetricsF(labelFont).height();

    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(labelFont);

    // Grid lines with their values; figures always read left to right.
    painter.setLayoutDirection(Qt::LeftToRight);
    for (int value : geometry.gridValues()) {
        const double y = geometry.yForValue(value);
        painter.fillRect(QRectF(WeeklyChartGeometry::leftGutter, y - 0.5, width() - WeeklyChartGeometry::leftGutter, 1),
                         gridColor);
        painter.setPen(labelColor);
        painter.drawText(geometry.valueLabelRect(value, textHeight), Qt::AlignRight | Qt::AlignTop,
                         QString::number(value));
    }

    // Bars, oldest day at the left in both directions.
    painter.setPen(Qt::NoPen);
    painter.setBrush(barColor);
    for (int j = 0; j < m_counts.size(); ++j) {
        const QRectF bar = geometry.barRect(j);
        // Bars with an empty rectangle are skipped, so no zero-size rounded rectangle is drawn.
        if (bar.isEmpty())
            continue;
        // The radius is capped by half the bar's width and half its height, so a short bar stays a
        // pill. For example, a 20 by 6 bar gets a radius of 3.
        const double radius = std::min({WeeklyChartGeometry::barRadius, bar.width() / 2, bar.height() / 2});
        painter.drawRoundedRect(bar, radius, radius);
    }

    // Day labels, shaped in the page's direction.
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(labelColor);
    for (int j = 0; j < m_dayLabels.size(); ++j)
        painter.drawText(geometry.dayLabelRect(j, textHeight), Qt::AlignHCenter | Qt::AlignTop, m_dayLabels[j]);
}
