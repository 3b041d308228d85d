#pragma once

// Where every document of the clinic database lives. Each function joins its
// ids into a slash-separated path unchanged: an empty id or one holding "/"
// is not refused here; the repositories that must refuse such ids check them
// before building a path.

#include <QString>

struct FirestorePaths {
    FirestorePaths() = delete;

    // users/{uid}
    static QString user(const QString& uid);
    // clinics/{clinicId}
    static QString clinic(const QString& clinicId);
    // clinics/{clinicId}/members
    static QString members(const QString& clinicId);
    // clinics/{clinicId}/members/{uid}
    static QString member(const QString& clinicId, const QString& uid);
    // clinics/{clinicId}/patients
    static QString patients(const QString& clinicId);
    // clinics/{clinicId}/appointments
    static QString appointments(const QString& clinicId);
    // clinics/{clinicId}/automationOutbox
    static QString automationOutbox(const QString& clinicId);
    // clinics/{clinicId}/automationOutbox/appointment_{appointmentId}_completed_v1
    static QString appointmentCompletedEvent(const QString& clinicId, const QString& appointmentId);
    // clinics/{clinicId}/feedback
    static QString feedback(const QString& clinicId);
    // clinics/{clinicId}/conversations
    static QString conversations(const QString& clinicId);
    // clinics/{clinicId}/conversations/{conversationId}/messages
    static QString conversationMessages(const QString& clinicId, const QString& conversationId);
};
