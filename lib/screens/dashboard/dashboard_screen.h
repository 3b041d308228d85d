#pragma once

// The first section of the workspace: a greeting with the clinic's date and
// today's appointment count, four metric cards, the appointments of the last
// seven days beside the patients' feedback, today's schedule and the most
// visited patients, with links into the calendar and the patients section.
//
// The appointments are the workspace's own live list (the navigator's); the
// page reads the clinic document, the active patients and the clinic's
// feedback itself and writes nothing. Every date and the greeting's hour are
// the clinic's, in its time zone ("Asia/Amman" until the clinic names a
// known one). The page is built once and updates in place on every change of
// its data, once a minute (so the greeting and today follow the clock) and
// whenever it is shown again.
//
// Keys: "dashboard"; the header "dashboard-date", "dashboard-greeting",
// "dashboard-today-count", "dashboard-open-calendar"; the cards
// "dashboard-metric-today", "dashboard-metric-active-patients",
// "dashboard-metric-in-system", "dashboard-metric-missed", each with
// "-value" and "-label" labels; "dashboard-weekly-card" with "weekly-chart";
// "dashboard-feedback-card" (widgets/feedback_analytics.h);
// "dashboard-view-calendar", "today-schedule", "today-schedule-empty",
// "today-schedule-row-<0..5>" with "-name", "-subtitle", "-time";
// "dashboard-browse-patients", "most-visited", "most-visited-empty",
// "most-visited-row-<0..4>" with "-rank", "-name", "-count".

#include "models/clinic.h"
#include "platform/async/stream.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/workspace_context.h"
#include "screens/dashboard/dashboard_figures.h"

#include <QList>
#include <QWidget>

#include <array>
#include <optional>

class AppLocalizations;
class ElidedLabel;
class FeedbackAnalytics;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class WeeklyBarChart;

namespace dashboard {
class AnalyticsCard;
}

class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    DashboardScreen(const WorkspaceContext& context, WorkspaceNavigator& navigator, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // What the page shows now, for checks.
    [[nodiscard]] const dashboard::DashboardFigures& figures() const { return m_figures; }
    [[nodiscard]] const platform::DateTime& clinicNow() const { return m_clinicNow; }
    [[nodiscard]] std::optional<int> activePatients() const { return m_activePatients; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MetricCard {
        QFrame* card = nullptr;
        QLabel* value = nullptr;
        ElidedLabel* label = nullptr;
    };
    struct ScheduleRow {
        QWidget* row = nullptr;
        QFrame* divider = nullptr;
        ElidedLabel* name = nullptr;
        ElidedLabel* subtitle = nullptr;
        QLabel* time = nullptr;
    };
    struct VisitRow {
        QWidget* row = nullptr;
        QFrame* divider = nullptr;
        QLabel* rank = nullptr;
        ElidedLabel* name = nullptr;
        QLabel* count = nullptr;
    };

    void loadStreams();
    void build();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildMetricCards(QWidget* parent);
    QWidget* buildAnalytics(QWidget* parent);
    QWidget* buildBottomSection(QWidget* parent);
    MetricCard metricCard(const QString& key, const QString& icon, QWidget* parent);

    // Takes every figure afresh and updates the widgets in place.
    void refresh();
    // The same while the page is shown; a hidden page catches up when shown.
    void refreshWhenShown();
    void refreshHeader(const AppLocalizations& loc);
    void refreshCards(const AppLocalizations& loc);
    void refreshSchedule(const AppLocalizations& loc);
    void refreshMostVisited(const AppLocalizations& loc);
    // The breakpoints for the content's width.
    void applyWidth(int width);

    WorkspaceContext m_context;
    WorkspaceNavigator& m_navigator;

    platform::Subscription m_clinicSubscription;
    platform::Subscription m_patientSubscription;
    platform::Stream<QList<Feedback>> m_feedbackStream;
    std::optional<Clinic> m_clinic;
    std::optional<int> m_activePatients;

    platform::DateTime m_clinicNow;
    dashboard::DashboardFigures m_figures;
    QTimer* m_clock = nullptr;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    int m_appliedWidth = -1;

    QBoxLayout* m_headerLayout = nullptr;
    QLabel* m_date = nullptr;
    ElidedLabel* m_greeting = nullptr;
    QLabel* m_todayCount = nullptr;
    QPushButton* m_openCalendar = nullptr;
    QLabel* m_heading = nullptr;

    QGridLayout* m_metricGrid = nullptr;
    int m_metricColumns = 0;
    std::array<MetricCard, 4> m_metrics{};

    QBoxLayout* m_analyticsLayout = nullptr;
    dashboard::AnalyticsCard* m_weeklyCard = nullptr;
    WeeklyBarChart* m_weeklyChart = nullptr;
    FeedbackAnalytics* m_feedback = nullptr;

    QBoxLayout* m_bottomLayout = nullptr;
    QLabel* m_scheduleTitle = nullptr;
    QPushButton* m_viewCalendar = nullptr;
    QStackedWidget* m_schedule = nullptr;
    QLabel* m_scheduleEmpty = nullptr;
    std::array<ScheduleRow, dashboard::scheduleRowLimit> m_scheduleRows{};
    QLabel* m_visitedTitle = nullptr;
    QPushButton* m_browsePatients = nullptr;
    QStackedWidget* m_visited = nullptr;
    QLabel* m_visitedEmpty = nullptr;
    std::array<VisitRow, dashboard::mostVisitedLimit> m_visitRows{};
};
