/*
 * Turns bundled single-colour SVG resources into tinted icons and pixmaps. renderTinted() draws
 * the SVG into a transparent image and then repaints its coverage in one colour.
 * TintedSvgIconEngine calls it on every paint or pixmap request, so the icon is rendered for the
 * exact pixel size and device pixel ratio, with a faded colour for the disabled mode. icon() wraps
 * the engine in a QIcon; pixmap() renders once, at a fixed square size, with a renderer of its
 * own.
 */
#include "core/theme/app_icons.h"

#include <QDebug>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace {

// pixelSize is in device pixels; the SVG is stretched to fill the whole image.
QImage renderTinted(QSvgRenderer& renderer, const QSize& pixelSize, const QColor& color)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so it has finished before the image is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
        // Keep the glyph's coverage, replace its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return image;
}

class TintedSvgIconEngine final : public QIconEngine {
public:
    // The renderer is shared through shared_ptr, so clone() copies of the engine do not parse the
    // file again.
    TintedSvgIconEngine(QString path, QColor color)
        : m_path(std::move(path)), m_color(std::move(color)), m_renderer(std::make_shared<QSvgRenderer>(m_path))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Without a paint device, a ratio of 1 is used.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize pixels(qRound(rect.width() * dpr), qRound(rect.height() * dpr));
        // A zero-width or zero-height rectangle paints nothing.
        if (pixels.isEmpty())
            return;
        QImage image = renderTinted(*m_renderer, pixels, colorFor(mode));
        // With the ratio set, drawImage() maps the full-resolution image onto the logical
        // rectangle without scaling it down.
        image.setDevicePixelRatio(dpr);
        painter->drawImage(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        return QPixmap::fromImage(renderTinted(*m_renderer, size, colorFor(mode)));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The logical size times the scale: 24×24 at 1.5 renders 36×36 pixels, which are marked
        // with ratio 1.5.
        const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
        QPixmap result = pixmap(pixels, mode, state);
        result.setDevicePixelRatio(scale);
        return result;
    }

    // Vector art can render at any size, so the requested size is returned unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedSvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("olvex-tinted-svg"); }
    // The icon is null when the SVG could not be loaded or parsed.
    bool isNull() override { return !m_renderer->isValid(); }

private:
    TintedSvgIconEngine(const TintedSvgIconEngine&) = default;

    QColor colorFor(QIcon::Mode mode) const
    {
        if (mode != QIcon::Disabled)
            return m_color;
        QColor faded = m_color;
        // Multiplies the existing alpha by 0.38: an opaque colour becomes 0.38, and a colour at
        // 0.5 becomes 0.19.
        faded.setAlphaF(m_color.alphaF() * 0.38f);
        return faded;
    }

    QString m_path;
    QColor m_color;
    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

namespace AppIcons {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/olvex/icons/") + name + QStringLiteral(".svg");
}

bool exists(const QString& name)
{
    // An empty name is rejected before any resource path is built.
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QIcon icon(const QString& name, const QColor& color)
{
    if (!exists(name)) {
        qDebug() << "Unknown icon:" << name;
        return {};
    }
    return QIcon(new TintedSvgIconEngine(resourcePath(name), color));
}

QPixmap pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // A non-positive size gives a null pixmap.
    if (!exists(name) || logicalSize <= 0)
        return {};
    QSvgRenderer renderer(resourcePath(name));
    // The side is rounded half away from zero: 18 at ratio 1.25 is 22.5, which gives 23 pixels.
    const int side = static_cast<int>(std::lround(logicalSize * devicePixelRatio));
    QPixmap result = QPixmap::fromImage(renderTinted(renderer, QSize(side, side), color));
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace AppIcons
