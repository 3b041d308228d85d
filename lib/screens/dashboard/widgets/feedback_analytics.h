#pragma once

// The dashboard's feedback card: the share of positive among the positive and
// negative feedback of the clinic as a ring with the percentage in its
// centre, the number of rated responses and a legend of both counts. It
// follows the clinic's feedback stream and shows its own message when the
// stream fails; the rest of the page is unaffected.
//
// Keys: "dashboard-feedback-card", "feedback-ring", "feedback-percent",
// "feedback-total", "feedback-positive-count", "feedback-negative-count",
// "feedback-unavailable".

#include "models/feedback.h"
#include "platform/async/stream.h"
#include "screens/dashboard/dashboard_figures.h"

#include <QList>
#include <QWidget>

class FeedbackRing;
class QLabel;
class QStackedWidget;

namespace dashboard {
class AnalyticsCard;
}

class FeedbackAnalytics : public QWidget {
    Q_OBJECT

public:
    // Listens to the stream at once; the subscription ends with the card.
    explicit FeedbackAnalytics(platform::Stream<QList<Feedback>> feedback, QWidget* parent = nullptr);

    [[nodiscard]] const dashboard::FeedbackShare& share() const { return m_share; }
    [[nodiscard]] bool isUnavailable() const { return m_failed; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void onFeedback(const QList<Feedback>& feedback);
    void onError();
    void refresh();

    platform::Subscription m_subscription;
    dashboard::FeedbackShare m_share;
    bool m_failed = false;

    dashboard::AnalyticsCard* m_card = nullptr;
    QStackedWidget* m_content = nullptr;
    FeedbackRing* m_ring = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_percentCaption = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_totalCaption = nullptr;
    QLabel* m_positiveLabel = nullptr;
    QLabel* m_positiveCount = nullptr;
    QLabel* m_negativeLabel = nullptr;
    QLabel* m_negativeCount = nullptr;
    QLabel* m_unavailable = nullptr;
};
