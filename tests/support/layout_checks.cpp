/*
 * Finds what a person could not read or reach in a laid-out window: text larger than its label or
 * button, labels cut by an ancestor, text editors hiding lines with their scroll bar forced off,
 * and buttons that stay cut after scrolling. clippingParent carries a widget's rectangle up
 * through each ancestor's coordinates, stopping at root, and treats scroll-area viewports
 * specially. shown limits every check to widgets visible under root and inside root's own window.
 * unreachableButtons scrolls every enclosing QScrollArea before measuring, so it changes scroll
 * positions, and its result depends on those scrolls.
 */
#include "support/layout_checks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

namespace olvex_test {

namespace {

// Formats a rectangle as position and size, e.g. QRect(10, 20, 300, 40) gives "10,20 300x40".
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether `widget` is the viewport of a scroll area: what lies outside it can
// be scrolled to.
QAbstractScrollArea* scrollAreaOfViewport(const QWidget* widget)
{
    // qobject_cast of a null pointer yields null, so a widget without a parent gives null here.
    auto* area = qobject_cast<QAbstractScrollArea*>(widget ? widget->parentWidget() : nullptr);
    // The parent must be the scroll area and this widget its viewport; a scroll bar or corner
    // widget of the same area does not count.
    return area && area->viewport() == widget ? area : nullptr;
}

// The first parent (up to root) that cuts off part of `widget`, or null.
// Inside a scroll area only the part shown in its viewport counts, unless
// `wholly` asks for the whole widget to be shown there.
const QWidget* clippingParent(const QWidget* widget, const QWidget* root, bool wholly)
{
    // Starts in the widget's own coordinates; each step moves it into the next ancestor's
    // coordinates, so at the test below it is the widget as that parent sees it.
    QRect rect = widget->rect();
    const QWidget* child = widget;
    // Stops once root has been tested as a parent, so ancestors above root are never examined.
    for (const QWidget* parent = widget->parentWidget(); parent && child != root;
         child = parent, parent = parent->parentWidget()) {
        rect.translate(child->pos());
        // Inside a viewport only the visible part is carried upward. If nothing is visible, e.g. a
        // label at y=500 in a viewport 300 high, the widget counts as scrolled away, not cut, and
        // null is returned.
        if (!wholly && scrollAreaOfViewport(parent)) {
            rect = rect.intersected(parent->rect());
            if (rect.isEmpty())
                return nullptr;
            continue;
        }
        // Any overhang, even one pixel, makes this parent the answer, since contains needs the
        // whole rectangle inside the parent's own rect at 0,0.
        if (!parent->rect().contains(rect))
            return parent;
    }
    return nullptr;
}

bool shown(const QWidget* widget, const QWidget* root)
{
    // isVisibleTo ignores whether root itself is shown; the window test drops widgets that are
    // windows of their own, such as a dialog created under root.
    return widget->isVisibleTo(root) && widget->window() == root->window();
}

} // namespace

// Tries the object name, then the label or button text, then the accessible name; otherwise gives
// the class name and recurses on the parent, e.g. "QFrame in button \"Save\"", ending in "(none)"
// once a parentless widget is passed on.
QString describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return QStringLiteral("label \"%1\"").arg(label->text());
    // A button with empty text, such as an icon-only one, falls through to the accessible name.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        return QStringLiteral("button \"%1\"").arg(button->text());
    if (!widget->accessibleName().isEmpty())
        return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName());
    const QWidget* parent = widget->parentWidget();
    return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" in ") + describe(parent);
}

QStringList clippedTexts(QWidget* root)
{
    QStringList problems;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Rich text is skipped because the measurement below treats the text as plain characters.
        if (!shown(label, root) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics metrics(label->font());
        // The contents rect less the label's margin on every side is the room the text has.
        const QRect box =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            // Qt gives the height the wrapped text needs at the current width; one pixel of slack
            // absorbs rounding, so height 40 passes with 41 needed and fails with 42.
            const int needed = label->heightForWidth(label->width());
            if (label->height() + 1 < needed)
                problems << QStringLiteral("%1 is %2 high, its text needs %3")
                                .arg(describe(label))
                                .arg(label->height())
                                .arg(needed);
        } else {
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            const auto height = static_cast<int>(lines.size()) * metrics.height();
            if (widest > box.width() + 1 || height > box.height() + 1)
                problems << QStringLiteral("%1 shows %2x%3, its text needs %4x%5")
                                .arg(describe(label))
                                .arg(box.width())
                                .arg(box.height())
                                .arg(widest)
                                .arg(height);
        }
        // A label whose own box fits its text can still be cut by an ancestor; parts only scrolled
        // out of a viewport are not reported.
        if (const QWidget* parent = clippingParent(label, root, false))
            problems << QStringLiteral("%1 at %2 is cut by %3 (%4)")
                            .arg(describe(label), rectText(QRect(label->mapTo(parent, QPoint()), label->size())),
                                 describe(parent), rectText(parent->rect()));
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!shown(button, root) || button->text().isEmpty())
            continue;
        // Only push and tool buttons are measured; check boxes, radio buttons and other button
        // kinds are skipped.
        if (!qobject_cast<const QPushButton*>(button) && !qobject_cast<const QToolButton*>(button))
            continue;
        // minimumSizeHint covers the text, icon and style padding, and the same one pixel of slack
        // applies.
        const QSize needed = button->minimumSizeHint();
        if (button->width() + 1 < needed.width() || button->height() + 1 < needed.height())
            problems << QStringLiteral("%1 is %2x%3, its text needs %4x%5")
                            .arg(describe(button))
                            .arg(button->width())
                            .arg(button->height())
                            .arg(needed.width())
                            .arg(needed.height());
    }
    for (const QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        // Only areas whose vertical bar is forced off are examined; any other can be scrolled to
        // reach what overflows.
        if (!shown(area, root) || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        // A text area without a scroll bar must show all it holds.
        if (qobject_cast<const QTextEdit*>(area) && area->verticalScrollBar()->maximum() > 0)
            problems << QStringLiteral("%1 hides %2 pixels of its text without a scroll bar")
                            .arg(describe(area))
                            .arg(area->verticalScrollBar()->maximum());
    }
    return problems;
}

QStringList unreachableButtons(QWidget* root)
{
    QStringList problems;
    // Scrolling comes before measuring, so the clip test sees each button where a user could bring
    // it.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!shown(button, root))
            continue;
        // Scroll it into view, innermost area first.
        for (QWidget* parent = button->parentWidget(); parent && parent != root; parent = parent->parentWidget()) {
            // Walking outward from the button scrolls inner areas first; with zero margins each
            // area moves only as far as needed. Only QScrollArea is scrolled, other
            // QAbstractScrollArea kinds stay where they are.
            if (auto* area = qobject_cast<QScrollArea*>(parent))
                area->ensureWidgetVisible(button, 0, 0);
        }
        // A button without area cannot be clicked however it is scrolled, so it is reported and
        // the clip test is skipped.
        if (button->width() <= 0 || button->height() <= 0) {
            problems << describe(button) + QStringLiteral(" has no size");
            continue;
        }
        // wholly=true makes viewports count like any other parent, so a button only partly visible
        // after scrolling, such as one taller than the viewport, is reported.
        if (const QWidget* parent = clippingParent(button, root, true))
            problems << QStringLiteral("%1 at %2 cannot be brought into view: cut by %3 (%4)")
                            .arg(describe(button), rectText(QRect(button->mapTo(parent, QPoint()), button->size())),
                                 describe(parent), rectText(parent->rect()));
    }
    return problems;
}

} // namespace olvex_test
