#pragma once

// The detail pane of one inbox entry: who the patient is and how to reach
// them on WhatsApp, the feedback summary with its rating and sentiment, and
// the follow-up conversation. Built once and updated in place for every
// entry and snapshot.
//
// Keys: "feedback-detail", "feedback-detail-back" (narrow layout only),
// "feedback-detail-name", "feedback-detail-contact", "feedback-open-whatsapp",
// "feedback-detail-sentiment", "feedback-detail-attention",
// "feedback-summary-card", "feedback-summary-text", "feedback-summary-time",
// "feedback-star-rating", "feedback-no-conversation"; the thread of
// conversation_thread.h.

#include "core/utils/clinic_clock.h"
#include "platform/async/task.h"
#include "models/feedback_inbox.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class ConversationThread;
class EmptyStateView;
class ElidedLabel;
class FeedbackDataSource;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class StatusChip;

// The 38-pixel rounded square with the patient's initials; amber while the
// entry needs attention.
class PatientAvatar : public QWidget {
    Q_OBJECT

public:
    explicit PatientAvatar(QWidget* parent = nullptr);
    void setEntry(const FeedbackInboxItem& item);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_attention = false;
};

// Five amber stars, as many filled as the rating (0 to 5).
class StarRating : public QWidget {
    Q_OBJECT

public:
    explicit StarRating(QWidget* parent = nullptr);
    void setRating(int rating);
    [[nodiscard]] int rating() const { return m_rating; }
    [[nodiscard]] int filledStars() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateName();
    int m_rating = 0;
};

class FeedbackDetail : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackDetail(QWidget* parent = nullptr);
    ~FeedbackDetail() override;

    // Shows the entry. The conversation keeps its messages while the entry's
    // conversation and the data source stay the same.
    void setEntry(const FeedbackInboxItem& item, const FeedbackDataSource* source, bool narrow);
    // The zone the entry's times are shown in: the clinic's (one the
    // time-zone database knows); "Asia/Amman" until set.
    void setClinicTimeZone(const QString& zone);
    [[nodiscard]] const std::optional<FeedbackInboxItem>& entry() const { return m_item; }
    [[nodiscard]] ConversationThread* thread() const { return m_thread; }
    // The link the WhatsApp button opens; none while it is disabled.
    [[nodiscard]] const std::optional<QUrl>& whatsAppLink() const { return m_link; }

signals:
    void backRequested();
    // An English message for the workspace's snack bar.
    void messageRequested(const QString& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QCoro::Task<void> openWhatsApp();

    QToolButton* m_back = nullptr;
    PatientAvatar* m_avatar = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_contact = nullptr;
    QPushButton* m_whatsApp = nullptr;
    StatusChip* m_sentiment = nullptr;
    StatusChip* m_attention = nullptr;
    QWidget* m_summaryHolder = nullptr;
    QFrame* m_summaryCard = nullptr;
    QLabel* m_summaryTitle = nullptr;
    StarRating* m_stars = nullptr;
    QTextEdit* m_summaryText = nullptr;
    QLabel* m_summaryTime = nullptr;
    QStackedWidget* m_body = nullptr;
    ConversationThread* m_thread = nullptr;
    EmptyStateView* m_noConversation = nullptr;

    std::optional<FeedbackInboxItem> m_item;
    const FeedbackDataSource* m_source = nullptr;
    std::optional<QUrl> m_link;
    bool m_narrow = false;
    QString m_clinicTimeZone = ClinicClock::defaultTimeZone();
};
