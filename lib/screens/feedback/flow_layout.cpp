/*
 * Places items in rows from the start edge and wraps onto further rows when the width runs out,
 * mirrored for right-to-left parents. One const pass, arrange, both measures and places:
 * setGeometry calls it with apply set to move the items, and heightForWidth calls it without, to
 * learn the height a width needs. The layout holds the items from addItem until takeAt hands them
 * back, and the destructor deletes what is left.
 */
#include "screens/feedback/flow_layout.h"

#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// The rect's height is ignored, so a zero height is enough to measure with.
int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Any item may end up alone on a line, so the minimum is the largest item minimum in each
    // direction, not a sum.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // The hint is everything on one line: with spacing 12, items 80 and 100 wide give 80 + 12 +
    // 100 = 192.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_horizontal : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;

    // Lines are filled with each item at its own width, an item that grows
    // sideways at its least; what a line leaves over then goes to the items
    // on it that grow, up to their maximum. So a search field gives way
    // before the chips beside it have to start a line of their own.
    struct Placed {
        QLayoutItem* item;
        QSize size;
        int room; // how much wider it may grow
        int line;
    };
    QList<Placed> placed;
    int line = 0;
    int x = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        int room = 0;
        // An expanding item is placed at its minimum width, at least 1, and its room to grow up to
        // its maximum is kept for the second pass.
        if (item->widget() && (item->widget()->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) {
            const int least = std::max(item->minimumSize().width(), 1);
            room = std::max(0, item->maximumSize().width() - least);
            size.setWidth(least);
        }
        // An item wider than the line is given the line's width.
        size.setWidth(std::min(size.width(), area.width()));
        // The x > 0 test keeps the first item of a line from wrapping, so no line is ever left
        // empty.
        if (x > 0 && x + size.width() > area.width()) {
            ++line;
            x = 0;
        }
        placed.append({item, size, room, line});
        x += size.width() + m_horizontal;
    }
    for (int current = 0; current <= line; ++current) {
        // Starting at minus the spacing counts only the gaps between items: 80 and 100 with
        // spacing 12 use 192.
        int used = -m_horizontal;
        for (const Placed& p : placed)
            used += p.line == current ? p.size.width() + m_horizontal : 0;
        int spare = std::max(0, area.width() - used);
        // Spare width goes to the growing items in order, so the first one takes all it can before
        // the next gets any.
        for (Placed& p : placed) {
            if (p.line != current || spare == 0 || p.room == 0)
                continue;
            const int extra = std::min(spare, p.room);
            p.size.setWidth(p.size.width() + extra);
            spare -= extra;
        }
    }

    int y = area.top();
    int lineHeight = 0;
    x = area.left();
    for (qsizetype i = 0; i < placed.size(); ++i) {
        Placed& p = placed[i];
        // Heights are taken only now, when each item's final width is known.
        if (p.item->hasHeightForWidth())
            p.size.setHeight(p.item->heightForWidth(p.size.width()));
        if (i > 0 && p.line != placed.at(i - 1).line) {
            x = area.left();
            y += lineHeight + m_vertical;
            lineHeight = 0;
        }
        if (apply)
            p.item->setGeometry(QStyle::visualRect(direction, area, QRect(QPoint(x, y), p.size)));
        x += p.size.width() + m_horizontal;
        lineHeight = std::max(lineHeight, p.size.height());
    }
    const QMargins margins = contentsMargins();
    // The height runs from rect's top and so includes the top margin, the rows with their spacing
    // and the bottom margin.
    return y + lineHeight - rect.top() + margins.bottom();
}
