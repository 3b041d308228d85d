/*
 * Serves a clinic's feedback, conversations, patients and one conversation's messages as live
 * lists. Every watch method goes through watchCollection, which turns each query snapshot of a
 * collection path into a list of records and passes that stream to guardClinicStream with the
 * clinic and actor ids. watchMessages then sorts each delivered list with compareMessages. Both
 * constructors check the ids before any store is used.
 */
#include "repositories/feedback_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"

#include <algorithm>

template <class T>
platform::Stream<QList<T>> FeedbackRepository::watchCollection(const QString& path) const
{
    // Each snapshot is rebuilt into a fresh list in snapshot order, one record per document, built
    // by T::fromFirestore from the document id and its data.
    const platform::Stream<QList<T>> records =
        m_firestore.collection(path).snapshots().map([](const platform::QuerySnapshot& snapshot) {
            QList<T> list;
            list.reserve(snapshot.size());
            for (const platform::DocumentSnapshot& doc : snapshot.docs())
                list.append(T::fromFirestore(doc.id(), doc.dataOrEmpty()));
            return list;
        });
    return guardClinicStream(records, m_firestore, m_clinicId, m_actorUid);
}

namespace {

void checkIds(const QString& clinicId, const QString& actorUid)
{
    if (!isValidId(clinicId))
        throw ArgumentError(QStringLiteral("clinicId is required"));
    if (actorUid.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("actorUid is required"));
}

} // namespace

FeedbackRepository::FeedbackRepository(QString clinicId, QString actorUid)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid))
{
    // The default store is fetched only after the ids pass, so a bad id throws without reaching
    // the cloud app.
    checkIds(m_clinicId, m_actorUid);
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

FeedbackRepository::FeedbackRepository(QString clinicId, QString actorUid, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid)), m_firestore(std::move(firestore))
{
    checkIds(m_clinicId, m_actorUid);
}

platform::Stream<QList<Feedback>> FeedbackRepository::watchFeedback() const
{
    return watchCollection<Feedback>(FirestorePaths::feedback(m_clinicId));
}

platform::Stream<QList<Conversation>> FeedbackRepository::watchConversations() const
{
    return watchCollection<Conversation>(FirestorePaths::conversations(m_clinicId));
}

platform::Stream<QList<Patient>> FeedbackRepository::watchPatients() const
{
    return watchCollection<Patient>(FirestorePaths::patients(m_clinicId));
}

platform::Stream<QList<ConversationMessage>> FeedbackRepository::watchMessages(const QString& conversationId) const
{
    const QString id = conversationId.trimmed();
    // The trimmed id is checked and used in the path, while the error carries the id as passed in.
    // The throw happens at the call, not as a stream event.
    if (!isValidId(id))
        throw ArgumentError(QStringLiteral("A valid conversationId is required"), QStringLiteral("conversationId"),
                            conversationId);
    return watchCollection<ConversationMessage>(FirestorePaths::conversationMessages(m_clinicId, id))
        .map([](const QList<ConversationMessage>& messages) {
            QList<ConversationMessage> sorted = messages;
            // The comparator orders every pair, falling back to the id, so stable_sort keeps input
            // order only for messages with equal ids.
            std::stable_sort(sorted.begin(), sorted.end(), &FeedbackRepository::compareMessages);
            return sorted;
        });
}

bool FeedbackRepository::compareMessages(const ConversationMessage& a, const ConversationMessage& b)
{
    // Example: a without a time and b at 09:00 gives true, so a comes first. Two timed messages go
    // on to the next check; two untimed ones fall through to the id.
    if (a.createdAt.has_value() != b.createdAt.has_value())
        return !a.createdAt.has_value();
    // Here a has a time only when b has one too, because of the check above, so dereferencing b is
    // covered. Equal moments fall through to the id.
    if (a.createdAt && !a.createdAt->isAtSameMomentAs(*b.createdAt))
        return a.createdAt->isBefore(*b.createdAt);
    return a.id < b.id;
}
