/*
 * Keeps per-member read markers for feedback alerts in a notificationReads collection under the
 * member's document in the clinic. Both constructors check the ids before the collection reference
 * is built. watchReads turns the markers into a map from feedback id to the version read, and
 * markRead writes markers through a series of transactions. Each marker's document id is the
 * feedback id, which is what lets watchReads key its map by document id; the version written is
 * the item's notificationVersion in microseconds.
 */
#include "repositories/notification_read_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using platform::Timestamp;
using platform::Value;
using platform::ValueMap;

namespace {

void checkIds(const QString& clinicId, const QString& uid)
{
    // Only the empty id is refused: an id of spaces is looked up as it stands.
    if (!isValidId(clinicId, {.trim = false}) || !isValidId(uid, {.trim = false}))
        throw ArgumentError(QStringLiteral("Clinic and signed-in employee are required"));
}

// The default cloud app's store, once the ids have passed their check.
platform::Firestore defaultStoreFor(const QString& clinicId, const QString& uid)
{
    // This runs before defaultApp() is reached: the delegating constructor evaluates this argument
    // first, so a bad id throws without touching the cloud app.
    checkIds(clinicId, uid);
    return platform::CloudApp::defaultApp().firestore();
}

platform::CollectionReference readsCollection(const platform::Firestore& firestore, const QString& clinicId,
                                              const QString& uid)
{
    // The ids are checked again here so the constructor taking a store refuses the same ids; the
    // default-store path therefore checks twice.
    checkIds(clinicId, uid);
    return firestore.collection(FirestorePaths::clinic(clinicId) + QStringLiteral("/members/") + uid +
                                QStringLiteral("/notificationReads"));
}

} // namespace

platform::DateTime notificationVersion(const Feedback& feedback)
{
    if (feedback.updatedAt)
        return feedback.updatedAt->toUtc();
    if (feedback.createdAt)
        return feedback.createdAt->toUtc();
    // An item with neither time records the epoch, so markRead leaves any later stored marker
    // untouched.
    return platform::DateTime::fromMicrosecondsSinceEpoch(0, platform::TimeZone::utc());
}

NotificationReadRepository::NotificationReadRepository(const QString& clinicId, const QString& uid)
    : NotificationReadRepository(clinicId, uid, defaultStoreFor(clinicId, uid))
{
}

NotificationReadRepository::NotificationReadRepository(const QString& clinicId, const QString& uid,
                                                       platform::Firestore firestore)
    : m_clinicId(clinicId), m_uid(uid), m_firestore(std::move(firestore)),
      m_collection(readsCollection(m_firestore, clinicId, uid))
{
}

platform::Stream<QMap<QString, platform::DateTime>> NotificationReadRepository::watchReads() const
{
    const auto reads = m_collection.snapshots().map([](const platform::QuerySnapshot& snapshot) {
        QMap<QString, platform::DateTime> reads;
        for (const platform::DocumentSnapshot& doc : snapshot.docs()) {
            const Value version = doc.get(QStringLiteral("feedbackUpdatedAt"));
            // A marker whose version is missing or not a timestamp is dropped from the map rather
            // than read as the epoch.
            if (!version.isTimestamp())
                continue;
            reads.insert(doc.id(), platform::DateTime::fromMicrosecondsSinceEpoch(
                                       version.toTimestamp().toMicrosecondsSinceEpoch(), platform::TimeZone::utc()));
        }
        return reads;
    });
    return guardClinicStream(reads, m_firestore, m_clinicId, m_uid);
}

QCoro::Task<void> NotificationReadRepository::markRead(QList<Feedback> items) const
{
    const platform::Firestore firestore = m_firestore;
    const platform::CollectionReference collection = m_collection;
    const QString clinicId = m_clinicId;
    const QString uid = m_uid;

    // Example: 950 items commit as 0–399, 400–799 and 800–949, one transaction each, in turn. An
    // empty list runs no transaction at all.
    for (qsizetype start = 0; start < items.size(); start += maxMarkersPerBatch) {
        const qsizetype end = std::min(items.size(), start + maxMarkersPerBatch);
        QList<std::pair<platform::DocumentReference, qint64>> markers;
        markers.reserve(end - start);
        for (qsizetype i = start; i < end; ++i) {
            const Feedback& item = items.at(i);
            markers.append({collection.doc(item.id), notificationVersion(item).microsecondsSinceEpoch()});
        }
        // The member may read the same alerts at another computer, from a
        // newer version of the feedback: a marker never goes back to an
        // older version, which would show the alert unread again. A named
        // function, not a lambda temporary inside the co_await expression:
        // GCC 12 destroys such temporaries twice.
        std::function<void(platform::Transaction&)> mark = [markers](platform::Transaction& tx) {
            // All markers are read before any is written, since a transaction needs its reads
            // before its writes.
            QList<bool> newer;
            newer.reserve(markers.size());
            for (const auto& [ref, version] : markers) {
                const Value stored = tx.get(ref).get(QStringLiteral("feedbackUpdatedAt"));
                // An equal stored version counts as not newer, so marking the same version again
                // rewrites it with a fresh readAt. A stored 12:00 against an item at 11:00 is
                // skipped.
                newer.append(!stored.isTimestamp() || stored.toTimestamp().toMicrosecondsSinceEpoch() <= version);
            }
            for (qsizetype i = 0; i < markers.size(); ++i) {
                if (!newer.at(i))
                    continue;
                // set replaces the marker document with just these two fields.
                tx.set(markers.at(i).first, ValueMap{
                                                {QStringLiteral("feedbackUpdatedAt"),
                                                 Timestamp::fromMicrosecondsSinceEpoch(markers.at(i).second)},
                                                {QStringLiteral("readAt"), Value::serverTimestamp()},
                                            });
            }
        };
        // uid is the member whose clinic access each transaction checks. A failure here ends the
        // loop, and later batches stay unwritten.
        QCoro::Task<void> commit = runClinicTransaction(firestore, clinicId, uid, std::move(mark));
        co_await std::move(commit);
    }
}
