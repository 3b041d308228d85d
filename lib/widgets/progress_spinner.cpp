/*
 * Turns a 270-degree arc. The timer runs only while the widget is shown; each tick advances
 * m_angle and asks for a repaint, and paintEvent draws the arc from that angle.
 */
#include "widgets/progress_spinner.h"

#include <QPainter>
#include <QPen>

ProgressSpinner::ProgressSpinner(int size, QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(size, size);
    // At 16 ms per tick and 6 degrees per tick, a full turn takes 60 ticks, about 0.96 s.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent*)
{
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, width() / 10.0);
    QPen pen(m_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The arc is inset by the stroke width, so the round caps stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // drawArc takes angles in sixteenths of a degree. Negating the start makes the arc turn
    // clockwise as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}
