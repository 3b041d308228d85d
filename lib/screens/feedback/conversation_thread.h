#pragma once

// The conversation of the feedback detail: a header ("Conversation", the
// conversation's status, "Replies are managed by automation") over the live
// list of its messages, oldest at the top and the newest at the bottom. The
// list opens at the newest message and follows new ones while the reader is
// at the bottom; a reader scrolled back to older messages stays where they
// are. Messages are plain text, each read in the direction of its own
// script; patient messages stand at the left and the clinic's at the right in
// both interface languages.
//
// Keys: "conversation-thread", "conversation-status"; the message list is
// "message-list-" + the conversation id.

#include "core/utils/clinic_clock.h"
#include "models/conversation.h"
#include "models/conversation_message.h"
#include "platform/async/stream.h"

#include <QHash>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class ConversationMessageModel;
class EmptyStateView;
class ErrorStateView;
class FeedbackDataSource;
class QLabel;
class QStackedWidget;
class StatusChip;

// Paints one message: a bubble (sender, media note, text, time), or for
// system messages a centred line between two rules. Double-click, F2 or a
// click on the selected message opens its text for selecting and copying.
class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The zone the messages' times are shown in (the clinic's; one the
    // time-zone database knows).
    void setClinicTimeZone(const QString& zone);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override { }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    // Row heights of messages already measured at the current width and
    // language, so that a new message lays out only itself.
    struct Measured {
        ConversationMessage message;
        int height = 0;
    };
    mutable QHash<QString, Measured> m_heights;
    mutable int m_measuredWidth = -1;
    mutable QString m_measuredLanguage;
    QString m_clinicTimeZone = ClinicClock::defaultTimeZone();
};

// The scrolling list of messages; keeps to the bottom while the reader is
// there.
class MessageListView : public QListView {
    Q_OBJECT

public:
    explicit MessageListView(QWidget* parent = nullptr);

    // Whether the view follows the newest message.
    [[nodiscard]] bool followsNewest() const { return m_followNewest; }
    // Jumps to the newest message and follows it again.
    void showNewest();
    // The width the rows are measured and laid out at.
    [[nodiscard]] int rowWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    bool m_followNewest = true;
    int m_freeAbove = 0;
};

class ConversationThread : public QWidget {
    Q_OBJECT

public:
    // The thread is never lower than this many one-line messages.
    static constexpr int minimumMessages = 3;

    explicit ConversationThread(QWidget* parent = nullptr);
    ~ConversationThread() override;

    [[nodiscard]] QSize sizeHint() const override;

    // Shows the conversation. The messages are watched afresh only for
    // another conversation or another data source; the same conversation
    // keeps its list and its scroll position.
    void setConversation(const Conversation& conversation, const FeedbackDataSource* source);
    // The zone the messages' times are shown in: the clinic's.
    void setClinicTimeZone(const QString& zone);
    [[nodiscard]] const QString& conversationId() const { return m_conversationId; }

    [[nodiscard]] MessageListView* messageList() const { return m_list; }
    [[nodiscard]] ConversationMessageModel* messageModel() const { return m_model; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadMessages();
    void retranslate();

    QLabel* m_title = nullptr;
    StatusChip* m_status = nullptr;
    QLabel* m_automation = nullptr;
    QStackedWidget* m_body = nullptr;
    ErrorStateView* m_error = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_empty = nullptr;
    MessageListView* m_list = nullptr;
    ConversationMessageModel* m_model = nullptr;

    Conversation m_conversation;
    QString m_conversationId;
    const FeedbackDataSource* m_source = nullptr;
    platform::Subscription m_subscription;
};
