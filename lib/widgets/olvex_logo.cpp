/*
 * Draws the logo image at a fixed logical size and keeps its accessible name translated. The image
 * is loaded once per process from the resources and shared by every instance; each widget keeps
 * its own copy scaled to its size times the device pixel ratio, remade only when that pixel size
 * changes. The accessible name is set in the constructor and set again on polish, parent change
 * and language change.
 */
#include "widgets/olvex_logo.h"

#include "core/localization/app_localizations.h"

#include <QDebug>
#include <QEvent>
#include <QPainter>

OlvexLogo::OlvexLogo(int width, int height, QWidget* parent)
    : QWidget(parent), m_size(std::max(width, 0), std::max(height, 0))
{
    setObjectName(QStringLiteral("olvex-logo"));
    setFixedSize(m_size);
    setAttribute(Qt::WA_TranslucentBackground);
    retranslate();
}

QString OlvexLogo::resourcePath()
{
    return QStringLiteral(":/") + assetName;
}

QImage OlvexLogo::image()
{
    // The load runs once; a missing asset is logged once, and the null image is returned from then
    // on.
    static const QImage logo = [] {
        QImage loaded(resourcePath());
        if (loaded.isNull())
            qDebug() << "The logo asset could not be loaded:" << resourcePath();
        return loaded;
    }();
    return logo;
}

QSize OlvexLogo::sizeHint() const
{
    return m_size;
}

void OlvexLogo::retranslate()
{
    setAccessibleName(AppLocalizations::of(this).text(QStringLiteral("Olvex logo")));
}

void OlvexLogo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool OlvexLogo::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        retranslate();
    return QWidget::event(event);
}

void OlvexLogo::paintEvent(QPaintEvent*)
{
    if (m_size.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // Example: 120×40 at ratio 2 gives 240×80 pixels; the ratio set on the image makes the painter
    // draw it back at 120×40.
    const QSize pixels = (QSizeF(m_size) * ratio).toSize();
    if (m_scaled.size() != pixels) {
        const QImage logo = image();
        if (logo.isNull())
            return;
        m_scaled = logo.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_scaled);
}
