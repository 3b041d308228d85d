#pragma once

// The workspace's feedback section: the clinic's WhatsApp follow-up
// conversations and the patient feedback taken from them in one live inbox,
// narrowed by category, a period of the clinic's calendar and a search text,
// with the selected entry's detail beside the list (820 logical pixels and
// wider) or in its place, and the resolution of cases that wait for staff.
//
// Keys: the page "feedback-reviews-true" / "feedback-reviews-false" (its
// attention mode); "feedback-refresh"; "feedback-overview-conversations",
// "feedback-overview-attention", "feedback-overview-positive";
// "feedback-period-" + the period's name; "feedback-search" (its clear
// action "feedback-search-clear"); "feedback-filter-" + the category's name;
// "resolve-feedback-case"; "feedback-workspace", "feedback-inbox-pane",
// "feedback-inbox-count", "feedback-inbox-list" (rows: see
// feedback_inbox_list.h), "feedback-inbox-empty", "feedback-clear-filters",
// "feedback-no-selection", "feedback-all-empty", "feedback-skeleton",
// "feedback-error"; the detail pane of feedback_detail.h; the resolution
// dialog "resolve-case-dialog" with "resolve-case-cancel" and
// "resolve-case-confirm"; the 60-second timer "feedback-refresh-timer".

#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "repositories/feedback_repository.h"
#include "screens/appointments_calender/workspace_context.h"
#include "models/feedback_inbox.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class EmptyStateView;
class ErrorStateView;
class FeedbackWorkspace;
class MetricTile;
class PageScrollArea;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class StatusChip;

class FeedbackReviewsPage : public QWidget {
    Q_OBJECT

public:
    // attentionOnly starts the page on the cases that need attention, over
    // all dates; otherwise it starts on every category, today. The periods
    // count in the shell's clinic time zone, which the page follows.
    FeedbackReviewsPage(const WorkspaceContext& context, WorkspaceNavigator& navigator, bool attentionOnly,
                        QWidget* parent = nullptr);
    // The same on a data source of the caller's (which must outlive the page).
    FeedbackReviewsPage(const WorkspaceContext& context, WorkspaceNavigator& navigator, bool attentionOnly,
                        const FeedbackDataSource& source, QWidget* parent = nullptr);
    ~FeedbackReviewsPage() override;

    // The attention bell's entry: shows the cases that need attention over
    // all dates, with no search text and nothing selected, as a page opened
    // in attention mode starts.
    void showNeedsAttention();
    // Subscribes to the three lists again (the refresh button and the error
    // view's retry).
    void retry();

    [[nodiscard]] FeedbackInboxFilter filter() const { return m_filter; }
    [[nodiscard]] FeedbackInboxPeriod period() const { return m_period; }
    [[nodiscard]] const QString& query() const { return m_query; }
    [[nodiscard]] const std::optional<QString>& selectedKey() const { return m_selectedKey; }
    [[nodiscard]] const QString& clinicTimeZone() const { return m_clinicTimeZone; }
    // Whether a resolution is under way (from the confirmation to the
    // transaction's end).
    [[nodiscard]] bool isResolving() const { return m_resolving; }

    // The refresh of relative times and period bounds.
    static constexpr int refreshIntervalMs = 60'000;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void loadStreams();
    void rebuild();
    void retranslate();
    void setFilter(FeedbackInboxFilter filter);
    void setPeriod(FeedbackInboxPeriod period);
    void select(const std::optional<QString>& key);
    void clearFilters();
    void adoptClinicTimeZone();
    void showFailure(const char* stream, const std::exception_ptr& error);
    void updateResolveAction(const std::optional<FeedbackInboxItem>& selected);
    QCoro::Task<void> resolveCase(Feedback feedback);

    WorkspaceContext m_context;
    WorkspaceNavigator& m_navigator;
    bool m_attentionOnly;
    std::unique_ptr<FeedbackDataSource> m_ownSource;
    const FeedbackDataSource* m_source = nullptr;

    // Latest snapshots, and the first error of each stream.
    std::optional<QList<Feedback>> m_feedback;
    std::optional<QList<Conversation>> m_conversations;
    std::optional<QList<Patient>> m_patients;
    std::exception_ptr m_feedbackError;
    std::exception_ptr m_conversationsError;
    std::exception_ptr m_patientsError;
    platform::Subscription m_feedbackSubscription;
    platform::Subscription m_conversationsSubscription;
    platform::Subscription m_patientsSubscription;

    QString m_clinicTimeZone;
    FeedbackInboxFilter m_filter = FeedbackInboxFilter::all;
    FeedbackInboxPeriod m_period = FeedbackInboxPeriod::today;
    QString m_query;
    std::optional<QString> m_selectedKey;
    std::optional<Feedback> m_resolvable;
    bool m_resolving = false;
    // The confirmed resolution is being written (the spinner turns).
    bool m_resolveWriting = false;
    QTimer* m_refreshTimer = nullptr;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    StatusChip* m_liveBadge = nullptr;
    QToolButton* m_refresh = nullptr;
    QStackedWidget* m_body = nullptr;
    ErrorStateView* m_error = nullptr;
    QWidget* m_skeleton = nullptr;
    PageScrollArea* m_content = nullptr;
    MetricTile* m_conversationsTile = nullptr;
    MetricTile* m_attentionTile = nullptr;
    MetricTile* m_positiveTile = nullptr;
    QLabel* m_periodLabel = nullptr;
    QComboBox* m_periodField = nullptr;
    QLabel* m_periodHelper = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QList<QPushButton*> m_chips;
    QPushButton* m_resolve = nullptr;
    QWidget* m_resolveBusy = nullptr;
    QStackedWidget* m_workspaceStack = nullptr;
    FeedbackWorkspace* m_workspace = nullptr;
    QWidget* m_allEmpty = nullptr;
    EmptyStateView* m_allEmptyView = nullptr;
};
