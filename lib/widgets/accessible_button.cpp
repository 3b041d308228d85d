/*
 * Gives custom-painted widgets a button's accessibility interface. mark() installs one
 * process-wide factory and tags the widget with a dynamic property; whenever Qt needs an
 * accessible interface for an object, buttonFactory returns a ButtonAccessible only for tagged
 * widgets. The selected state also lives in a dynamic property: setSelected() writes it and raises
 * a state-change event, and ButtonAccessible::state() reads it back.
 */
#include "widgets/accessible_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace {

constexpr const char* kButtonProperty = "olvexAccessibleButton";
constexpr const char* kSelectableProperty = "olvexAccessibleSelectable";
constexpr const char* kSelectedProperty = "olvexAccessibleSelected";

class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) { }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Only widgets marked selectable report the selectable and selected flags; the others keep
        // the base widget's state unchanged.
        if (widget()->property(kSelectableProperty).toBool()) {
            s.selectable = true;
            s.selected = widget()->property(kSelectedProperty).toBool();
        }
        return s;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is added only if the base list lacks it, so it appears once and first.
        if (!names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // A disabled widget ignores the press, as a disabled button would.
        if (!widget()->isEnabled())
            return;
        if (auto* button = qobject_cast<QAbstractButton*>(widget()))
            button->click();
        else
            QMetaObject::invokeMethod(widget(), "activate", Qt::DirectConnection);
    }
};

QAccessibleInterface* buttonFactory(const QString&, QObject* object)
{
    // Returning null lets Qt fall back to the next factory or to the default interface for
    // untagged objects.
    if (object != nullptr && object->isWidgetType() && object->property(kButtonProperty).toBool())
        return new ButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

std::once_flag factoryInstalled;

} // namespace

namespace accessible_button {

void mark(QWidget* widget, bool selectable)
{
    // call_once installs the factory a single time, however many widgets are marked.
    std::call_once(factoryInstalled, []() { QAccessible::installFactory(buttonFactory); });
    widget->setProperty(kButtonProperty, true);
    widget->setProperty(kSelectableProperty, selectable);
}

void setSelected(QWidget* widget, bool selected)
{
    // An unchanged value writes nothing and sends no event.
    if (widget->property(kSelectedProperty).toBool() == selected)
        return;
    widget->setProperty(kSelectedProperty, selected);
    if (QAccessible::isActive()) {
        // The event names only the selected flag as changed.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

bool isSelected(const QWidget* widget)
{
    return widget->property(kSelectedProperty).toBool();
}

} // namespace accessible_button
