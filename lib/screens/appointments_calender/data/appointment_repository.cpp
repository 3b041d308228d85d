#include "screens/appointments_calender/data/appointment_repository.h"

#include "core/errors.h"
#include "core/firebase/firestore_ids.h"
#include "core/firebase/firestore_paths.h"
#include "core/utils/clinic_clock.h"
#include "platform/cloud/cloud_app.h"
#include "platform/timezone/date_time.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using platform::DateTime;
using platform::Firestore;
using platform::TimeZone;
using platform::Value;
using platform::ValueMap;

namespace appointments_calender {

namespace {

constexpr int kDayStartMinutes = 8 * 60;
constexpr std::chrono::minutes kVisitLength(60);

QCoro::Task<Clinic> readClinic(Firestore firestore, QString clinicId)
{
    const platform::DocumentReference ref = firestore.doc(FirestorePaths::clinic(clinicId));
    QCoro::Task<platform::DocumentSnapshot> read = ref.get();
    const platform::DocumentSnapshot snapshot = co_await std::move(read);
    if (!snapshot.exists())
        throw StateError(QStringLiteral("Clinic not found"));
    co_return Clinic::fromFirestore(*snapshot.data());
}

void sortForCalendar(QList<AppointmentData>& list);

// The clinic's zone: its own, else the default. The database is loaded on
// every call, so a booking never depends on someone else having loaded it.
TimeZone clinicZone(const Clinic& clinic)
{
    platform::TimeZoneDatabase::initialize();
    return TimeZone::named(clinic.timezone.value_or(ClinicClock::defaultTimeZone()));
}

// The booking's start: the wall-clock time 08:00 plus startMinutes on the
// date's calendar day, in the zone. Built from the wall-clock fields, so on a
// day whose clocks change it is still the time the user chose.
DateTime bookingStart(const TimeZone& zone, const DateTime& date, int startMinutes)
{
    return DateTime::inZone(zone, date.year(), date.month(), date.day(), 0, kDayStartMinutes + startMinutes);
}

// The first event of a stream; its error event fails the task.
template <class T>
QCoro::Task<T> firstEvent(platform::Stream<T> stream)
{
    struct State {
        QPromise<void> promise;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<void> future = state->promise.future();
    const platform::Subscription subscription = stream.listen(
        [state](const T& value) {
            if (state->done)
                return;
            state->done = true;
            state->value = value;
            state->promise.finish();
        },
        [state](std::exception_ptr error) {
            if (state->done)
                return;
            state->done = true;
            state->error = std::move(error);
            state->promise.finish();
        });
    co_await future;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

QCoro::Task<QString> bookAppointment(::AppointmentRepository appointments, Firestore firestore, QString clinicId,
                                     AppointmentData data)
{
    if (!data.patientId || !isValidId(*data.patientId, {.plain = false})) // stored, never part of a path
        throw ArgumentError(QStringLiteral("An existing patient ID is required."));
    if (!data.date)
        throw ArgumentError(QStringLiteral("An appointment date is required."));
    const QString reason = data.reason.trimmed();
    if (reason.size() > AppointmentRepository::maxReasonLength)
        throw ArgumentError(QStringLiteral("Use 500 characters or fewer."));

    auto loading = readClinic(firestore, clinicId);
    const Clinic clinic = co_await std::move(loading);
    const TimeZone zone = clinicZone(clinic);

    // The chosen wall-clock time, held in UTC so that its fields are exactly
    // those chosen, whatever the computer's or the clinic's clock does that day.
    const DateTime wallClock =
        DateTime::utc(data.date->year(), data.date->month(), data.date->day(), 0, kDayStartMinutes + data.startMinutes);
    if (clinic.workingHours.validate() || !clinic.workingHours.allows(wallClock))
        throw ArgumentError(QStringLiteral("The full appointment must be within clinic working hours."));

    const DateTime start = DateTime::inZone(zone, wallClock.year(), wallClock.month(), wallClock.day(),
                                            wallClock.hour(), wallClock.minute());
    const DateTime end = start.add(kVisitLength);

    Appointment appointment;
    appointment.id = QString();
    appointment.patientId = data.patientId;
    appointment.serviceName = reason;
    appointment.startAt = start;
    appointment.endAt = end;
    appointment.timezone = zone.name();
    appointment.status = AppointmentStatus::scheduled;
    appointment.source = QStringLiteral("calendar");
    appointment.schemaVersion = 2;
    appointment.legacyDate = data.date;
    appointment.legacyTime = data.time;
    appointment.legacyPatientName = data.patientName;
    appointment.legacyTitle = reason;
    appointment.legacyType = data.type;

    const ValueMap legacyFields{
        {QStringLiteral("date"), platform::Timestamp::fromMicrosecondsSinceEpoch(data.date->microsecondsSinceEpoch())},
        {QStringLiteral("time"), data.time},
        {QStringLiteral("patient_name"), data.patientName},
        {QStringLiteral("title"), reason},
        {QStringLiteral("type"), data.type},
    };
    auto creation = appointments.createAppointment(appointment, legacyFields);
    co_return co_await std::move(creation);
}

QCoro::Task<bool> findTimeConflict(::AppointmentRepository appointments, Firestore firestore, QString clinicId,
                                   AppointmentData data)
{
    if (!data.date)
        co_return false;
    auto loading = readClinic(firestore, clinicId);
    const Clinic clinic = co_await std::move(loading);
    const TimeZone zone = clinicZone(clinic);

    const DateTime start = bookingStart(zone, *data.date, data.startMinutes);
    const DateTime end = start.add(kVisitLength);
    // From the start of the day before to the start of the day after, on the
    // clinic's calendar.
    const DateTime windowStart = DateTime::inZone(zone, start.year(), start.month(), start.day() - 1);
    const DateTime windowEnd = DateTime::inZone(zone, end.year(), end.month(), end.day() + 1);

    const platform::Stream<QList<Appointment>> window =
        appointments.watchAppointmentsForDateRange(windowStart, windowEnd);
    auto reading = firstEvent(window);
    const QList<Appointment> stored = co_await std::move(reading);
    co_return std::any_of(stored.begin(), stored.end(), [&](const Appointment& other) {
        if (other.status == AppointmentStatus::cancelled || other.id == data.id)
            return false;
        const std::optional<DateTime> otherStart = other.displayStartAt();
        if (!otherStart)
            return false;
        const DateTime otherEnd = other.displayEndAt().value_or(otherStart->add(kVisitLength));
        return start.isBefore(otherEnd) && otherStart->isBefore(end);
    });
}

// Holds its own copy of the wrapped repository while the change runs.
QCoro::Task<void> changeStatus(::AppointmentRepository appointments, QString appointmentId, AppointmentStatus status)
{
    auto change = appointments.changeAppointmentStatus(std::move(appointmentId), status);
    co_await std::move(change);
}

QList<AppointmentData> toCalendarList(const QList<Appointment>& appointments)
{
    QList<AppointmentData> list;
    list.reserve(appointments.size());
    for (const Appointment& appointment : appointments)
        list.append(AppointmentData::fromAppointment(appointment));
    sortForCalendar(list);
    return list;
}

void sortForCalendar(QList<AppointmentData>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const AppointmentData& a, const AppointmentData& b) {
        if (a.date.has_value() != b.date.has_value())
            return !a.date.has_value();
        if (a.date && !a.date->isAtSameMomentAs(*b.date))
            return a.date->isBefore(*b.date);
        return a.startMinutes < b.startMinutes;
    });
}

// Turns the collection's snapshots into the calendar's appointments. A
// document whose fields are the same as in the previous snapshot keeps its
// converted value, so a write converts only the documents it changed.
class SnapshotConverter {
public:
    // The snapshot is let go as soon as it has been read: while it is held,
    // the store copies the whole list for its listener's next event.
    CalendarAppointments convert(platform::QuerySnapshot snapshot)
    {
        // The cache is updated in place: entries are marked with this
        // snapshot's number, and the ones not met are removed at the end.
        ++m_generation;
        QList<AppointmentData> list;
        list.reserve(snapshot.size());
        QSet<QString> withoutStart;
        for (const platform::DocumentSnapshot& doc : snapshot.docs()) {
            const QString id = doc.id();
            const ValueMap& data = *doc.data();
            auto cached = m_cache.find(id);
            if (cached == m_cache.end()) {
                cached = m_cache.insert(id, convertOne(id, data));
            } else if (!(cached->data == data)) {
                *cached = convertOne(id, data);
            }
            cached->generation = m_generation;
            list.append(cached->appointment);
            if (!cached->hasStart)
                withoutStart.insert(id);
        }
        snapshot = {};
        if (m_cache.size() > list.size()) {
            for (auto it = m_cache.begin(); it != m_cache.end();)
                it = it->generation == m_generation ? std::next(it) : m_cache.erase(it);
        }
        sortForCalendar(list);
        CalendarAppointments result = CalendarAppointments::fromList(std::move(list));
        result.withoutStart = std::move(withoutStart);
        return result;
    }

private:
    struct Converted {
        ValueMap data;
        AppointmentData appointment;
        bool hasStart = false;
        quint64 generation = 0;
    };
    static Converted convertOne(const QString& id, const ValueMap& data)
    {
        const Appointment appointment = Appointment::fromFirestore(id, data);
        return Converted{data, AppointmentData::fromAppointment(appointment), appointment.startAt.has_value(), 0};
    }
    QHash<QString, Converted> m_cache;
    quint64 m_generation = 0;
};

// The work of one listener: snapshots are converted one at a time on a pool
// thread, the newest waiting one first (older ones that were overtaken are
// never converted), and the results go to the listener's thread.
class ConversionQueue : public std::enable_shared_from_this<ConversionQueue> {
public:
    using Sink = platform::Stream<std::shared_ptr<const CalendarAppointments>>::Sink;

    explicit ConversionQueue(Sink out) : m_out(std::move(out)) { }

    // Called on the listener's thread. The snapshot it overtakes is let go
    // on the pool thread: it may be the last reference to a whole
    // collection's list, whose release costs milliseconds.
    void submit(const platform::QuerySnapshot& snapshot)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            if (m_pending)
                m_overtaken.push_back(std::move(*m_pending));
            m_pending = snapshot;
            if (m_running)
                return;
            m_running = true;
        }
        QThreadPool::globalInstance()->start([self = shared_from_this()]() { self->drain(); });
    }

    // A snapshot still waiting is dropped by the conversion running now
    // (one waits only while one runs).
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }

private:
    void drain()
    {
        while (true) {
            platform::QuerySnapshot snapshot;
            std::vector<platform::QuerySnapshot> overtaken;
            std::optional<platform::QuerySnapshot> dropped;
            {
                const std::lock_guard lock(m_mutex);
                overtaken.swap(m_overtaken);
                if (!m_pending || m_stopped) {
                    dropped = std::exchange(m_pending, std::nullopt);
                    m_running = false;
                    return; // the lists taken out are let go here, outside the lock
                }
                snapshot = std::move(*m_pending);
                m_pending.reset();
            }
            overtaken.clear();
            try {
                auto result = std::make_shared<const CalendarAppointments>(m_converter.convert(std::move(snapshot)));
                // The two results before stay referenced here, so that the
                // listener, which has let them go by now, never frees a
                // large list on its own thread.
                m_retired[1] = std::move(m_retired[0]);
                m_retired[0] = result;
                m_out->add(std::move(result));
            } catch (...) {
                m_out->addError(std::current_exception());
            }
        }
    }

    Sink m_out;
    std::mutex m_mutex;
    std::optional<platform::QuerySnapshot> m_pending;
    std::vector<platform::QuerySnapshot> m_overtaken; // to be let go on the pool thread
    bool m_running = false;
    bool m_stopped = false;
    SnapshotConverter m_converter; // used by one drain() at a time
    std::shared_ptr<const CalendarAppointments> m_retired[2];
};

} // namespace

AppointmentRepository::AppointmentRepository(QString clinicId, QString actorUid)
    : AppointmentRepository(std::move(clinicId), std::move(actorUid), platform::CloudApp::defaultApp().firestore())
{
}

AppointmentRepository::AppointmentRepository(QString clinicId, QString actorUid, Firestore firestore)
    : m_appointments(clinicId, actorUid, firestore), m_clinicId(std::move(clinicId)), m_actorUid(std::move(actorUid)),
      m_firestore(std::move(firestore))
{
}

platform::Stream<QList<AppointmentData>> AppointmentRepository::watchAppointments() const
{
    return m_appointments.watchAllAppointments().map(&toCalendarList);
}

platform::Stream<std::shared_ptr<const CalendarAppointments>> AppointmentRepository::watchCalendarAppointments() const
{
    return convertedOffThread(m_firestore.collection(FirestorePaths::appointments(m_clinicId)));
}

platform::Stream<std::shared_ptr<const CalendarAppointments>>
AppointmentRepository::watchCalendarAppointmentsStartingBetween(const DateTime& start, const DateTime& end) const
{
    if (!end.isAfter(start))
        throw ArgumentError(QStringLiteral("end must be after start"));
    return convertedOffThread(
        m_firestore.collection(FirestorePaths::appointments(m_clinicId))
            .whereAtOrAbove(QStringLiteral("startAt"),
                            platform::Timestamp::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch()))
            .whereStrictlyBelow(QStringLiteral("startAt"),
                                platform::Timestamp::fromMicrosecondsSinceEpoch(end.microsecondsSinceEpoch()))
            .orderBy(QStringLiteral("startAt")));
}

platform::Stream<std::shared_ptr<const CalendarAppointments>>
AppointmentRepository::convertedOffThread(const platform::Query& collection)
{
    using Result = std::shared_ptr<const CalendarAppointments>;
    return platform::Stream<Result>([collection](platform::Stream<Result>::Sink out) -> std::function<void()> {
        auto queue = std::make_shared<ConversionQueue>(out);
        auto inner = std::make_shared<platform::Subscription>(
            collection.snapshots().listen([queue](const platform::QuerySnapshot& snapshot) { queue->submit(snapshot); },
                                          [out](std::exception_ptr error) { out->addError(std::move(error)); }));
        return [inner, queue]() {
            inner->cancel();
            queue->stop();
        };
    });
}

QCoro::Task<Clinic> AppointmentRepository::loadClinic() const
{
    return readClinic(m_firestore, m_clinicId);
}

QCoro::Task<QString> AppointmentRepository::createAppointment(AppointmentData data) const
{
    return bookAppointment(m_appointments, m_firestore, m_clinicId, std::move(data));
}

QCoro::Task<bool> AppointmentRepository::hasTimeConflict(AppointmentData data) const
{
    return findTimeConflict(m_appointments, m_firestore, m_clinicId, std::move(data));
}

QCoro::Task<void> AppointmentRepository::changeAppointmentStatus(QString appointmentId) const
{
    return changeStatus(m_appointments, std::move(appointmentId), AppointmentStatus::completed);
}

QCoro::Task<void> AppointmentRepository::markAppointmentAsNoShow(QString appointmentId) const
{
    return changeStatus(m_appointments, std::move(appointmentId), AppointmentStatus::noShow);
}

} // namespace appointments_calender
