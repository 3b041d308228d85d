#pragma once

// One clinic's appointments for one acting staff member: live lists, creation,
// and the status change that, on completion, also writes the completion event
// the follow-up automation consumes
// (clinics/{clinicId}/automationOutbox/appointment_{appointmentId}_completed_v1).

#include "models/appointment.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"

#include <QList>
#include <QString>

#include <stdexcept>

// A status change that the status rules forbid. Neither an argument error nor
// a state error: the calendar tells them apart.
class InvalidAppointmentTransition : public std::runtime_error {
public:
    InvalidAppointmentTransition(AppointmentStatus from, AppointmentStatus to);
    [[nodiscard]] AppointmentStatus from() const { return m_from; }
    [[nodiscard]] AppointmentStatus to() const { return m_to; }
    // "Cannot change appointment status from completed to scheduled."
    [[nodiscard]] QString message() const;

private:
    AppointmentStatus m_from;
    AppointmentStatus m_to;
};

class AppointmentRepository {
public:
    // The keys of legacy documents that createAppointment copies from its
    // legacyFields: date, time, duration, patient_name, room, title, type,
    // physician.
    static const QStringList& legacyKeys();

    // Throws ArgumentError "clinicId and actorUid are required" at once when
    // either is empty after trimming; both are kept untrimmed. Without a
    // store, the default cloud app's.
    AppointmentRepository(QString clinicId, QString actorUid);
    AppointmentRepository(QString clinicId, QString actorUid, platform::Firestore firestore);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }
    [[nodiscard]] const QString& actorUid() const { return m_actorUid; }

    // Every read and write checks that the acting member may use the clinic
    // (an active account and profile assigned to it, an active membership,
    // an active clinic) and fails "permission-denied" otherwise: a write in
    // its transaction, a stream for as long as it runs (it then ends with
    // that error event).

    // The whole collection, in the store's order.
    [[nodiscard]] platform::Stream<QList<Appointment>> watchAllAppointments() const;
    // Appointments whose startAt lies in [start, end), by startAt ascending.
    // Throws ArgumentError "end must be after start" at once.
    [[nodiscard]] platform::Stream<QList<Appointment>>
    watchAppointmentsForDateRange(const platform::DateTime& start, const platform::DateTime& end) const;
    // One patient's appointments, newest first. Throws ArgumentError
    // "patientId is required" at once for a blank id.
    [[nodiscard]] platform::Stream<QList<Appointment>> watchAppointmentsForPatient(const QString& patientId) const;

    // Creates a scheduled or confirmed appointment stamped with the server time
    // and the acting user, schema version 2, plus the legacy keys found in
    // legacyFields. Completes with the new document's id.
    [[nodiscard]] QCoro::Task<QString> createAppointment(Appointment appointment,
                                                         platform::ValueMap legacyFields = {}) const;

    // Changes the stored status in one transaction; completing also writes the
    // completion event. Failures: ArgumentError, StateError,
    // InvalidAppointmentTransition, TypeError, TimeZoneNotFound and the
    // store's DatabaseException. A failure writes nothing.
    [[nodiscard]] QCoro::Task<void> changeAppointmentStatus(QString appointmentId, AppointmentStatus status) const;

private:
    [[nodiscard]] platform::CollectionReference appointments() const;
    // The query's events while the acting member may use the clinic.
    [[nodiscard]] platform::Stream<platform::QuerySnapshot>
    guarded(const platform::Stream<platform::QuerySnapshot>& query) const;

    QString m_clinicId;
    QString m_actorUid;
    platform::Firestore m_firestore;
};

// The calendar date (YYYY-MM-DD) of `start` in the named zone. Throws
// TimeZoneNotFound for a zone the database lacks.
QString appointmentLocalDate(const platform::DateTime& start, const QString& timezone);

// The day after `start`'s calendar day in the named zone, at
// followUpTimeLocal ("HH:mm") on that zone's wall clock. Throws ArgumentError
// naming "followUpTimeLocal" ("must use HH:mm", "must be a valid local time")
// and TimeZoneNotFound.
platform::DateTime calculateAppointmentFollowUpAt(const platform::DateTime& start, const QString& timezone,
                                                  const QString& followUpTimeLocal);
