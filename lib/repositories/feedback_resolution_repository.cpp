/*
 * Marks one feedback case resolved inside a clinic transaction. resolve checks the ids and takes
 * the version the user saw. It then runs a transaction that re-reads the document, refuses a
 * missing or newer case, skips one already resolved, and otherwise writes the resolution fields.
 */
#include "repositories/feedback_resolution_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"

#include <functional>

using platform::DocumentSnapshot;
using platform::Value;
using platform::ValueMap;

FeedbackResolutionRepository::FeedbackResolutionRepository(QString clinicId, QString resolvedBy)
    : FeedbackResolutionRepository(std::move(clinicId), std::move(resolvedBy),
                                   platform::CloudApp::defaultApp().firestore())
{
}

FeedbackResolutionRepository::FeedbackResolutionRepository(QString clinicId, QString resolvedBy,
                                                           platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_resolvedBy(std::move(resolvedBy)), m_firestore(std::move(firestore))
{
}

QCoro::Task<void> FeedbackResolutionRepository::resolve(Feedback feedback) const
{
    // The members are copied so the coroutine and the transaction work hold their own values
    // across the suspension.
    const platform::Firestore firestore = m_firestore;
    const QString clinicId = m_clinicId;
    const QString resolvedBy = m_resolvedBy;

    // The constructors accept any ids; an invalid clinic, employee or feedback id surfaces here,
    // before any read.
    if (!isValidId(clinicId) || !isValidId(resolvedBy) || !isValidId(feedback.id))
        throw ArgumentError(QStringLiteral("A valid clinic, employee and feedback are required"));

    const platform::DocumentReference ref =
        firestore.doc(FirestorePaths::feedback(clinicId) + QLatin1Char('/') + feedback.id);
    // The shown version is updatedAt, else createdAt. With neither, the newer-case check below
    // never refuses.
    const std::optional<platform::DateTime> shown = feedback.updatedAt ? feedback.updatedAt : feedback.createdAt;

    // A named function, not a lambda temporary inside the co_await
    // expression: GCC 12 destroys such temporaries twice.
    std::function<void(platform::Transaction&)> work = [ref, shown, resolvedBy](platform::Transaction& tx) {
        const DocumentSnapshot snapshot = tx.get(ref);
        if (!snapshot.data())
            throw StateError(QStringLiteral("Feedback no longer exists"));

        Value stored = snapshot.get(QStringLiteral("updatedAt"));
        if (stored.isNull())
            stored = snapshot.get(QStringLiteral("createdAt"));
        // Only a strictly later stored time refuses: stored 10:05 against shown 10:00 throws,
        // while equal times pass. A stored value that is not a timestamp also passes.
        if (stored.isTimestamp() && shown && stored.toTimestamp().toDateTime().isAfter(*shown))
            throw StateError(QStringLiteral("New feedback arrived. Review it before resolving this case."));

        const Value status = snapshot.get(QStringLiteral("escalationStatus"));
        // This runs after the newness check, so a resolved case that changed since it was shown
        // still throws instead of returning quietly.
        if (status.isString() && status.toString() == QLatin1String("resolved"))
            return;

        tx.update(ref, ValueMap{
                           {QStringLiteral("escalationStatus"), QStringLiteral("resolved")},
                           {QStringLiteral("resolvedBy"), resolvedBy},
                           {QStringLiteral("resolvedAt"), Value::serverTimestamp()},
                       });
    };
    // resolvedBy is both the member whose clinic access the transaction checks and the resolver
    // written.
    QCoro::Task<void> transaction = runClinicTransaction(firestore, clinicId, resolvedBy, std::move(work));
    co_await std::move(transaction);
}
