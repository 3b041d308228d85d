/*
 * Backs one clinic's appointment calendar for one acting user. The three watch methods build store
 * queries on the clinic's appointments collection, pass them through guarded so the access check
 * follows the stream, and map each snapshot to Appointment values. The two writes both go through
 * runClinicTransaction: createAppointment stamps a new document and sets it, and
 * changeAppointmentStatus reads the stored appointment, checks the transition and, on completion,
 * reads the clinic settings and the event document before writing the event and the status
 * together. The two free time functions share one once flag with findZone, so the zone database is
 * loaded before the first lookup.
 */
#include "repositories/appointment_repository.h"

#include "auth/session_access.h"
#include "core/errors.h"
#include "core/firebase/firestore_helpers.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"

#include <QRegularExpression>

#include <mutex>

using platform::DateTime;
using platform::DocumentSnapshot;
using platform::QuerySnapshot;
using platform::Stream;
using platform::Timestamp;
using platform::TimeZone;
using platform::Transaction;
using platform::Value;
using platform::ValueMap;

namespace {

// Shared by the two follow-up timing functions.
std::once_flag g_timeZoneDatabaseOnce;

// Each zone lookup in this file goes through here, so the database is initialized before the first
// TimeZone::named call, whichever public function is reached first.
TimeZone findZone(const QString& name)
{
    platform::TimeZoneDatabase::initializeOnce(g_timeZoneDatabaseOnce);
    return TimeZone::named(name);
}

// Every document becomes one Appointment, in snapshot order, so the list keeps the snapshot's
// order and count.
QList<Appointment> readAppointments(const QuerySnapshot& snapshot)
{
    QList<Appointment> appointments;
    appointments.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs())
        appointments.append(Appointment::fromFirestore(doc.id(), doc.dataOrEmpty()));
    return appointments;
}

// A clinic text setting that must be text when present.
std::optional<QString> clinicText(const ValueMap& clinic, const QString& key)
{
    // A null value gives none. Any other non-text value throws TypeError, and inside
    // changeAppointmentStatus that aborts the whole transaction.
    const Value value = clinic.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(QStringLiteral("Clinic \"%1\" must be a text").arg(key));
    return value.toString();
}

} // namespace

// The text is built once from the two status names and serves both what() and message(). The two
// statuses are also kept, so a caller can read them without parsing the text.
InvalidAppointmentTransition::InvalidAppointmentTransition(AppointmentStatus from, AppointmentStatus to)
    : std::runtime_error(QStringLiteral("Cannot change appointment status from %1 to %2.")
                             .arg(appointmentStatusName(from), appointmentStatusName(to))
                             .toStdString()),
      m_from(from), m_to(to)
{
}

QString InvalidAppointmentTransition::message() const
{
    return QString::fromStdString(what());
}

const QStringList& AppointmentRepository::legacyKeys()
{
    // A function-local static, built on first use and shared by every later call.
    static const QStringList keys{
        QStringLiteral("date"), QStringLiteral("time"),  QStringLiteral("duration"), QStringLiteral("patient_name"),
        QStringLiteral("room"), QStringLiteral("title"), QStringLiteral("type"),     QStringLiteral("physician"),
    };
    return keys;
}

namespace {

void checkIds(const QString& clinicId, const QString& actorUid)
{
    // The clinic's id is a segment of every path the repository builds; the
    // acting user's is only stored beside what they wrote.
    if (!isValidId(clinicId) || !isValidId(actorUid, {.plain = false}))
        throw ArgumentError(QStringLiteral("clinicId and actorUid are required"));
}

} // namespace

AppointmentRepository::AppointmentRepository(QString clinicId, QString actorUid)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid))
{
    // The ids are checked before the default app is asked for its store.
    checkIds(m_clinicId, m_actorUid);
    m_firestore = platform::CloudApp::defaultApp().firestore();
}

AppointmentRepository::AppointmentRepository(QString clinicId, QString actorUid, platform::Firestore firestore)
    : m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid)), m_firestore(std::move(firestore))
{
    checkIds(m_clinicId, m_actorUid);
}

platform::CollectionReference AppointmentRepository::appointments() const
{
    return m_firestore.collection(FirestorePaths::appointments(m_clinicId));
}

// All three watch methods pass their query through here. The returned stream therefore carries the
// access check for as long as it runs, not only when it is first subscribed.
Stream<QuerySnapshot> AppointmentRepository::guarded(const Stream<QuerySnapshot>& query) const
{
    return guardClinicStream(query, m_firestore, m_clinicId, m_actorUid);
}

Stream<QList<Appointment>> AppointmentRepository::watchAllAppointments() const
{
    return guarded(appointments().snapshots()).map(readAppointments);
}

Stream<QList<Appointment>> AppointmentRepository::watchAppointmentsForDateRange(const DateTime& start,
                                                                                const DateTime& end) const
{
    // Equal bounds throw too. The range is half-open, so with start equal to end no startAt could
    // satisfy both filters.
    if (!end.isAfter(start))
        throw ArgumentError(QStringLiteral("end must be after start"));
    // Both bounds go to the store as microsecond timestamps: the lower one inclusive, the upper
    // one exclusive. Results come back ordered by the same startAt field.
    return guarded(appointments()
                       .whereAtOrAbove(QStringLiteral("startAt"),
                                       Timestamp::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch()))
                       .whereStrictlyBelow(QStringLiteral("startAt"),
                                           Timestamp::fromMicrosecondsSinceEpoch(end.microsecondsSinceEpoch()))
                       .orderBy(QStringLiteral("startAt"))
                       .snapshots())
        .map(readAppointments);
}

Stream<QList<Appointment>> AppointmentRepository::watchAppointmentsForPatient(const QString& patientId) const
{
    if (!isValidId(patientId, {.plain = false})) // compared, never part of a path
        throw ArgumentError(QStringLiteral("patientId is required"));
    return guarded(appointments()
                       .where(QStringLiteral("patientId"), patientId)
                       .orderBy(QStringLiteral("startAt"), /*descending=*/true)
                       .snapshots())
        .map(readAppointments);
}

QCoro::Task<QString> AppointmentRepository::createAppointment(Appointment appointment, ValueMap legacyFields) const
{
    // The document checks run first. Then the status is limited to the two opening states, so a
    // caller cannot create an appointment that is already completed or cancelled.
    appointment.validateForCreate();
    if (appointment.status != AppointmentStatus::scheduled && appointment.status != AppointmentStatus::confirmed)
        throw ArgumentError(QStringLiteral("New appointments must start as scheduled or confirmed"));

    // A reference with a generated id is made before anything is written, so its id can be
    // returned once the transaction succeeds.
    const platform::DocumentReference ref = appointments().doc();
    ValueMap data = appointment.toFirestore();
    data.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    data.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    data.insert(QStringLiteral("createdBy"), m_actorUid);
    data.insert(QStringLiteral("updatedBy"), m_actorUid);
    // Version 2 marks documents written in this shape. changeAppointmentStatus refuses to complete
    // anything below it.
    data.insert(QStringLiteral("schemaVersion"), 2);
    // Only keys listed by legacyKeys are copied. Any other entry of legacyFields is dropped
    // without an error.
    for (auto it = legacyFields.constBegin(); it != legacyFields.constEnd(); ++it) {
        if (legacyKeys().contains(it.key()))
            data.insert(it.key(), it.value());
    }
    // The work captures the reference and data by value and only sets the document, so running it
    // again on a retry writes the same thing.
    std::function<void(Transaction&)> work = [ref, data](Transaction& tx) { tx.set(ref, data); };
    QCoro::Task<void> write = runClinicTransaction(m_firestore, m_clinicId, m_actorUid, std::move(work));
    co_await std::move(write);
    co_return ref.id();
}

QCoro::Task<void> AppointmentRepository::changeAppointmentStatus(QString appointmentId, AppointmentStatus status) const
{
    if (!isValidId(appointmentId))
        throw ArgumentError(QStringLiteral("A valid appointmentId is required"));

    // Copies of the members go into locals, so the [=] capture below gives the transaction
    // function its own values instead of reading through this.
    const QString clinicId = m_clinicId;
    const QString actorUid = m_actorUid;
    const platform::Firestore firestore = m_firestore;
    // appointmentId passed the plain-id check above, so joining it with "/" keeps it one path
    // segment.
    const platform::DocumentReference appointmentRef =
        firestore.doc(FirestorePaths::appointments(clinicId) + QLatin1Char('/') + appointmentId);
    const platform::DocumentReference clinicRef = firestore.doc(FirestorePaths::clinic(clinicId));
    const platform::DocumentReference eventRef =
        firestore.doc(FirestorePaths::appointmentCompletedEvent(clinicId, appointmentId));

    // The function may run more than once; it touches nothing outside the
    // transaction. It and the task are named locals rather than temporaries
    // of the co_await expression, which GCC 12 destroys twice.
    std::function<void(Transaction&)> change = [=](Transaction& tx) {
        const DocumentSnapshot stored = tx.get(appointmentRef);
        if (!stored.data())
            throw StateError(QStringLiteral("Appointment not found"));
        const Appointment current = Appointment::fromFirestore(stored.id(), *stored.data());
        // The transition is checked before the same-status shortcut. A no-op change therefore
        // returns without writing only when canTransition accepts it.
        if (!Appointment::canTransition(current.status, status))
            throw InvalidAppointmentTransition(current.status, status);
        if (current.status == status)
            return;

        ValueMap update{
            {QStringLiteral("status"), appointmentStatusName(status)},
            {QStringLiteral("updatedAt"), Value::serverTimestamp()},
            {QStringLiteral("updatedBy"), actorUid},
            {QStringLiteral("schemaVersion"), 2},
        };

        if (status == AppointmentStatus::completed) {
            // The event's date and follow-up time are derived from the stored appointment. So
            // completion needs a startAt and schema version 2, and the appointment must still pass
            // the creation checks.
            if (!current.startAt || current.schemaVersion < 2)
                throw StateError(QStringLiteral("Legacy appointments cannot start a follow-up"));
            current.validateForCreate();

            // The clinic and event reads come before the first tx.set, keeping every read of the
            // transaction ahead of its writes.
            const DocumentSnapshot clinicSnapshot = tx.get(clinicRef);
            const ValueMap clinic = clinicSnapshot.dataOrEmpty();
            // The clinic's zone wins. A blank or absent one falls back to the appointment's own
            // zone.
            QString zone = clinicText(clinic, QStringLiteral("timezone")).value_or(QString()).trimmed();
            if (zone.isEmpty())
                zone = current.timezone->trimmed();
            QString followUpTime =
                clinicText(clinic, QStringLiteral("followUpTimeLocal")).value_or(QString()).trimmed();
            if (followUpTime.isEmpty())
                followUpTime = QStringLiteral("16:00");

            const DateTime followUpAt = calculateAppointmentFollowUpAt(*current.startAt, zone, followUpTime);
            const QString localDate = appointmentLocalDate(*current.startAt, zone);

            // The event's path depends only on the clinic and appointment ids. A second completion
            // of the same visit therefore finds it and fails, writing nothing.
            if (tx.get(eventRef).exists())
                throw StateError(QStringLiteral("A completion event already exists for this visit"));

            tx.set(eventRef, ValueMap{
                                 {QStringLiteral("eventType"), QStringLiteral("appointment.completed")},
                                 {QStringLiteral("schemaVersion"), 1},
                                 {QStringLiteral("clinicId"), clinicId},
                                 {QStringLiteral("appointmentId"), appointmentId},
                                 {QStringLiteral("patientId"), *current.patientId},
                                 {QStringLiteral("appointmentDateLocal"), localDate},
                                 {QStringLiteral("clinicTimezone"), zone},
                                 {QStringLiteral("followUpAt"),
                                  Timestamp::fromMicrosecondsSinceEpoch(followUpAt.microsecondsSinceEpoch())},
                                 {QStringLiteral("status"), QStringLiteral("pending")},
                                 {QStringLiteral("createdAt"), Value::serverTimestamp()},
                                 {QStringLiteral("createdBy"), actorUid},
                             });
            // completedAt is written in the same update as the status, so the event and the stamp
            // commit together or not at all.
            update.insert(QStringLiteral("completedAt"), Value::serverTimestamp());
        } else if (status == AppointmentStatus::cancelled) {
            update.insert(QStringLiteral("cancelledAt"), Value::serverTimestamp());
            // The reason is set to a default Value alongside cancelledAt.
            update.insert(QStringLiteral("cancellationReason"), Value());
        }
        tx.update(appointmentRef, update);
    };
    // No access level is passed, so the transaction uses runClinicTransaction's default level.
    QCoro::Task<void> transaction = runClinicTransaction(firestore, clinicId, actorUid, std::move(change));
    co_await std::move(transaction);
}

QString appointmentLocalDate(const DateTime& start, const QString& timezone)
{
    const DateTime local = start.toZone(findZone(timezone));
    // Fields are zero-padded: year to 4 digits, month and day to 2. A local month of 7 and day of
    // 5 give "-07-05".
    return QStringLiteral("%1-%2-%3")
        .arg(local.year(), 4, 10, QLatin1Char('0'))
        .arg(local.month(), 2, 10, QLatin1Char('0'))
        .arg(local.day(), 2, 10, QLatin1Char('0'));
}

DateTime calculateAppointmentFollowUpAt(const DateTime& start, const QString& timezone,
                                        const QString& followUpTimeLocal)
{
    platform::TimeZoneDatabase::initializeOnce(g_timeZoneDatabaseOnce);
    // Both parts must be exactly two digits and the whole text must match. "9:05" fails the
    // pattern; "24:00" matches it, then fails the range check below.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{2}):(\\d{2})")));
    const QRegularExpressionMatch match = pattern.match(followUpTimeLocal);
    const QString argument = QStringLiteral("followUpTimeLocal");
    if (!match.hasMatch())
        throw ArgumentError(QStringLiteral("must use HH:mm"), argument, followUpTimeLocal);
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59)
        throw ArgumentError(QStringLiteral("must be a valid local time"), argument, followUpTimeLocal);

    const TimeZone zone = findZone(timezone);
    const DateTime local = start.toZone(zone);
    // The next day is taken from the local calendar date, not from UTC. A start at 23:30 UTC in a
    // zone three hours ahead is 02:30 on the following local day, so with "16:00" the result is
    // 16:00 local on the day after that.
    return DateTime::inZone(zone, local.year(), local.month(), local.day() + 1, hour, minute);
}
