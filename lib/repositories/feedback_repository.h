#pragma once

// The live feedback side of a clinic: feedback, conversations, patients and
// the messages of one conversation.

#include "models/conversation.h"
#include "models/conversation_message.h"
#include "models/feedback.h"
#include "models/patient.h"
#include "platform/async/stream.h"
#include "platform/database/firestore.h"

#include <QList>
#include <QString>

// Where the feedback page and its parts take their live data from.
class FeedbackDataSource {
public:
    virtual ~FeedbackDataSource() = default;

    [[nodiscard]] virtual platform::Stream<QList<Feedback>> watchFeedback() const = 0;
    [[nodiscard]] virtual platform::Stream<QList<Conversation>> watchConversations() const = 0;
    [[nodiscard]] virtual platform::Stream<QList<Patient>> watchPatients() const = 0;
    // Throws ArgumentError at once for an id that is empty after trimming or
    // holds "/".
    [[nodiscard]] virtual platform::Stream<QList<ConversationMessage>>
    watchMessages(const QString& conversationId) const = 0;

protected:
    FeedbackDataSource() = default;
    FeedbackDataSource(const FeedbackDataSource&) = default;
    FeedbackDataSource& operator=(const FeedbackDataSource&) = default;
};

class FeedbackRepository : public FeedbackDataSource {
public:
    // For the signed-in staff member actorUid, on the default cloud app's
    // store. Throws ArgumentError "clinicId is required" at once when the
    // clinic id is empty after trimming, "actorUid is required" for the
    // user's. The ids are kept untrimmed.
    FeedbackRepository(QString clinicId, QString actorUid);
    // On the given store; throws like the one above.
    FeedbackRepository(QString clinicId, QString actorUid, platform::Firestore firestore);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }
    [[nodiscard]] const QString& actorUid() const { return m_actorUid; }

    // Every stream delivers only while the member may use the clinic, and
    // ends with a "permission-denied" error event when that access ends.

    // The whole collections, unfiltered and unordered; inactive patients included.
    [[nodiscard]] platform::Stream<QList<Feedback>> watchFeedback() const override;
    [[nodiscard]] platform::Stream<QList<Conversation>> watchConversations() const override;
    [[nodiscard]] platform::Stream<QList<Patient>> watchPatients() const override;
    // The conversation's messages, oldest first: messages without a time
    // first, equal times in id order. The id is trimmed.
    [[nodiscard]] platform::Stream<QList<ConversationMessage>>
    watchMessages(const QString& conversationId) const override;

private:
    static bool compareMessages(const ConversationMessage& a, const ConversationMessage& b);

    template <class T>
    [[nodiscard]] platform::Stream<QList<T>> watchCollection(const QString& path) const;

    QString m_clinicId;
    QString m_actorUid;
    platform::Firestore m_firestore;
};
