#pragma once

// The calendar section of the workspace: the toolbar (title, week
// navigation, today, the filter summary, "New appointment") over the weekly
// timetable with its day header, in the clinic's time zone. The shell feeds
// it the appointment stream, the search text and the clinic clock; it keeps
// the week shown, the selected day and the highlighted card, and updates only
// what each change touches: a new snapshot or a keystroke refilters the grid,
// a clock tick moves the current-time line and today's marks.
//
// Keys: "calendar-section", "calendar-toolbar", "calendar-title",
// "week-range-button", "previous-week-button", "next-week-button",
// "today-button", "new-appointment-button", "calendar-filter-summary",
// "calendar-filter-summary-text", "calendar-filter-show",
// "calendar-filter-clear", "calendar-body", "calendar-loading",
// "calendar-error", "calendar-area", "calendar-header-scroll",
// "calendar-grid-scroll", "calendar-grid-scrollbar"; the timetable's keys are listed in
// widgets/calendar_week_grid.h and the dialogs' in calendar_dialogs.h.

#include "platform/async/task.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CalendarDayHeader;
class CalendarTimeViewport;
class CalendarWeekGrid;
class ElidedLabel;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QToolButton;

class CalendarSection : public QWidget {
    Q_OBJECT

public:
    // What the section asks of the shell.
    struct Actions {
        // Opens the booking panel, optionally at a day and slot.
        std::function<void(std::optional<platform::DateTime> date, std::optional<QString> time)> newAppointment;
        // Opens an appointment's details.
        std::function<void(const AppointmentData& appointment)> showDetails;
        // Empties the search field.
        std::function<void()> clearSearch;
        // Watches the appointments again after a failure.
        std::function<void()> retry;
        // The clinic's current time.
        std::function<platform::DateTime()> clinicNow;
        // The week shown changed (its Monday): the shell may watch it alone.
        std::function<void(const platform::DateTime& weekStart)> weekShown;
    };

    CalendarSection(platform::DateTime clinicTime, Actions actions, QWidget* parent = nullptr);
    ~CalendarSection() override;

    // The Monday of the date's week at local midnight.
    static platform::DateTime startOfWeek(const platform::DateTime& date);

    // ---- What the shell feeds in ----
    void setAppointments(const QList<AppointmentData>& appointments);
    // The same with the list already sorted into weeks: without a search the
    // header and the grid take only the week shown from it.
    void setAppointments(std::shared_ptr<const CalendarAppointments> appointments);
    // The appointments with a start instant in the week of weekStart, from a
    // stream of that week alone: while that week is shown they stand for
    // its appointments (those without a start instant still come from the
    // whole list), so a change shows before the whole list has followed.
    void setWeekAppointments(const platform::DateTime& weekStart,
                             std::shared_ptr<const CalendarAppointments> appointments);
    void setFailed();
    void setLoading();
    void setQuery(const QString& query);
    // A clock tick: the current-time line and today's marks move.
    void setClinicTime(const platform::DateTime& clinicTime);
    // The clinic's zone changed: the clock is set again, and the current week
    // follows it when it was shown and no day is selected.
    void adoptClinicTime(const platform::DateTime& clinicTime);
    // Shows the date's week, with the day selected (or none).
    void showWeekOf(const platform::DateTime& date, std::optional<QDate> selectedDay);
    void setSelectedDay(std::optional<QDate> day);
    void setHighlightedAppointment(std::optional<QString> id);
    // The section is entered: the viewport scrolls to the current time.
    void requestScrollToNow();

    // ---- What it shows ----
    [[nodiscard]] const platform::DateTime& weekStart() const { return m_weekStart; }
    [[nodiscard]] const std::optional<QDate>& selectedDay() const { return m_selectedDay; }
    [[nodiscard]] const platform::DateTime& clinicTime() const { return m_clinicTime; }
    [[nodiscard]] const QList<AppointmentData>& filteredAppointments() const { return m_filtered; }
    // The filtered appointments of the week shown.
    [[nodiscard]] const QList<AppointmentData>& weekAppointments() const { return m_weekShown; }
    [[nodiscard]] CalendarWeekGrid* weekGrid() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildBody();
    QWidget* buildTimetable(double hourHeight);
    void retranslate();
    void fixWeekButtonWidth();

    void refilter();
    void updateToolbar();
    void updateBody();
    void updateWeek();
    void selectWeek();
    [[nodiscard]] std::optional<platform::DateTime> nearestMatchWeek() const;
    void changeWeek(int delta);
    QCoro::Task<void> pickDate();
    void goToToday();
    QCoro::Task<void> showDay(platform::DateTime date);
    QCoro::Task<void> showOverlapping(platform::DateTime date, QList<AppointmentData> cluster);
    void syncHorizontalScroll(QScrollBar* source, QScrollBar* target);
    void layoutArea();
    [[nodiscard]] double areaWidth() const;

    Actions m_actions;

    // State.
    platform::DateTime m_weekStart;
    std::optional<QDate> m_selectedDay;
    std::optional<QString> m_highlightedAppointmentId;
    platform::DateTime m_clinicTime;
    int m_focusRequest = 0;
    bool m_syncingScroll = false;
    QString m_query;
    QList<AppointmentData> m_appointments;
    std::shared_ptr<const CalendarAppointments> m_weeks; // m_appointments by week
    QList<AppointmentData> m_filtered;
    // The filtered appointments of the week shown: all the header and the
    // grid are given.
    QList<AppointmentData> m_weekShown;
    platform::DateTime m_rangeWeek;
    std::shared_ptr<const CalendarAppointments> m_range; // of m_rangeWeek
    std::optional<platform::DateTime> m_reportedWeek;
    enum class Load { loading, loaded, failed } m_load = Load::loading;

    // Widgets.
    QWidget* m_toolbar = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_previousWeek = nullptr;
    QPushButton* m_weekButton = nullptr;
    QToolButton* m_nextWeek = nullptr;
    QPushButton* m_todayButton = nullptr;
    QFrame* m_filterSummary = nullptr;
    QLabel* m_filterSummaryText = nullptr;
    QPushButton* m_filterShow = nullptr;
    QToolButton* m_filterClear = nullptr;
    QPushButton* m_newAppointment = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_errorView = nullptr;
    QWidget* m_area = nullptr;
    QScrollArea* m_headerScroll = nullptr;
    CalendarDayHeader* m_dayHeader = nullptr;
    CalendarTimeViewport* m_viewport = nullptr;
    QScrollBar* m_gridBar = nullptr;
    QPointer<QScrollArea> m_gridScroll;
    QPointer<CalendarWeekGrid> m_grid;
};
