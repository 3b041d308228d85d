#pragma once

// The calendar's appointment service for one clinic and one acting staff
// member. It wraps the data-layer AppointmentRepository and speaks the
// calendar's language: it streams AppointmentData, books from an
// AppointmentData whose time is a slot on the clinic's wall clock, checks a
// booking against the clinic's working hours, tells whether a booking collides
// with stored appointments, and offers completion and no-show as single calls.
//
// Every asynchronous operation reports its failures, argument checks
// included, through its task.

#include "models/clinic.h"
#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"
#include "repositories/appointment_repository.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QList>
#include <QString>

#include <memory>

namespace appointments_calender {

class AppointmentRepository {
public:
    // The longest reason a booking may carry, counted after trimming.
    static constexpr qsizetype maxReasonLength = 500;

    // On the default cloud app's store. Throws ArgumentError
    // "clinicId and actorUid are required" at once when either is empty
    // after trimming, and std::logic_error when no default app exists.
    AppointmentRepository(QString clinicId, QString actorUid);
    // On the given store; throws like the one above.
    AppointmentRepository(QString clinicId, QString actorUid, platform::Firestore firestore);

    [[nodiscard]] const QString& clinicId() const { return m_clinicId; }
    [[nodiscard]] const QString& actorUid() const { return m_actorUid; }

    // Every appointment of the clinic, live, sorted by date (entries without a
    // date first), ties by startMinutes.
    [[nodiscard]] platform::Stream<QList<AppointmentData>> watchAppointments() const;
    // The same list, with its weeks (CalendarAppointments), converted on a
    // pool thread: a document that did not change since the previous
    // snapshot is not converted again, and a snapshot overtaken by a newer
    // one before its turn is skipped.
    [[nodiscard]] platform::Stream<std::shared_ptr<const CalendarAppointments>> watchCalendarAppointments() const;
    // The same for the appointments whose start instant lies from start
    // (included) to end (excluded): a few hundred for a week, so a change
    // reaches the calendar without waiting for the whole collection.
    // Records without a start instant are not in it. Throws ArgumentError
    // "end must be after start" at once.
    [[nodiscard]] platform::Stream<std::shared_ptr<const CalendarAppointments>>
    watchCalendarAppointmentsStartingBetween(const platform::DateTime& start, const platform::DateTime& end) const;

    // The clinic document; StateError "Clinic not found" when it is missing.
    [[nodiscard]] QCoro::Task<Clinic> loadClinic() const;

    // Books a one-hour visit at the data's wall-clock time (08:00 plus
    // startMinutes on its date) in the clinic's zone ("Asia/Amman" when the
    // clinic has none). Completes with the new document's id. Fails with
    // ArgumentError "An existing patient ID is required.",
    // "An appointment date is required.", "Use 500 characters or fewer." or
    // "The full appointment must be within clinic working hours." (also for
    // invalid working hours), StateError "Clinic not found",
    // TimeZoneNotFound, and the wrapped repository's and store's errors.
    [[nodiscard]] QCoro::Task<QString> createAppointment(AppointmentData data) const;

    // Whether a stored appointment other than a cancelled one or the data's
    // own overlaps the hour that createAppointment would book. False
    // without a date.
    [[nodiscard]] QCoro::Task<bool> hasTimeConflict(AppointmentData data) const;

    // Marks the appointment completed (which also schedules its follow-up).
    [[nodiscard]] QCoro::Task<void> changeAppointmentStatus(QString appointmentId) const;
    [[nodiscard]] QCoro::Task<void> markAppointmentAsNoShow(QString appointmentId) const;

private:
    static platform::Stream<std::shared_ptr<const CalendarAppointments>>
    convertedOffThread(const platform::Query& query);

    // Declared first: it checks the ids before anything else is made.
    ::AppointmentRepository m_appointments;
    QString m_clinicId;
    QString m_actorUid;
    platform::Firestore m_firestore;
};

} // namespace appointments_calender
