/*
 * Builds a separator as a QFrame with HLine or VLine shape, fixed to the theme's divider thickness
 * across its direction and filled by a style sheet with the outline colour.
 */
#include "widgets/divider.h"

#include "core/theme/app_theme.h"

#include <QFrame>

QFrame* divider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    const bool vertical = orientation == Qt::Vertical;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (vertical)
        line->setFixedWidth(AppTheme::dividerThickness);
    else
        line->setFixedHeight(AppTheme::dividerThickness);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QColor::fromRgb(AppColors::outline).name(QColor::HexRgb)));
    return line;
}
