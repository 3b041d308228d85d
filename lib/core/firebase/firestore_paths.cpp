/*
 * Builds document and collection paths by plain concatenation. Each nested path reuses the
 * function for its parent, so every clinic path shares one prefix.
 */
#include "core/firebase/firestore_paths.h"

QString FirestorePaths::user(const QString& uid)
{
    return QStringLiteral("users/") + uid;
}

QString FirestorePaths::clinic(const QString& clinicId)
{
    return QStringLiteral("clinics/") + clinicId;
}

QString FirestorePaths::members(const QString& clinicId)
{
    // Sub-collections are appended to clinic(), so a change to its prefix reaches them all.
    return clinic(clinicId) + QStringLiteral("/members");
}

QString FirestorePaths::member(const QString& clinicId, const QString& uid)
{
    return members(clinicId) + QLatin1Char('/') + uid;
}

QString FirestorePaths::patients(const QString& clinicId)
{
    return clinic(clinicId) + QStringLiteral("/patients");
}

QString FirestorePaths::appointments(const QString& clinicId)
{
    return clinic(clinicId) + QStringLiteral("/appointments");
}

QString FirestorePaths::automationOutbox(const QString& clinicId)
{
    return clinic(clinicId) + QStringLiteral("/automationOutbox");
}

QString FirestorePaths::appointmentCompletedEvent(const QString& clinicId, const QString& appointmentId)
{
    // The event id is fixed by the appointment id, so one appointment maps to exactly one
    // completion document, and writing it again targets the same path.
    return automationOutbox(clinicId) + QStringLiteral("/appointment_") + appointmentId +
           QStringLiteral("_completed_v1");
}

QString FirestorePaths::feedback(const QString& clinicId)
{
    return clinic(clinicId) + QStringLiteral("/feedback");
}

QString FirestorePaths::conversations(const QString& clinicId)
{
    return clinic(clinicId) + QStringLiteral("/conversations");
}

QString FirestorePaths::conversationMessages(const QString& clinicId, const QString& conversationId)
{
    // The conversation id becomes a path segment between the collection and its messages.
    return conversations(clinicId) + QLatin1Char('/') + conversationId + QStringLiteral("/messages");
}
