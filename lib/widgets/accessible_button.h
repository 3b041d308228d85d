#pragma once

// Custom-painted widgets that act as buttons (calendar cards, day-header
// cells, sidebar items) are announced as buttons: the role Button, the name
// from accessibleName(), a press action that clicks a QAbstractButton or
// calls the widget's invokable activate(), and, for selectable ones, the
// selected state from setAccessibleSelected().

#include <QWidget>

namespace accessible_button {

// Marks the widget; call in its constructor, before anything asks for its
// accessible interface.
void mark(QWidget* widget, bool selectable = false);
// Sets the selected state of a selectable widget and tells assistive
// technology when it changed.
void setSelected(QWidget* widget, bool selected);
[[nodiscard]] bool isSelected(const QWidget* widget);

} // namespace accessible_button
