/*
 * Draws the drop-down's chosen text itself and sizes its opened list to its items. paintEvent has
 * the style draw the frame and arrow with the text and icon cleared, then draws the text, or the
 * placeholder, at the start edge of the edit field. showPopup lets QComboBox open the list first,
 * then grows the list's window by the height its visible rows lack. The constructor applies the
 * wheel rule, so it holds under any style.
 */
#include "widgets/choice_box.h"

#include "core/theme/app_theme.h"
#include "widgets/control_rules.h"

#include <QAbstractItemView>
#include <QScreen>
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
    // With the text and icon cleared the style draws only the frame and arrow; otherwise the text
    // would appear twice, once at the style's own left edge.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QColor color = placeholder
                             ? QColor::fromRgb(AppColors::hintText)
                             : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    painter.setPen(color);
    // visualAlignment turns AlignLeft into AlignRight in a right-to-left layout, so the text
    // starts at the start edge.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter;
    painter.drawText(field, static_cast<int>(alignment), fontMetrics().elidedText(text, Qt::ElideRight, field.width()));
}

void ChoiceBox::showPopup()
{
    QComboBox::showPopup();
    QAbstractItemView* list = view();
    QWidget* popup = list ? list->window() : nullptr;
    // A list shown inside the box's own window is not a separate popup, so there is nothing to
    // resize.
    if (!popup || popup == window())
        return;
    // Example: 12 items with maxVisibleItems() 10 sums 10 rows; rows of 24 px need 240, so a
    // viewport of 232 leaves 8 missing and the window grows by 8.
    const int shown = std::min(count(), maxVisibleItems());
    int needed = 0;
    for (int row = 0; row < shown; ++row)
        needed += list->sizeHintForRow(row);
    const int missing = needed - list->viewport()->height();
    if (missing <= 0)
        return;
    QRect geometry = popup->geometry().adjusted(0, 0, 0, missing);
    // Grow downwards while the screen has room, else upwards.
    if (const QScreen* screen = popup->screen()) {
        const QRect available = screen->availableGeometry();
        // The intersection then trims whatever still lies outside the screen, such as a list
        // taller than the screen.
        if (geometry.bottom() > available.bottom())
            geometry.moveBottom(available.bottom());
        geometry = geometry.intersected(available);
    }
    popup->setGeometry(geometry);
}
