/*
 * Hosts a page in a vertical scroll area that sizes the page itself: fitContent makes it the
 * viewport's width and the larger of the viewport's height and the page's least height at that
 * width. It runs after the area's resize, the viewport's resize and each layout request of the
 * page, which the area sees by filtering the page's events. With keepToEnd on, each fit also
 * scrolls to the bottom, until the reader scrolls.
 */
#include "widgets/page_scroll_area.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

PageScrollArea::PageScrollArea(QWidget* content, const QString& key, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(key);
    setFrameShape(QFrame::NoFrame);
    // The content's size is this area's to decide (fitContent), not its own.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector names this area by its key, so the transparent background does not reach the
    // page's own widgets.
    setStyleSheet(QStringLiteral("QScrollArea#%1 { background: transparent; }").arg(key));
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    // The reader's own scrolling (bar, wheel, keys) ends keepToEnd.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_keepToEnd = false; });
}

void PageScrollArea::keepToEnd(bool keep)
{
    m_keepToEnd = keep;
    fitContent();
}

void PageScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContent();
}

bool PageScrollArea::viewportEvent(QEvent* event)
{
    // The viewport narrows when the scroll bar comes and widens when it goes.
    if (event->type() == QEvent::Resize)
        fitContent();
    return QScrollArea::viewportEvent(event);
}

bool PageScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    const bool relayout = watched == widget() && event->type() == QEvent::LayoutRequest;
    // The base filter runs for every event; the fit is added after it for the page's layout
    // requests.
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (relayout)
        fitContent();
    return handled;
}

void PageScrollArea::fitContent()
{
    QWidget* content = widget();
    if (!content)
        return;
    const int width = viewport()->width();
    // Without a layout the page's minimumSizeHint() sets the floor; a layout is activated first so
    // pending changes count. Example: a 600×400 viewport and a layout needing 900 at width 600
    // give 600×900 and the page scrolls; needing 300 gives 600×400.
    int least = content->minimumSizeHint().height();
    if (QLayout* layout = content->layout()) {
        layout->activate();
        if (layout->hasHeightForWidth())
            least = layout->totalMinimumHeightForWidth(width);
        else
            least = layout->totalMinimumSize().height();
    }
    const QSize size(width, std::max(viewport()->height(), least));
    // Resizing only on a change avoids resize events that alter nothing.
    if (content->size() != size)
        content->resize(size);
    if (m_keepToEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
