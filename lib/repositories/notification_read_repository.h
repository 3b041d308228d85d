#pragma once

// The signed-in staff member's read markers of feedback alerts, one document
// per feedback item under the member's document. An alert counts as read
// while its marker's version is not older than the feedback's version.

#include "models/feedback.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QList>
#include <QMap>
#include <QString>

// The version of a feedback item that a marker records: updatedAt, else
// createdAt, else the epoch; in UTC.
platform::DateTime notificationVersion(const Feedback& feedback);

class NotificationReadRepository {
public:
    // On the default cloud app's store. Throws ArgumentError "Clinic and
    // signed-in employee are required" at once when either id is empty or
    // holds "/". Ids are not trimmed.
    NotificationReadRepository(const QString& clinicId, const QString& uid);
    // On the given store; throws like the one above.
    NotificationReadRepository(const QString& clinicId, const QString& uid, platform::Firestore firestore);

    // Feedback id to the version that was read (UTC). Markers without a
    // stored timestamp version are left out. Delivered only while the
    // employee may use the clinic; ends with a "permission-denied" error
    // event when that access ends.
    [[nodiscard]] platform::Stream<QMap<QString, platform::DateTime>> watchReads() const;

    // One marker per item, committed in transactions of at most 400 markers,
    // one after the other, each of which first checks that the employee may
    // use the clinic ("permission-denied" otherwise). A marker that holds a
    // newer version (read at another computer) is left as it is. A failed
    // transaction ends the operation with its error; the ones before it stay
    // written.
    [[nodiscard]] QCoro::Task<void> markRead(QList<Feedback> items) const;

    static constexpr qsizetype maxMarkersPerBatch = 400;

private:
    QString m_clinicId;
    QString m_uid;
    platform::Firestore m_firestore;
    platform::CollectionReference m_collection;
};
