#pragma once

// A page's vertical scroll area. The content is as wide as the area and
// fills its height while that is at least the content's least height at
// that width; a lower window scrolls the content instead of squeezing it
// below its least height, where its parts would be cut. Texts that wrap
// (flow layouts, wrapped labels) count at their least height for the width,
// not their preferred one, so the page scrolls no further than it must.
// Transparent and without a frame, so the page's ground shows.
//
//     auto* content = new QWidget;            // with its own layout
//     layout->addWidget(new PageScrollArea(content, "feedback-page-scroll", this));

#include <QScrollArea>
#include <QString>

class PageScrollArea : public QScrollArea {
    Q_OBJECT

public:
    PageScrollArea(QWidget* content, const QString& key, QWidget* parent = nullptr);

    // Scrolls to the end of the content, and keeps to it while the content
    // settles (parts appear, data arrives), until the reader scrolls or this
    // is called with false.
    void keepToEnd(bool keep);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContent();

    bool m_keepToEnd = false;
};
