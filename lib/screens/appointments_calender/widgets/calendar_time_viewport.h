#pragma once

// The vertically scrolling window onto the 24-hour week grid. It sizes the
// hour rows to the space available (five hours fill the view, at least 64
// pixels each), keeps the current hour in view while the current week is
// shown (following), stops as soon as the user scrolls by hand (browsing), and
// follows again on "Now", on a new focus request or when the week shown
// becomes the current week again. A 40-pixel header says which mode is on.
//
// Keys: "calendar-now-button" (the "Now" button), "calendar-time-scroll"
// (the scroll area), "calendar-time-mode" (the mode text).

#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/widgets/calendar_time_viewport_logic.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;

class CalendarTimeViewport : public QWidget {
    Q_OBJECT

public:
    // Makes the grid for an hour height in logical pixels; the viewport takes
    // ownership and keeps the grid at least 24 hours tall.
    using Builder = std::function<QWidget*(double hourHeight)>;

    // now: the clinic-local current time; weekStart: the first day shown;
    // focusRequest: a number the shell raises whenever the viewport should
    // focus the current time again; onGoToNow: runs after "Now" (the shell
    // moves to today's week and day).
    CalendarTimeViewport(platform::DateTime now, platform::DateTime weekStart, int focusRequest,
                         std::function<void()> onGoToNow, Builder builder, QWidget* parent = nullptr);
    ~CalendarTimeViewport() override;

    // New values from the shell (a new minute, another week, a focus request).
    void setValues(const platform::DateTime& now, const platform::DateTime& weekStart, int focusRequest);
    // Asks the builder for a fresh grid at the current hour height, keeping the
    // scroll position (the shell's data changed).
    void rebuild();

    [[nodiscard]] const CalendarTimeViewportLogic& logic() const { return m_logic; }
    [[nodiscard]] double hourHeight() const;
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }
    [[nodiscard]] QWidget* grid() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void goToNow();
    void relayout();
    void installGrid(double hourHeight);
    void scheduleFocus();
    void runFocus();
    void onUserScroll(int action);
    void applyMode();
    void applyTexts();

    CalendarTimeViewportLogic m_logic;
    std::function<void()> m_onGoToNow;
    Builder m_builder;

    QWidget* m_header = nullptr;
    QLabel* m_modeIcon = nullptr;
    QLabel* m_modeText = nullptr;
    QToolButton* m_nowButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};
