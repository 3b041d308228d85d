#pragma once

// Icons of the interface: Material Symbols (outlined) and the WhatsApp glyph,
// compiled into the module's resources (lib/assets/olvex_assets.qrc lists the
// available names). The SVGs are single-colour and are tinted when drawn.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace AppIcons {

// ":/olvex/icons/<name>.svg".
QString resourcePath(const QString& name);
// Whether the name is one of the bundled icons.
bool exists(const QString& name);

// The icon drawn in one colour at any size; disabled states draw it at 38 %
// opacity. An unknown name gives a null icon (and a debug line).
QIcon icon(const QString& name, const QColor& color);
// The icon as a pixmap of logicalSize × logicalSize logical pixels for a
// device pixel ratio.
QPixmap pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace AppIcons
