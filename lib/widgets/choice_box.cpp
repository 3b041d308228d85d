#include "widgets/choice_box.h"

#include "core/theme/app_theme.h"
#include "widgets/control_rules.h"

#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent)
{
    applyWheelRule(this);
}

void ChoiceBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString text = option.currentText.isEmpty() ? placeholderText() : option.currentText;
    const bool placeholder = currentIndex() < 0;
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QColor color = placeholder
                             ? QColor::fromRgb(AppColors::hintText)
                             : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    painter.setPen(color);
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter;
    painter.drawText(field, static_cast<int>(alignment), fontMetrics().elidedText(text, Qt::ElideRight, field.width()));
}
