#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate circular progress indicator: a three-quarter arc that
// turns while the widget is shown.
class ProgressSpinner final : public QWidget {
public:
    ProgressSpinner(int size, QColor color, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};
