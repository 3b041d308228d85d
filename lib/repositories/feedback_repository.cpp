#include "repositories/feedback_repository.h"

#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"

#include <algorithm>

namespace {

template <class T>
platform::Stream<QList<T>> watchCollection(const platform::Firestore& firestore, const QString& path)
{
    return firestore.collection(path).snapshots().map([](const platform::QuerySnapshot& snapshot) {
        QList<T> records;
        records.reserve(snapshot.size());
        for (const platform::DocumentSnapshot& doc : snapshot.docs())
            records.append(T::fromFirestore(doc.id(), doc.dataOrEmpty()));
        return records;
    });
}

} // namespace

namespace {

void checkClinicId(const QString& clinicId)
{
    if (!isValidId(clinicId))
        throw ArgumentError(QStringLiteral("clinicId is required"));
}

} // namespace

FeedbackRepository::FeedbackRepository(QString clinicId) : m_clinicId(std::move(clinicId))
{
    checkClinicId(m_clinicId);
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

FeedbackRepository::FeedbackRepository(QString clinicId, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_firestore(std::move(firestore))
{
    checkClinicId(m_clinicId);
}

platform::Stream<QList<Feedback>> FeedbackRepository::watchFeedback() const
{
    return watchCollection<Feedback>(m_firestore, FirestorePaths::feedback(m_clinicId));
}

platform::Stream<QList<Conversation>> FeedbackRepository::watchConversations() const
{
    return watchCollection<Conversation>(m_firestore, FirestorePaths::conversations(m_clinicId));
}

platform::Stream<QList<Patient>> FeedbackRepository::watchPatients() const
{
    return watchCollection<Patient>(m_firestore, FirestorePaths::patients(m_clinicId));
}

platform::Stream<QList<ConversationMessage>> FeedbackRepository::watchMessages(const QString& conversationId) const
{
    const QString id = conversationId.trimmed();
    if (!isValidId(id))
        throw ArgumentError(QStringLiteral("A valid conversationId is required"), QStringLiteral("conversationId"),
                            conversationId);
    return watchCollection<ConversationMessage>(m_firestore, FirestorePaths::conversationMessages(m_clinicId, id))
        .map([](const QList<ConversationMessage>& messages) {
            QList<ConversationMessage> sorted = messages;
            std::stable_sort(sorted.begin(), sorted.end(), &FeedbackRepository::compareMessages);
            return sorted;
        });
}

bool FeedbackRepository::compareMessages(const ConversationMessage& a, const ConversationMessage& b)
{
    if (a.createdAt.has_value() != b.createdAt.has_value())
        return !a.createdAt.has_value();
    if (a.createdAt && !a.createdAt->isAtSameMomentAs(*b.createdAt))
        return a.createdAt->isBefore(*b.createdAt);
    return a.id < b.id;
}
