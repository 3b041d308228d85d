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

void DirectionalButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setLayoutDirection(layoutDirection());
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_PushButton, option);
}
