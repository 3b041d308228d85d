#pragma once

// Resolves a feedback case, refusing when the case changed after it was shown.

#include "models/feedback.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QString>

class FeedbackResolutionRepository {
public:
    // On the default cloud app's store. The ids are checked by resolve().
    FeedbackResolutionRepository(QString clinicId, QString resolvedBy);
    // On the given store.
    FeedbackResolutionRepository(QString clinicId, QString resolvedBy, platform::Firestore firestore);

    // Marks the case resolved by resolvedBy, in one transaction that checks
    // that resolvedBy may use the clinic ("permission-denied" otherwise) and
    // re-reads the feedback. Fails with StateError "Feedback no longer exists", or
    // "New feedback arrived. Review it before resolving this case." when the
    // stored feedback is newer than the shown one. A case already resolved is
    // left as it is, keeping its first resolver.
    [[nodiscard]] QCoro::Task<void> resolve(Feedback feedback) const;

private:
    QString m_clinicId;
    QString m_resolvedBy;
    platform::Firestore m_firestore;
};
