/*
 * Builds the application's buttons, each with its key as object name. button() creates a push
 * button, applies the variant and tints the optional icon; primaryButton(), secondaryButton() and
 * textButton() call it with a fixed variant. iconButton() makes a flat tool button whose tooltip
 * is also its accessible name. outlinedIconButton() builds on it, adding a border and a fixed
 * size. setDangerStyle() recolours a push button with a style sheet, and DirectionalButton paints
 * itself in its own layout direction.
 */
#include "widgets/buttons.h"

#include "core/theme/app_icons.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QPushButton* button(const QString& key, const QString& text, ButtonVariant variant, const QString& icon,
                    QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    setButtonVariant(b, variant);
    // An empty icon name leaves the button without an icon. Filled buttons tint the icon
    // onPrimary, matching their text on the filled background; outlined and text buttons tint it
    // brandRed.
    if (!icon.isEmpty()) {
        const QRgb color = variant == ButtonVariant::filled ? AppColors::onPrimary : AppColors::brandRed;
        b->setIcon(AppIcons::icon(icon, QColor::fromRgb(color)));
    }
    return b;
}

QPushButton* primaryButton(const QString& key, const QString& text, const QString& icon, QWidget* parent)
{
    return button(key, text, ButtonVariant::filled, icon, parent);
}

QPushButton* secondaryButton(const QString& key, const QString& text, const QString& icon, QWidget* parent)
{
    return button(key, text, ButtonVariant::outlined, icon, parent);
}

QPushButton* textButton(const QString& key, const QString& text, const QString& icon, QWidget* parent)
{
    return button(key, text, ButtonVariant::text, icon, parent);
}

QToolButton* iconButton(const QString& key, const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setIcon(AppIcons::icon(icon, QColor::fromRgb(AppColors::iconForeground)));
    // An icon-only button has no text, so the tooltip is what assistive technology reads.
    setIconButtonTooltip(b, tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void setIconButtonTooltip(QToolButton* button, const QString& tooltip)
{
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
}

QToolButton* outlinedIconButton(const QString& key, const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* b = iconButton(key, icon, tooltip, parent);
    // Auto-raise is switched off again so the border and background are drawn at rest, not only on
    // hover.
    b->setAutoRaise(false);
    b->setFixedSize(36, 36);
    // The two-argument arg() call fills the lowest remaining placeholders, %3 with the surface
    // colour and %4 with the hover colour.
    b->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: %2px; background: %3; }"
                       "QToolButton:hover { background: %4; }")
            .arg(QColor::fromRgb(AppColors::outline).name())
            .arg(AppTheme::controlRadius)
            .arg(QColor::fromRgb(AppColors::surface).name(), QColor::fromRgb(AppColors::hoverSurface).name()));
    return b;
}

void setDangerStyle(QPushButton* button)
{
    const QString error = QColor::fromRgb(AppColors::error).name();
    const QString hover = QColor::fromRgb(AppColors::errorHover).name();
    // One arg() call fills %1 with the error colour, %2 with the hover colour and %3 with
    // onPrimary. The style sheet replaces any earlier one set on this button.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-color: %1; color: %3; }"
                                         "QPushButton:hover { background: %2; border-color: %2; }")
                              .arg(error, hover, QColor::fromRgb(AppColors::onPrimary).name()));
}

void DirectionalButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    // The painter is given the button's own layout direction, so the style draws the icon and text
    // in that direction.
    p.setLayoutDirection(layoutDirection());
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_PushButton, option);
}
