#pragma once

// The week timetable of the calendar: the day-header row and the 24-hour grid
// of seven day columns with the appointment cards placed by lane.
//
// Everything here is light: a day column paints its background, its 48
// half-hour slot lines and the hovered free slot itself; each card is one
// small widget that paints its own content (no child labels or layouts), so a
// week of several hundred appointments is laid out and painted in a frame.
//
// In right-to-left the header and the grid are mirrored: the time column
// stands at the right edge and the week's first day next to it, so earlier
// days stand on the side of "previous week". Card lanes inside a day column
// keep their positions measured from the column's left edge; the content of
// each card and header cell follows the writing direction.
//
// Keyboard and assistive technology: cards, header cells and day columns are
// buttons in the tab chain (a column stands for its focused free half-hour
// slot, "New appointment at {time} on {date}"); Enter or Space opens what a
// tap opens; Up and Down move between the cards of a day or between its free
// slots, Left and Right between days.
//
// Keys: "day-header-<i>" (header cells), "calendar-day-column-<i>" (day
// columns), "calendar-card-<id>" (cards), "calendar-more-<id>" (the "+N"
// chip of a card), "calendar-now-indicator" (the current-time line).

#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <optional>

class CalendarDayColumn;

// The measures of the timetable, in logical pixels.
namespace calendar_grid {
inline constexpr int timeColumnWidth = 64;
inline constexpr int minimumAreaWidth = 890;
inline constexpr int headerHeight = 60;
inline constexpr int laneGap = 4;

// W: the available width, at least 890.
double areaWidth(double available);
// D: (W - 64) / 7.
double dayWidth(double areaWidth);
// U: the width of a day column that cards may use.
double usableWidth(double dayWidth);
// The lanes a column of this width draws, each at least 100 wide.
int maxLanes(double dayWidth);
// The rectangle of a card inside its day column.
QRectF cardRect(const CalendarPlacement& placement, double usableWidth, double hourHeight);
// The left edge and width of day i in a grid of the area width: mirrored in
// right-to-left, so that the time column stands at the right edge.
std::pair<int, int> columnSpan(double areaWidth, int i, Qt::LayoutDirection direction);
// The time column's rectangle in the grid.
QRect timeColumnRect(double areaWidth, int height, Qt::LayoutDirection direction);
// The day `i` days after the week start (calendar days, local midnight).
platform::DateTime dayOfWeek(const platform::DateTime& weekStart, int i);
} // namespace calendar_grid

// One appointment of the timetable. A tap runs onTap; the "+N" chip (only with
// hidden appointments) runs onShowOverlapping.
class CalendarAppointmentCard : public QWidget {
    Q_OBJECT

public:
    CalendarAppointmentCard(AppointmentData appointment, std::function<void()> onTap, bool highlighted, int hiddenCount,
                            std::function<void()> onShowOverlapping, QWidget* parent = nullptr);

    [[nodiscard]] const AppointmentData& appointment() const { return m_appointment; }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    [[nodiscard]] int hiddenCount() const { return m_hiddenCount; }
    // The chip, or null without hidden appointments.
    [[nodiscard]] QWidget* moreChip() const { return m_chip; }

    // The layout decisions of the card's content at its size.
    [[nodiscard]] bool isCompact() const;
    [[nodiscard]] bool isWide() const;
    [[nodiscard]] bool isNarrowWithMore() const;
    [[nodiscard]] bool showsReason() const;
    // The tooltip lines joined by line breaks (plain text).
    [[nodiscard]] QString tooltipText() const;

    // Shows another appointment or state in place: the same widget, so the
    // keyboard focus stays; repaints only when what it shows changed.
    void setContent(AppointmentData appointment, std::function<void()> onTap, bool highlighted, int hiddenCount,
                    std::function<void()> onShowOverlapping);

    // What a tap does (Enter, Space and the press action of assistive
    // technology too).
    Q_INVOKABLE void activate();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void placeChip();

    AppointmentData m_appointment;
    std::function<void()> m_onTap;
    bool m_highlighted;
    int m_hiddenCount;
    std::function<void()> m_onShowOverlapping;
    QWidget* m_chip = nullptr;
    bool m_hovered = false;
};

// One cell of the day-header row.
class CalendarDayHeaderCell : public QWidget {
    Q_OBJECT

public:
    CalendarDayHeaderCell(int index, std::function<void()> onTap, QWidget* parent = nullptr);
    void setDay(const platform::DateTime& date, bool today, bool selected, int count);

    [[nodiscard]] const platform::DateTime& date() const { return m_date; }
    [[nodiscard]] bool isToday() const { return m_today; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] int count() const { return m_count; }

    Q_INVOKABLE void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    int m_index;
    std::function<void()> m_onTap;
    platform::DateTime m_date;
    bool m_today = false;
    bool m_selected = false;
    int m_count = 0;
};

// The header row content: 64 empty pixels over the time column, then the
// seven cells.
class CalendarDayHeader : public QWidget {
    Q_OBJECT

public:
    explicit CalendarDayHeader(std::function<void(int day)> onDayTapped, QWidget* parent = nullptr);
    // filtered: the filtered list of the calendar.
    void setWeek(const platform::DateTime& weekStart, const platform::DateTime& clinicTime,
                 const std::optional<QDate>& selectedDay, const QList<AppointmentData>& filtered, double areaWidth);
    [[nodiscard]] CalendarDayHeaderCell* cell(int i) const { return m_cells.value(i); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutCells();

    QList<CalendarDayHeaderCell*> m_cells;
    double m_areaWidth = calendar_grid::minimumAreaWidth;
};

// The grid: the time column and seven day columns, W wide and 24 hours high.
class CalendarWeekGrid : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const AppointmentData&)> onCardTapped;
        std::function<void(const platform::DateTime& date, const QList<AppointmentData>& cluster)> onShowOverlapping;
        std::function<void(const platform::DateTime& date, const QString& slotLabel)> onSlotTapped;
    };

    explicit CalendarWeekGrid(Callbacks callbacks, QWidget* parent = nullptr);
    ~CalendarWeekGrid() override;

    // Lays the week out afresh from the filtered list.
    void setWeek(const platform::DateTime& weekStart, const platform::DateTime& clinicTime,
                 const QList<AppointmentData>& filtered, const std::optional<QString>& highlightedId, double areaWidth,
                 double hourHeight);
    // Moves the current-time line and today's marks only.
    void setClinicTime(const platform::DateTime& clinicTime);

    [[nodiscard]] double hourHeight() const { return m_hourHeight; }
    [[nodiscard]] double areaWidth() const { return m_areaWidth; }
    [[nodiscard]] CalendarDayColumn* column(int i) const { return m_columns.value(i); }
    [[nodiscard]] QList<CalendarAppointmentCard*> cards() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutColumns();

    Callbacks m_callbacks;
    QList<CalendarDayColumn*> m_columns;
    platform::DateTime m_weekStart;
    platform::DateTime m_clinicTime;
    double m_areaWidth = calendar_grid::minimumAreaWidth;
    double m_hourHeight = 64;
};

// One day of the grid (internal to the grid; public for tests).
class CalendarDayColumn : public QWidget {
    Q_OBJECT

public:
    CalendarDayColumn(int index, const CalendarWeekGrid::Callbacks* callbacks, QWidget* parent = nullptr);

    void setDay(const platform::DateTime& date, const platform::DateTime& clinicTime,
                const QList<AppointmentData>& appointments, const std::optional<QString>& highlightedId,
                double hourHeight);
    void setClinicTime(const platform::DateTime& clinicTime);

    [[nodiscard]] const platform::DateTime& date() const { return m_date; }
    [[nodiscard]] const QList<CalendarPlacement>& placements() const { return m_placements; }
    [[nodiscard]] const QList<CalendarAppointmentCard*>& cards() const { return m_cards; }
    // Whether the half-hour slot j (0..47) lies after the clinic's current time.
    [[nodiscard]] bool isBookable(int slot) const;
    // The slot under a point, or -1.
    [[nodiscard]] int slotAt(const QPoint& point) const;
    // The free slot that the keyboard stands on, or -1.
    [[nodiscard]] int focusedSlot() const { return m_focusSlot; }
    // The text announced for a free slot.
    [[nodiscard]] QString slotLabel(int slot) const;
    // Puts the keyboard focus on the card nearest to y (column coordinates),
    // else on the free slot nearest to it; false when the day offers neither.
    bool focusNear(double y);

    // Books the focused free slot (Enter, Space, the press action).
    Q_INVOKABLE void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void placeNowIndicator();
    [[nodiscard]] bool isToday() const;
    void updateFocusability();
    void setFocusSlot(int slot);
    [[nodiscard]] int nearestBookableSlot(int slot) const;

    int m_index;
    const CalendarWeekGrid::Callbacks* m_callbacks;
    platform::DateTime m_date;
    platform::DateTime m_clinicTime;
    double m_hourHeight = 64;
    QList<CalendarPlacement> m_placements;
    QList<CalendarAppointmentCard*> m_cards;
    QWidget* m_nowIndicator = nullptr;
    int m_hoveredSlot = -1;
    int m_focusSlot = -1;
    // The day and hour height last painted.
    platform::DateTime m_shownDate;
    double m_shownHour = 0;
};
