/*
 * Draws a feedback share as a donut: a full remainder-coloured ring, then an arc for the positive
 * share from the start angle of DonutGeometry. The ring is painted into a cached image sized to
 * the widget times its pixel ratio. paintEvent only blits that image and redraws it when the
 * share's ratio, the size or the ratio has changed. The accessible name and description are
 * rebuilt from the share when the share changes and on each language change.
 */
#include "screens/dashboard/widgets/feedback_ring.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_theme.h"
#include "screens/dashboard/dashboard_chart_geometry.h"
#include "screens/dashboard/widgets/chart_accessibility.h"

#include <QEvent>
#include <QPainter>

using dashboard::DonutGeometry;

FeedbackRing::FeedbackRing(QWidget* parent) : QWidget(parent)
{
    // The ring registers the chart accessibility factory itself, so it gets the chart role
    // wherever it is used.
    dashboard::installChartAccessibility();
    setObjectName(QStringLiteral("feedback-ring"));
    setFocusPolicy(Qt::NoFocus);
    // The ring's size is fixed at its size hint, 142 by 142 px.
    setFixedSize(sizeHint());
    applyTexts();
}

void FeedbackRing::setShare(const dashboard::FeedbackShare& share)
{
    // An identical share changes neither the texts nor the image.
    if (share == m_share)
        return;
    m_share = share;
    applyTexts();
    // Only a change in the ratio forces a redraw; new counts with the same ratio, e.g. 3 of 4 then
    // 6 of 8 (both 0.75), update the texts but reuse the image.
    if (m_share.share() != m_renderedShare) {
        m_stale = true;
        update();
    }
}

void FeedbackRing::applyTexts()
{
    const AppLocalizations loc = AppLocalizations::of(this);
    setAccessibleName(loc.text(QStringLiteral("Patient feedback")));
    // Arabic text gets the Arabic comma as its separator.
    const QString separator = loc.isArabic() ? QStringLiteral("، ") : QStringLiteral(", ");
    setAccessibleDescription(
        m_share.percentText() + u' ' + loc.text(QStringLiteral("Positive")) + separator +
        loc.text(QStringLiteral("Positive")) + QStringLiteral(": ") + QString::number(m_share.positive) + separator +
        loc.text(QStringLiteral("Negative")) + QStringLiteral(": ") + QString::number(m_share.negative) + separator +
        loc.text(QStringLiteral("Rated responses")) + QStringLiteral(": ") + QString::number(m_share.total()));
}

void FeedbackRing::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void FeedbackRing::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The image is redrawn if it was marked stale, or if its pixel size or ratio no longer match
    // the widget's, e.g. after a move to a screen with another scale.
    if (m_stale || m_image.size() != (QSizeF(size()) * ratio).toSize() || m_image.devicePixelRatio() != ratio)
        render();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_image);
}

void FeedbackRing::render()
{
    const qreal ratio = devicePixelRatioF();
    m_image = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    // The flags are updated before the null check, so a zero-size widget counts as rendered and is
    // not retried until something changes.
    m_stale = false;
    m_renderedShare = m_share.share();
    ++m_renderCount;
    if (m_image.isNull())
        return;

    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = DonutGeometry::circle(size());
    QPen pen(QColor(AppColors::chartRemainder), DonutGeometry::strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const int start = DonutGeometry::toQtAngle(DonutGeometry::startRadians);
    painter.drawArc(circle, start, DonutGeometry::toQtAngle(DonutGeometry::fullSweepRadians));
    // A share of zero leaves only the remainder ring.
    if (m_renderedShare > 0) {
        pen.setColor(QColor(AppColors::brandRed));
        painter.setPen(pen);
        painter.drawArc(circle, start, DonutGeometry::toQtAngle(DonutGeometry::sweepRadians(m_renderedShare)));
    }
}
