/*
 * Checks the appointment repository (aliased as Service) against a Firestore store kept in a fresh
 * temporary directory for each test. The fixture opens the store, grants the actor access to the
 * clinic, and then builds the service. Helpers block on each asynchronous call with await, so
 * every test reads as a straight sequence of steps. Bookings made through the service need a
 * clinic document, written by putClinic, before create is called. Records written with
 * putAppointment or put skip the service and its checks, so tests can seed conflicts, older
 * records and records that have no start time.
 */
#include "calendar_test_support.h"

#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"
#include "screens/appointments_calender/data/appointment_repository.h"
#include "screens/appointments_calender/models/booking_rules.h"
#include "support/clinic_access.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

using calendar_test::day;
using calendar_test::inZone;
using platform::DateTime;
using platform::DocumentSnapshot;
using platform::Firestore;
using platform::Timestamp;
using platform::Value;
using platform::ValueMap;
using Service = appointments_calender::AppointmentRepository;

namespace {

const QString kClinic = QStringLiteral("c1");
const QString kActor = QStringLiteral("staff-1");

// Turns a stored Timestamp into microseconds since the epoch, so stored instants can be compared
// as integers with DateTime values built by inZone or day.
qint64 micros(const Value& value)
{
    return value.toTimestamp().toMicrosecondsSinceEpoch();
}

// A booking as the booking panel makes it: the day as local midnight and the
// slot's minutes after 08:00.
AppointmentData booking(const DateTime& date, const QString& slot,
                        const QString& reason = QStringLiteral("  Checkup  "))
{
    AppointmentData data;
    data.patientId = QStringLiteral("p1");
    data.patientName = QStringLiteral("Lina Haddad");
    data.type = QStringLiteral("Consultation");
    // The default reason has padding so tests can see the service trim it: "  Checkup  " is stored
    // as serviceName "Checkup".
    data.reason = reason;
    data.date = date;
    data.time = slot;
    // value() is called on the parsed slot with no check, so the slot label must parse. For
    // example, "02:00 PM" gives 840 - 480 = 360, the startMinutes the stream test expects back,
    // while "12:30 AM" gives 30 - 480 = -450.
    data.startMinutes = slotMinutesOfDay(slot).value() - 8 * 60;
    return data;
}

// Leaves the timezone key out entirely when zone is nullopt, which is how the Amman-fallback test
// builds a clinic with no zone.
ValueMap clinicWith(const std::optional<QString>& zone,
                    const ClinicWorkingHours& hours = ClinicWorkingHours::defaults())
{
    ValueMap clinic{{"name", "Olive Clinic"}, {"workingHours", hours.toFirestore()}};
    if (zone)
        clinic.insert("timezone", *zone);
    return clinic;
}

// Fills weekdays 1 to 7 with the second flag set. The clock-change cases that book at 00:30 and
// 01:00 rely on these hours to accept slots the default hours do not cover.
ClinicWorkingHours allDayEveryDay()
{
    ClinicWorkingHours hours;
    for (int weekday = 1; weekday <= 7; ++weekday)
        hours.days[weekday] = ClinicDayHours{true, true, QStringLiteral("08:00"), QStringLiteral("18:00")};
    return hours;
}

// Member order matters: m_dir is declared before m_store, so the store is destroyed before its
// temporary directory is removed. m_service is optional so it can be built in SetUp only after
// access has been granted.
class CalendarAppointmentServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test opens a new database file in its own temporary directory, so no test sees
        // another test's records.
        m_store = Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"));
        // Access is granted for the same clinic and actor ids that the service is built with on
        // the next line.
        olvex_test::grantClinicAccess(m_store, kClinic, kActor);
        m_service.emplace(kClinic, kActor, m_store);
    }

    void put(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).set(data)); }
    DocumentSnapshot read(const QString& path) { return olvex_test::await(m_store.doc(path).get()); }
    QString appointmentPath(const QString& id) const { return FirestorePaths::appointments(kClinic) + "/" + id; }
    void putClinic(const ValueMap& data) { put(FirestorePaths::clinic(kClinic), data); }

    // Writes a schema-2 record for patient p2 directly, skipping service validation. Passing
    // std::nullopt for minutes omits endAt, and the conflict test shows such a record is treated
    // as lasting an hour.
    void putAppointment(const QString& id, const DateTime& start, std::optional<int> minutes = 60,
                        const QString& status = QStringLiteral("scheduled"))
    {
        ValueMap data{{"patientId", "p2"},
                      {"startAt", Timestamp::fromDateTime(start)},
                      {"timezone", "Asia/Amman"},
                      {"status", status},
                      {"schemaVersion", 2}};
        if (minutes)
            data.insert("endAt", Timestamp::fromDateTime(start.add(std::chrono::minutes(*minutes))));
        put(appointmentPath(id), data);
    }

    // Blocks until the service's asynchronous create finishes and returns the new document id.
    QString create(const AppointmentData& data) { return olvex_test::await(m_service->createAppointment(data)); }
    // Blocks until the service's asynchronous overlap check finishes and returns whether another
    // record clashes.
    bool conflicts(const AppointmentData& data) { return olvex_test::await(m_service->hasTimeConflict(data)); }

    // The message of the ArgumentError the booking fails with.
    QString refusal(const AppointmentData& data)
    {
        try {
            create(data);
        } catch (const ArgumentError& e) {
            return e.message();
        }
        // Reached only when create returns normally. Exceptions other than ArgumentError are not
        // caught, so they still fail the test.
        ADD_FAILURE() << "the booking was accepted";
        return {};
    }

    QTemporaryDir m_dir;
    Firestore m_store;
    std::optional<Service> m_service;
};

TEST_F(CalendarAppointmentServiceTest, RefusesBlankIdsAtOnce)
{
    // Each pair has an empty or whitespace-only clinic id, actor id, or both, so every
    // construction must throw the same message.
    for (const auto& [clinic, actor] : {std::pair{"", "u"}, std::pair{"c", "  "}, std::pair{" ", " "}}) {
        try {
            Service service(QString::fromLatin1(clinic), QString::fromLatin1(actor), m_store);
            ADD_FAILURE() << "constructed with blank ids";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), "clinicId and actorUid are required");
        }
    }
}

TEST_F(CalendarAppointmentServiceTest, BooksAnHourInTheClinicsZone)
{
    // On 12 March 2025 Berlin is on UTC+1, so the 09:00 AM slot should be stored as 08:00 UTC and
    // end at 09:00 UTC. The test compares against inZone rather than a fixed UTC value.
    putClinic(clinicWith(QStringLiteral("Europe/Berlin")));
    const QString id = create(booking(day(2025, 3, 12), QStringLiteral("09:00 AM")));
    ASSERT_FALSE(id.isEmpty());

    const DocumentSnapshot doc = read(appointmentPath(id));
    ASSERT_TRUE(doc.exists());
    EXPECT_EQ(micros(doc.get("startAt")), inZone("Europe/Berlin", 2025, 3, 12, 9).microsecondsSinceEpoch());
    EXPECT_EQ(micros(doc.get("endAt")), inZone("Europe/Berlin", 2025, 3, 12, 10).microsecondsSinceEpoch());
    EXPECT_EQ(doc.get("timezone"), Value("Europe/Berlin"));
    EXPECT_EQ(doc.get("patientId"), Value("p1"));
    EXPECT_EQ(doc.get("serviceName"), Value("Checkup"));
    EXPECT_EQ(doc.get("status"), Value("scheduled"));
    EXPECT_EQ(doc.get("source"), Value("calendar"));
    // The service stamps schema version 2, source "calendar", and the actor as both creator and
    // updater, whatever the booking data holds.
    EXPECT_EQ(doc.get("schemaVersion"), Value(2));
    EXPECT_EQ(doc.get("createdBy"), Value(kActor));
    EXPECT_EQ(doc.get("updatedBy"), Value(kActor));
    EXPECT_TRUE(doc.get("createdAt").isTimestamp());
    // The keys older readers of the collection use.
    EXPECT_EQ(micros(doc.get("date")), day(2025, 3, 12).microsecondsSinceEpoch());
    EXPECT_EQ(doc.get("time"), Value("09:00 AM"));
    EXPECT_EQ(doc.get("patient_name"), Value("Lina Haddad"));
    EXPECT_EQ(doc.get("title"), Value("Checkup"));
    EXPECT_EQ(doc.get("type"), Value("Consultation"));
}

TEST_F(CalendarAppointmentServiceTest, ClinicWithoutZoneBooksInAmman)
{
    // With no timezone key on the clinic, the booking is made and labelled in Asia/Amman.
    putClinic(clinicWith(std::nullopt));
    const QString id = create(booking(day(2025, 3, 12), QStringLiteral("10:30 AM")));
    const DocumentSnapshot doc = read(appointmentPath(id));
    EXPECT_EQ(doc.get("timezone"), Value("Asia/Amman"));
    EXPECT_EQ(micros(doc.get("startAt")), inZone("Asia/Amman", 2025, 3, 12, 10, 30).microsecondsSinceEpoch());
}

TEST_F(CalendarAppointmentServiceTest, RefusesBookingsItCannotStore)
{
    ClinicWorkingHours sameTimes = ClinicWorkingHours::defaults();
    // Opening and closing at the same time leaves no window, so any booking on a day covered by
    // these hours should be refused with the hours message.
    sameTimes.days[3] = ClinicDayHours{true, false, QStringLiteral("09:00"), QStringLiteral("09:00")};
    const QString hoursMessage = QStringLiteral("The full appointment must be within clinic working hours.");

    AppointmentData noPatient = booking(day(2025, 3, 12), QStringLiteral("09:00 AM"));
    noPatient.patientId.reset();
    AppointmentData blankPatient = noPatient;
    blankPatient.patientId = QStringLiteral("   ");
    AppointmentData noDate = booking(day(2025, 3, 12), QStringLiteral("09:00 AM"));
    noDate.date.reset();

    const struct {
        const char* name;
        ClinicWorkingHours hours;
        AppointmentData data;
        QString message;
    } cases[] = {
        {"ends after closing", ClinicWorkingHours::defaults(), booking(day(2025, 3, 12), QStringLiteral("05:30 PM")),
         hoursMessage},
        {"before opening", ClinicWorkingHours::defaults(), booking(day(2025, 3, 12), QStringLiteral("07:30 AM")),
         hoursMessage},
        {"invalid hours", sameTimes, booking(day(2025, 3, 10), QStringLiteral("10:00 AM")), hoursMessage},
        {"no patient", ClinicWorkingHours::defaults(), noPatient,
         QStringLiteral("An existing patient ID is required.")},
        {"blank patient", ClinicWorkingHours::defaults(), blankPatient,
         QStringLiteral("An existing patient ID is required.")},
        {"no date", ClinicWorkingHours::defaults(), noDate, QStringLiteral("An appointment date is required.")},
        {"reason of 501 characters", ClinicWorkingHours::defaults(),
         booking(day(2025, 3, 12), QStringLiteral("09:00 AM"), QString(501, QLatin1Char('r'))),
         QStringLiteral("Use 500 characters or fewer.")},
    };
    // The clinic document is rewritten for each case so that each case is checked against its own
    // working hours.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putClinic(clinicWith(QStringLiteral("Asia/Amman"), c.hours));
        EXPECT_EQ(refusal(c.data), c.message);
    }
    // None of the refused bookings left a document behind in the appointments collection.
    EXPECT_TRUE(olvex_test::await(m_store.collection(FirestorePaths::appointments(kClinic)).get()).isEmpty());

    // 500 characters after trimming are fine.
    putClinic(clinicWith(QStringLiteral("Asia/Amman")));
    // 503 characters before trimming but 500 after, so the limit applies to the trimmed text and
    // the stored serviceName is exactly 500 long.
    const QString reason = QStringLiteral("  ") + QString(500, QLatin1Char('r')) + QStringLiteral("\n");
    const QString id = create(booking(day(2025, 3, 12), QStringLiteral("09:00 AM"), reason));
    EXPECT_EQ(read(appointmentPath(id)).get("serviceName").toString().size(), 500);
}

TEST_F(CalendarAppointmentServiceTest, ReportsAMissingClinicOrUnknownZone)
{
    // The clinic document is deleted so the store has no clinic for this id.
    olvex_test::await(m_store.doc(FirestorePaths::clinic(kClinic)).remove());
    try {
        create(booking(day(2025, 3, 12), QStringLiteral("09:00 AM")));
        ADD_FAILURE() << "booked without a clinic";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Clinic not found");
    }
    // Loading the clinic on its own fails with the same error type as booking without one.
    EXPECT_THROW(olvex_test::await(m_service->loadClinic()), StateError);

    // A zone name the platform cannot resolve makes both booking and the conflict check throw
    // TimeZoneNotFound, instead of falling back to Amman.
    putClinic(clinicWith(QStringLiteral("Mars/Olympus")));
    EXPECT_THROW(create(booking(day(2025, 3, 12), QStringLiteral("09:00 AM"))), platform::TimeZoneNotFound);
    EXPECT_THROW(conflicts(booking(day(2025, 3, 12), QStringLiteral("09:00 AM"))), platform::TimeZoneNotFound);
}

TEST_F(CalendarAppointmentServiceTest, LoadsTheClinic)
{
    putClinic(clinicWith(QStringLiteral("Europe/Berlin")));
    const Clinic clinic = olvex_test::await(m_service->loadClinic());
    EXPECT_EQ(clinic.name, "Olive Clinic");
    EXPECT_EQ(clinic.timezone, QString("Europe/Berlin"));
    EXPECT_EQ(clinic.workingHours, ClinicWorkingHours::defaults());
}

TEST_F(CalendarAppointmentServiceTest, TimeConflicts)
{
    putClinic(clinicWith(QStringLiteral("Asia/Amman")));
    // The booking under test runs from 10:00 to 11:00 Amman time, and every case is measured
    // against that hour.
    const AppointmentData ten = booking(day(2025, 3, 12), QStringLiteral("10:00 AM"));
    AppointmentData undated = ten;
    undated.date.reset();
    // Giving the booking the id of a stored record makes the check skip that record, as the "own
    // record" case expects.
    AppointmentData itself = ten;
    itself.id = QStringLiteral("same");

    const struct {
        const char* name;
        std::function<void()> store;
        AppointmentData data;
        bool expected;
    } cases[] = {
        {"09:30-10:30", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 9, 30)); }, ten, true},
        {"cancelled 09:30-10:30",
         [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 9, 30), 60, QStringLiteral("cancelled")); }, ten,
         false},
        {"09:00-10:00 ends at the start", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 9, 0)); }, ten,
         false},
        {"11:00 starts at the end", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 11, 0)); }, ten, false},
        {"09:30 without an end counts an hour",
         [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 9, 30), std::nullopt); }, ten, true},
        {"no-show 10:15", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 10, 15), 15, "noShow"); }, ten,
         true},
        {"the booking's own record", [&] { putAppointment("same", inZone("Asia/Amman", 2025, 3, 12, 10, 0)); }, itself,
         false},
        {"no date", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 12, 10, 0)); }, undated, false},
        {"the same hour a day later", [&] { putAppointment("a", inZone("Asia/Amman", 2025, 3, 13, 10, 0)); }, ten,
         false},
    };
    // Every case reuses the id "a", so the collection is emptied first and only that case's record
    // is present during the check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::QuerySnapshot before =
            olvex_test::await(m_store.collection(FirestorePaths::appointments(kClinic)).get());
        for (const DocumentSnapshot& doc : before.docs())
            olvex_test::await(m_store.doc(doc.path()).remove());
        c.store();
        EXPECT_EQ(conflicts(c.data), c.expected);
    }
}

TEST_F(CalendarAppointmentServiceTest, StreamsCalendarEntriesInDateOrder)
{
    putAppointment("late", inZone("Asia/Amman", 2025, 3, 14, 9));
    putAppointment("early-b", inZone("Asia/Amman", 2025, 3, 12, 11));
    putAppointment("early-a", inZone("Asia/Amman", 2025, 3, 12, 9));
    // A legacy record with no startAt, no date and a single-digit hour label.
    put(appointmentPath("undated"), {{"patient_name", "Old record"}, {"time", "9:00 AM"}});

    std::optional<QList<AppointmentData>> latest;
    const platform::Subscription subscription =
        m_service->watchAppointments().listen([&](const QList<AppointmentData>& list) { latest = list; });
    // Spins the event loop until the first emission arrives, because the listener is called
    // asynchronously.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return latest.has_value(); }));
    // Records without a start come first, followed by the rest in start order. Early-a at 09:00
    // comes before early-b at 11:00 on the same day.
    EXPECT_EQ(calendar_test::ids(*latest), QStringList({"undated", "early-a", "early-b", "late"}));
    // Index 1 is early-a; its label comes from startAt in Amman and has a zero-padded hour, unlike
    // the legacy record's "9:00 AM".
    EXPECT_EQ(latest->at(1).time, "09:00 AM");
    EXPECT_EQ(latest->at(0).patientName, "Old record");

    // A booking through the service arrives as a calendar entry.
    putClinic(clinicWith(QStringLiteral("Asia/Amman")));
    const QString id = create(booking(day(2025, 3, 13), QStringLiteral("02:00 PM")));
    // The new record on 13 March sorts between early-b (12th) and late (14th), so it lands at
    // index 3. Its 02:00 PM slot reads back as 840 - 480 = 360 minutes.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return latest->size() == 5; }));
    EXPECT_EQ(latest->at(3).id, id);
    EXPECT_EQ(latest->at(3).time, "02:00 PM");
    EXPECT_EQ(latest->at(3).startMinutes, 360);
    EXPECT_EQ(latest->at(3).reason, "Checkup");
    EXPECT_EQ(latest->at(3).patientName, "Lina Haddad");
}

// The calendar's stream (converted off the user-interface thread, only the
// changed documents again) gives the same entries as the plain stream, with
// their weeks; a change, a new record and a removal all arrive.
TEST_F(CalendarAppointmentServiceTest, CalendarStreamMatchesTheListAndSortsItIntoWeeks)
{
    putAppointment("late", inZone("Asia/Amman", 2025, 3, 17, 9));
    putAppointment("early-b", inZone("Asia/Amman", 2025, 3, 12, 11));
    // 23:30 on Sunday 16 March is still in the week that begins Monday 10 March in Amman time.
    putAppointment("early-a", inZone("Asia/Amman", 2025, 3, 16, 23, 30)); // Sunday night
    put(appointmentPath("undated"), {{"patient_name", "Old record"}, {"time", "9:00 AM"}});

    std::optional<QList<AppointmentData>> plain;
    std::shared_ptr<const CalendarAppointments> weeks;
    int events = 0;
    const platform::Subscription a =
        m_service->watchAppointments().listen([&](const QList<AppointmentData>& list) { plain = list; });
    const platform::Subscription b =
        m_service->watchCalendarAppointments().listen([&](const std::shared_ptr<const CalendarAppointments>& value) {
            weeks = value;
            ++events;
        });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return plain.has_value() && weeks != nullptr; }));
    // The two streams must agree on order and on each entry's date, start offset and patient name.
    EXPECT_EQ(calendar_test::ids(weeks->all), calendar_test::ids(*plain));
    for (qsizetype i = 0; i < plain->size(); ++i) {
        EXPECT_EQ(weeks->all.at(i).date, plain->at(i).date) << i;
        EXPECT_EQ(weeks->all.at(i).startMinutes, plain->at(i).startMinutes) << i;
        EXPECT_EQ(weeks->all.at(i).patientName, plain->at(i).patientName) << i;
    }
    // The week of Monday 10 March: the undated record (every week) and the
    // two of Wednesday and Sunday; the next week holds the Monday visit.
    EXPECT_EQ(calendar_test::ids(weeks->week(day(2025, 3, 10))), QStringList({"undated", "early-b", "early-a"}));
    EXPECT_EQ(calendar_test::ids(weeks->week(day(2025, 3, 17))), QStringList({"undated", "late"}));
    // A week with no dated visits still lists the record that has no start.
    EXPECT_EQ(calendar_test::ids(weeks->week(day(2025, 3, 3))), QStringList({"undated"}));

    // A change of one record, a new one and a removal.
    put(appointmentPath("early-b"), {{"patientId", "p-early-b"},
                                     {"patient_name", "Renamed"},
                                     {"startAt", Timestamp::fromDateTime(inZone("Asia/Amman", 2025, 3, 18, 10))},
                                     {"timezone", "Asia/Amman"},
                                     {"status", "confirmed"},
                                     {"schemaVersion", 2}});
    putAppointment("new", inZone("Asia/Amman", 2025, 3, 11, 8));
    olvex_test::await(m_store.doc(appointmentPath("undated")).remove());
    // The three writes may arrive in one emission or in several, so the test waits for the final
    // list rather than counting updates.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] {
        return calendar_test::ids(weeks->all) == QStringList({"new", "early-a", "late", "early-b"});
    }));
    EXPECT_EQ(calendar_test::ids(weeks->week(day(2025, 3, 10))), QStringList({"new", "early-a"}));
    EXPECT_EQ(calendar_test::ids(weeks->week(day(2025, 3, 17))), QStringList({"late", "early-b"}));
    EXPECT_EQ(weeks->all.last().patientName, "Renamed");
    EXPECT_EQ(weeks->all.last().status, "confirmed");
    // At least the first emission plus one after the changes; the exact count depends on how
    // updates are grouped.
    EXPECT_GE(events, 2);
}

// The stream of one week holds the visits that start in it, and marks
// nothing as lacking a start; the whole list names the older records.
TEST_F(CalendarAppointmentServiceTest, WeekStreamHoldsOnlyVisitsStartingInIt)
{
    putAppointment("in", inZone("Asia/Amman", 2025, 3, 12, 9));
    putAppointment("before", inZone("Asia/Amman", 2025, 3, 9, 9));
    putAppointment("after", inZone("Asia/Amman", 2025, 3, 17, 9));
    // A legacy record with a date and time but no startAt. The week stream leaves it out, and the
    // full stream lists its id in withoutStart.
    put(appointmentPath("legacy"),
        {{"patient_name", "Old record"}, {"date", Timestamp::fromDateTime(day(2025, 3, 11))}, {"time", "10:00 AM"}});
    std::shared_ptr<const CalendarAppointments> week;
    std::shared_ptr<const CalendarAppointments> all;
    const platform::Subscription a =
        m_service
            ->watchCalendarAppointmentsStartingBetween(inZone("Asia/Amman", 2025, 3, 10),
                                                       inZone("Asia/Amman", 2025, 3, 17))
            .listen([&](const std::shared_ptr<const CalendarAppointments>& value) { week = value; });
    const platform::Subscription b = m_service->watchCalendarAppointments().listen(
        [&](const std::shared_ptr<const CalendarAppointments>& value) { all = value; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return week && all; }));
    EXPECT_EQ(calendar_test::ids(week->all), QStringList({"in"}));
    EXPECT_TRUE(week->withoutStart.isEmpty());
    EXPECT_EQ(all->withoutStart, QSet<QString>({"legacy"}));
    // A visit added inside the range reaches the week stream live.
    putAppointment("in-2", inZone("Asia/Amman", 2025, 3, 13, 9));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return week->all.size() == 2; }));
    EXPECT_EQ(calendar_test::ids(week->all), QStringList({"in", "in-2"}));
    // Equal start and end is refused when the stream is requested, not later inside it. The cast
    // discards the unused result.
    EXPECT_THROW(static_cast<void>(m_service->watchCalendarAppointmentsStartingBetween(
                     inZone("Asia/Amman", 2025, 3, 10), inZone("Asia/Amman", 2025, 3, 10))),
                 ArgumentError);
}

TEST_F(CalendarAppointmentServiceTest, CompletesAndMarksNoShow)
{
    putClinic(clinicWith(QStringLiteral("Asia/Amman")));
    // Two bookings on the same day, two hours apart, so the second one does not clash with the
    // first.
    const QString visit = create(booking(day(2025, 3, 12), QStringLiteral("09:00 AM")));
    const QString missed = create(booking(day(2025, 3, 12), QStringLiteral("11:00 AM")));

    // Completing a visit sets the completed status and completedAt, and also writes a
    // completed-event document holding the appointment's local date and the actor.
    olvex_test::await(m_service->changeAppointmentStatus(visit));
    const DocumentSnapshot completed = read(appointmentPath(visit));
    EXPECT_EQ(completed.get("status"), Value("completed"));
    EXPECT_TRUE(completed.get("completedAt").isTimestamp());
    const DocumentSnapshot event = read(FirestorePaths::appointmentCompletedEvent(kClinic, visit));
    ASSERT_TRUE(event.exists());
    EXPECT_EQ(event.get("appointmentDateLocal"), Value("2025-03-12"));
    EXPECT_EQ(event.get("createdBy"), Value(kActor));

    // Marking a no-show updates status and updatedBy but writes no completed event.
    olvex_test::await(m_service->markAppointmentAsNoShow(missed));
    const DocumentSnapshot noShow = read(appointmentPath(missed));
    EXPECT_EQ(noShow.get("status"), Value("noShow"));
    EXPECT_EQ(noShow.get("updatedBy"), Value(kActor));
    EXPECT_FALSE(read(FirestorePaths::appointmentCompletedEvent(kClinic, missed)).exists());

    // A no-show cannot be completed afterwards, and a completed visit cannot
    // become a no-show.
    EXPECT_THROW(olvex_test::await(m_service->changeAppointmentStatus(missed)), InvalidAppointmentTransition);
    EXPECT_THROW(olvex_test::await(m_service->markAppointmentAsNoShow(visit)), InvalidAppointmentTransition);
    // An id containing a path separator is refused as an argument, while a well-formed id with no
    // document gives StateError.
    EXPECT_THROW(olvex_test::await(m_service->markAppointmentAsNoShow(QStringLiteral("a/b"))), ArgumentError);
    EXPECT_THROW(olvex_test::await(m_service->changeAppointmentStatus(QStringLiteral("missing"))), StateError);
}

// On the days the clocks change, the stored start is the wall-clock time the
// user chose in the clinic's zone, and the conflict check sees the same hour.
TEST_F(CalendarAppointmentServiceTest, ClockChangeDaysKeepTheChosenWallClock)
{
    const struct {
        const char* name;
        const char* zone;
        QDate date;
        const char* slot;
        ClinicWorkingHours hours;
        DateTime expectedStart;
        bool halfHourLaterConflicts;
    } cases[] = {
        {"Berlin forward, morning", "Europe/Berlin", QDate(2025, 3, 30), "10:00 AM", ClinicWorkingHours::defaults(),
         DateTime::utc(2025, 3, 30, 8, 0), true},
        {"Berlin forward, last hour", "Europe/Berlin", QDate(2025, 3, 30), "05:00 PM", ClinicWorkingHours::defaults(),
         DateTime::utc(2025, 3, 30, 15, 0), true},
        {"Berlin forward, before the change", "Europe/Berlin", QDate(2025, 3, 30), "01:00 AM", allDayEveryDay(),
         DateTime::utc(2025, 3, 30, 0, 0), true},
        {"Berlin back, morning", "Europe/Berlin", QDate(2025, 10, 26), "10:00 AM", ClinicWorkingHours::defaults(),
         DateTime::utc(2025, 10, 26, 9, 0), true},
        {"Berlin back, before the change", "Europe/Berlin", QDate(2025, 10, 26), "12:30 AM", allDayEveryDay(),
         DateTime::utc(2025, 10, 25, 22, 30), true},
        {"Amman forward at midnight", "Asia/Amman", QDate(2022, 2, 25), "09:00 AM", ClinicWorkingHours::defaults(),
         DateTime::utc(2022, 2, 25, 6, 0), true},
        {"Amman back at 01:00", "Asia/Amman", QDate(2021, 10, 29), "09:00 AM", ClinicWorkingHours::defaults(),
         DateTime::utc(2021, 10, 29, 7, 0), true},
        // 00:30 happens twice; the first is taken. 01:00 comes 90 minutes later.
        {"Amman back, the repeated hour", "Asia/Amman", QDate(2021, 10, 29), "12:30 AM", allDayEveryDay(),
         DateTime::utc(2021, 10, 28, 21, 30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zone = QString::fromLatin1(c.zone);
        putClinic(clinicWith(zone, c.hours));
        const DateTime date = day(c.date.year(), c.date.month(), c.date.day());
        const QString slot = QString::fromLatin1(c.slot);

        // The slot is offered, the booking is stored at it, and both the
        // stored record and the conflict check see that hour.
        const DateTime evening = inZone(c.zone, c.date.year(), c.date.month(), c.date.day() - 1, 18);
        EXPECT_TRUE(availableTimeSlots(date, evening, c.hours).contains(slot));
        const QString id = create(booking(date, slot));
        const DocumentSnapshot doc = read(appointmentPath(id));
        EXPECT_EQ(micros(doc.get("startAt")), c.expectedStart.microsecondsSinceEpoch());
        EXPECT_EQ(micros(doc.get("endAt")), c.expectedStart.add(std::chrono::hours(1)).microsecondsSinceEpoch());

        // Reading the stored instant back in the clinic's zone must give the same wall-clock label
        // that was booked.
        const DateTime storedStart =
            DateTime::fromMicrosecondsSinceEpoch(micros(doc.get("startAt")), platform::TimeZone::named(zone));
        EXPECT_EQ(slotLabelForMinutes(storedStart.hour() * 60 + storedStart.minute()), slot);

        // Round-tripping through the Firestore model must restore the slot label and the local
        // calendar day.
        const AppointmentData stored = AppointmentData::fromAppointment(Appointment::fromFirestore(id, *doc.data()));
        EXPECT_EQ(stored.time, slot);
        EXPECT_EQ(stored.date->date(), c.date);

        // The new booking carries no id, so the record just stored counts as a clash at the same
        // slot.
        EXPECT_TRUE(conflicts(booking(date, slot)));
        const int minutes = slotMinutesOfDay(slot).value();
        EXPECT_EQ(conflicts(booking(date, slotLabelForMinutes(minutes + 30))), c.halfHourLaterConflicts);
        EXPECT_FALSE(conflicts(booking(date, slotLabelForMinutes(minutes + 90))));
        // Two Amman cases share 29 October 2021, so each record is removed to keep later conflict
        // checks limited to their own record.
        olvex_test::await(m_store.doc(appointmentPath(id)).remove());
    }
}

TEST(CalendarAppointmentServiceDefaultApp, UsesTheDefaultAppsStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The default app's store is pointed at a temporary directory through this variable. The app
    // is reset before and after so its state does not leak into other tests.
    qputenv("OLVEX_STORE_DIR", dir.path().toUtf8());
    platform::CloudApp::resetForTesting();
    platform::CloudOptions options;
    options.projectId = QStringLiteral("calendar-test");
    const platform::CloudApp app = platform::CloudApp::initializeApp(options);
    olvex_test::grantClinicAccess(app.firestore(), kClinic, kActor);

    // Built without a store, the service uses the default app's Firestore, as shown by the new
    // record appearing there.
    const Service service(kClinic, kActor);
    EXPECT_EQ(service.clinicId(), kClinic);
    EXPECT_EQ(service.actorUid(), kActor);
    olvex_test::await(
        app.firestore().doc(FirestorePaths::clinic(kClinic)).set(clinicWith(QStringLiteral("Asia/Amman"))));
    const QString id =
        olvex_test::await(service.createAppointment(booking(day(2025, 3, 12), QStringLiteral("09:00 AM"))));
    EXPECT_TRUE(
        olvex_test::await(app.firestore().doc(FirestorePaths::appointments(kClinic) + "/" + id).get()).exists());

    platform::CloudApp::resetForTesting();
    qunsetenv("OLVEX_STORE_DIR");
}

} // namespace
