#include "widgets/control_rules.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include <mutex>

namespace {

constexpr const char* kWheelProperty = "olvexWheelRule";
constexpr const char* kEnterProperty = "olvexEnterPresses";

bool focusIsOn(const QWidget* control)
{
    const QWidget* const focus = QApplication::focusWidget();
    return focus != nullptr && (control->hasFocus() || control->isAncestorOf(focus));
}

bool isEnter(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// One filter for every control; it keeps no state of its own.
class ControlRules final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Wheel && widget->property(kWheelProperty).toBool() && !focusIsOn(widget)) {
            // Not ours: the event, left unaccepted, goes on to the parent
            // (and so to the scroll area that holds the page).
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && widget->property(kEnterProperty).toBool()) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (button != nullptr && isEnter(key)) {
                // A held key presses once.
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
        }
        return false;
    }
};

ControlRules* rules()
{
    // Parented to the application, so it goes with it; made again for a
    // later application (tests make several).
    static QPointer<ControlRules> instance;
    if (!instance) {
        instance = new ControlRules;
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

void installRules(QWidget* widget)
{
    // installEventFilter() moves a filter already installed to the front
    // rather than adding it twice.
    widget->installEventFilter(rules());
}

// The picture at the start of a text field (an icon action without a text
// of its own) is drawn by the toolkit as a small tool button; a screen reader
// would meet it as a push button without a name.
bool isFieldDecoration(const QWidget* widget)
{
    if (qstrcmp(widget->metaObject()->className(), "QLineEditIconButton") != 0)
        return false;
    const auto* button = static_cast<const QToolButton*>(widget);
    const QAction* action = button->defaultAction();
    return action == nullptr || (action->text().isEmpty() && action->toolTip().isEmpty());
}

class DecorationAccessible final : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) { }
    [[nodiscard]] QStringList actionNames() const override { return {}; }
};

QAccessibleInterface* decorationFactory(const QString&, QObject* object)
{
    if (object != nullptr && object->isWidgetType() && isFieldDecoration(static_cast<QWidget*>(object)))
        return new DecorationAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

std::once_flag factoryInstalled;

} // namespace

void applyWheelRule(QWidget* control)
{
    if (control == nullptr)
        return;
    control->setProperty(kWheelProperty, true);
    // Qt::WheelFocus, the default of drop-downs and spin boxes, would give the
    // control the focus on the first turn of the wheel and so defeat the rule.
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    installRules(control);
}

bool followsWheelRule(const QWidget* control)
{
    return control != nullptr && control->property(kWheelProperty).toBool() &&
           (control->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus;
}

QWidget* nextControlIn(QWidget* region, QWidget* from)
{
    if (region == nullptr)
        return nullptr;
    QWidget* const start = from != nullptr && region->isAncestorOf(from) ? from : region;
    for (QWidget* w = start->nextInFocusChain(); w != nullptr && w != start; w = w->nextInFocusChain()) {
        // A widget that hands its focus on (a spin box's editor) is reached
        // as the widget it hands it to.
        if (region->isAncestorOf(w) && w->focusProxy() == nullptr && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            return w;
    }
    return nullptr;
}

void applyControlRules(QWidget* widget)
{
    if (widget == nullptr)
        return;
    std::call_once(factoryInstalled, []() { QAccessible::installFactory(decorationFactory); });
    // Scroll bars are sliders too, but the wheel is theirs: they scroll the page.
    if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget))) {
        applyWheelRule(widget);
        return;
    }
    // Buttons that act when pressed; check boxes, radio buttons and
    // switches toggle with Space, and Enter on them belongs to the form.
    if (widget->property(kEnterProperty).toBool())
        return;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const bool acts = button != nullptr && (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget) ||
                                            !button->isCheckable());
    if (acts && !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget)) {
        widget->setProperty(kEnterProperty, true);
        installRules(widget);
    }
}
