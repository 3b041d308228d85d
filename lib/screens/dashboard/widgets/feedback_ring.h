#pragma once

// The ring of the dashboard's feedback card: the whole ring in the pale rose
// of the remainder, and from twelve o'clock clockwise the positive share in
// the brand colour. Drawn once into a cached image and again only when the
// share, the size or the pixel ratio changes. Its accessible description
// gives the share and both counts.
//
// Key: "feedback-ring".

#include "screens/dashboard/dashboard_figures.h"

#include <QImage>
#include <QWidget>

class FeedbackRing : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackRing(QWidget* parent = nullptr);

    void setShare(const dashboard::FeedbackShare& share);
    [[nodiscard]] const dashboard::FeedbackShare& share() const { return m_share; }
    // How often the ring has been drawn afresh into its image.
    [[nodiscard]] int renderCount() const { return m_renderCount; }

    [[nodiscard]] QSize sizeHint() const override { return {142, 142}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();
    void render();

    dashboard::FeedbackShare m_share;
    double m_renderedShare = -1;
    QImage m_image;
    bool m_stale = true;
    int m_renderCount = 0;
};
