/*
 * Exercises the appointment repository against a store opened on a file in a temporary directory:
 * constructor and id checks, status changes, the completion that writes the status change and an
 * outbox event in one commit, creation, the watch streams, and the free follow-up timing
 * functions. The fixture opens a fresh store for each test, grants two staff users access to
 * clinic c1 and builds the repository for the first of them. Tests seed raw documents with put or
 * putAppointment, call the repository, then read documents back and compare them field by field.
 * Failure tests go through expectFailureWritingNothing, which also proves that neither the
 * appointment nor its event changed.
 */
#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "platform/cloud/cloud_app.h"
#include "repositories/appointment_repository.h"
#include "lib/firebase/scoped_time_zone.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include "support/await.h"
#include "support/case_names.h"
#include <QTemporaryDir>

using platform::DateTime;
using platform::DocumentSnapshot;
using platform::Firestore;
using platform::Timestamp;
using platform::TimeZone;
using platform::Value;
using platform::ValueMap;

using namespace std::chrono_literals;

namespace {

using S = AppointmentStatus;

// Every fixture test uses this clinic, so all paths below share the same clinic prefix.
const QString kClinic = QStringLiteral("c1");
// The acting user of the fixture's repository; stamps such as updatedBy and createdBy are compared
// against it.
const QString kActor = QStringLiteral("staff-1");

// Builds a wall-clock time in the named zone, so test tables can state local times; minutes and
// hours default to zero, giving local midnight.
DateTime inZone(const char* zone, int y, int mo, int d, int h = 0, int mi = 0)
{
    return DateTime::inZone(TimeZone::named(QString::fromLatin1(zone)), y, mo, d, h, mi);
}

// Stored stamps are Timestamps; converting through microseconds since the epoch compares instants
// exactly, whatever zone the DateTime carries.
Timestamp ts(const DateTime& dt)
{
    return Timestamp::fromMicrosecondsSinceEpoch(dt.microsecondsSinceEpoch());
}

// Shared fixture: each test instance gets its own temporary directory, store and repository, so no
// test sees another's documents.
class AppointmentRepositoryTest : public ::testing::Test {
protected:
    // Runs once per suite, before any zone is looked up by name.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A new file inside this test's own directory, so every test starts from an empty store.
        m_store = Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"));
        // staff-2 is granted too, because CompletingTwiceWritesOnce builds a second repository for
        // that user on the same store.
        for (const QString& uid : {kActor, QStringLiteral("staff-2")})
            olvex_test::grantClinicAccess(m_store, kClinic, uid);
        // The repository can only be built after the store exists and access is granted, hence the
        // optional filled in here rather than in the initialiser list.
        m_repo.emplace(kClinic, kActor, m_store);
    }

    // Replaces the whole document at the path with the given map.
    void put(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).set(data), 60s); }
    // The snapshot compares equal to a later one only if the document is unchanged, which the
    // failure helper relies on.
    DocumentSnapshot read(const QString& path) { return olvex_test::await(m_store.doc(path).get(), 60s); }
    // The id is joined as given, without trimming, matching what the repository does (see
    // IdsAreUsedUntrimmed).
    QString appointmentPath(const QString& id) const { return FirestorePaths::appointments(kClinic) + "/" + id; }
    QString eventPath(const QString& id) const { return FirestorePaths::appointmentCompletedEvent(kClinic, id); }

    // A current-schema appointment document.
    void putAppointment(const QString& id, const DateTime& start, const QString& zone, ValueMap extra = {})
    {
        // Minimal current-schema document: schemaVersion 2, status scheduled, and a 30-minute
        // visit starting at the given instant.
        ValueMap data{
            {"patientId", "p1"}, {"startAt", ts(start)},  {"endAt", ts(start.add(std::chrono::minutes(30)))},
            {"timezone", zone},  {"status", "scheduled"}, {"schemaVersion", 2},
        };
        // Extra entries replace defaults of the same key; this is how the tests make a version-1
        // document or an endAt equal to startAt.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            data.insert(it.key(), it.value());
        put(appointmentPath(id), data);
    }

    // Waits for the change; any failure it reports is rethrown to the caller.
    void change(const QString& id, S status) { olvex_test::await(m_repo->changeAppointmentStatus(id, status), 60s); }

    // Runs the change and returns its failure; the appointment and the event
    // must be as they were.
    template <class E>
    E expectFailureWritingNothing(const QString& id, S status)
    {
        // Both snapshots are taken before the change so the comparison below proves the failed
        // change wrote nothing, not even a partial event.
        const DocumentSnapshot before = read(appointmentPath(id));
        const DocumentSnapshot eventBefore = read(eventPath(id));
        std::optional<E> error;
        try {
            change(id, status);
        } catch (const E& e) {
            // Only the expected kind is caught; any other exception leaves the helper and fails
            // the test on its own.
            error.emplace(e);
        }
        // Checked even when no error was raised, so a change that wrongly succeeds is reported
        // twice: as a write and as the missing failure.
        EXPECT_EQ(read(appointmentPath(id)), before);
        EXPECT_EQ(read(eventPath(id)), eventBefore);
        // A thrown runtime_error is reported by the test framework as a failure of the calling
        // test.
        if (!error)
            throw std::runtime_error("no failure of the expected kind");
        return *error;
    }

    template <class T>
    QList<T> collect(const platform::Stream<T>& stream, int count)
    {
        QList<T> events;
        // The subscription lives in sub until the function returns; stream errors become test
        // failures instead of being lost.
        auto sub = stream.listen([&events](const T& v) { events.append(v); },
                                 [](std::exception_ptr) { ADD_FAILURE() << "stream error"; });
        EXPECT_TRUE(olvex_test::processEventsUntil([&] { return events.size() >= count; }));
        return events;
    }

    // Members are destroyed in reverse order: the repository, then the store, and only then the
    // directory holding the store's file.
    QTemporaryDir m_dir;
    Firestore m_store;
    std::optional<AppointmentRepository> m_repo;
};

// Keeps the list's order, so comparisons against a literal list also check the order the stream
// delivered.
QStringList ids(const QList<Appointment>& list)
{
    QStringList out;
    for (const Appointment& a : list)
        out.append(a.id);
    return out;
}

} // namespace

// Empty and whitespace-only ids are both refused, for the clinic and for the actor alike, with one
// shared message.
TEST(AppointmentRepository, ConstructorRefusesBlankIds)
{
    const std::pair<const char*, const char*> cases[] = {{"", "u"}, {"  ", "u"}, {"c", ""}, {"c", "\t"}};
    for (const auto& [clinic, actor] : cases) {
        try {
            // A store handle that opens nothing is enough here, since construction fails before
            // any access.
            AppointmentRepository repo(clinic, actor, Firestore());
            ADD_FAILURE() << "accepted " << clinic << "/" << actor;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("clinicId and actorUid are required"));
        }
    }
    // Ids that are not blank are kept exactly as given, padding included.
    const AppointmentRepository untrimmed(" c1 ", " u1 ", Firestore());
    EXPECT_EQ(untrimmed.clinicId(), QStringLiteral(" c1 "));
    EXPECT_EQ(untrimmed.actorUid(), QStringLiteral(" u1 "));
}

// The clinic's id is a segment of every path the repository builds; the
// acting user's is only stored, so a "/" in it is let through as before.
TEST(AppointmentRepository, ConstructorRefusesAClinicIdHoldingASlash)
{
    // The clinic id becomes a path segment, so a slash in it is refused; a slash in the actor id
    // is accepted.
    EXPECT_THROW(AppointmentRepository("c1/x", "u1", Firestore()), ArgumentError);
    EXPECT_NO_THROW(AppointmentRepository("c1", "u1/x", Firestore()));
}

// The appointment id is checked before the store is touched, so the empty handle never causes a
// database error here.
TEST(AppointmentRepository, InvalidIdsFailBeforeAnyStoreAccess)
{
    // A handle of no store: any access would fail with a database error.
    const AppointmentRepository repo(kClinic, kActor, Firestore());
    // Empty, blank, nested and parent-looking ids are all refused with the same message.
    for (const char* id : {"", "   ", "a/b", "/", "../c2"}) {
        // The call itself sits outside the try, so it must not throw: the refusal arrives only
        // when the task is awaited.
        auto task = repo.changeAppointmentStatus(QString::fromLatin1(id), S::completed);
        try {
            olvex_test::await(std::move(task), 60s);
            ADD_FAILURE() << "accepted " << id;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A valid appointmentId is required")) << id;
        }
    }
}

// Runs the same completion under several local zones of the computer, to show the result depends
// only on the clinic's zone.
class AmmanCompletion : public AppointmentRepositoryTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(AmmanCompletion, WritesTheEventAndTheStatusTogether)
{
    // Sets the process's local zone for the rest of this test.
    const ScopedTimeZone computer(GetParam());
    // Amman clinic whose follow-ups go out at 16:00 local time.
    put(FirestorePaths::clinic(kClinic), {{"timezone", "Asia/Amman"}, {"followUpTimeLocal", "16:00"}});
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");

    change("a1", S::completed);

    const DocumentSnapshot event = read(eventPath("a1"));
    ASSERT_TRUE(event.exists());
    const ValueMap e = *event.data();
    // The event carries exactly these eleven keys, listed in sorted order.
    EXPECT_EQ(e.keys(), (QStringList{"appointmentDateLocal", "appointmentId", "clinicId", "clinicTimezone", "createdAt",
                                     "createdBy", "eventType", "followUpAt", "patientId", "schemaVersion", "status"}));
    EXPECT_EQ(e.value("eventType"), Value("appointment.completed"));
    EXPECT_EQ(e.value("schemaVersion"), Value(1));
    EXPECT_EQ(e.value("clinicId"), Value(kClinic));
    EXPECT_EQ(e.value("appointmentId"), Value("a1"));
    EXPECT_EQ(e.value("patientId"), Value("p1"));
    // 09:00 on 14 March in Amman gives that local date.
    EXPECT_EQ(e.value("appointmentDateLocal"), Value("2025-03-14"));
    EXPECT_EQ(e.value("clinicTimezone"), Value("Asia/Amman"));
    // The follow-up falls on the next local day at 16:00; at Amman's UTC+3 offset that is 13:00
    // UTC, as the next line checks.
    EXPECT_EQ(e.value("followUpAt"), Value(ts(inZone("Asia/Amman", 2025, 3, 15, 16))));
    EXPECT_EQ(e.value("followUpAt"), Value(ts(DateTime::utc(2025, 3, 15, 13))));
    // A new event starts pending.
    EXPECT_EQ(e.value("status"), Value("pending"));
    EXPECT_TRUE(e.value("createdAt").isTimestamp());
    EXPECT_EQ(e.value("createdBy"), Value(kActor));

    const ValueMap a = *read(appointmentPath("a1")).data();
    EXPECT_EQ(a.value("status"), Value("completed"));
    EXPECT_EQ(a.value("updatedBy"), Value(kActor));
    // The status change keeps the appointment on the current schema.
    EXPECT_EQ(a.value("schemaVersion"), Value(2));
    EXPECT_TRUE(a.value("updatedAt").isTimestamp());
    // One commit: the status change and the event carry the same server time.
    EXPECT_EQ(a.value("completedAt"), e.value("createdAt"));
    EXPECT_EQ(a.value("updatedAt"), e.value("createdAt"));
    // Completion stamps completedAt only; cancelledAt is never added.
    EXPECT_FALSE(a.contains("cancelledAt"));
}

// Each instance is named after its computer zone.
INSTANTIATE_TEST_SUITE_P(ComputerZones, AmmanCompletion, ::testing::Values("America/New_York", "Europe/Berlin"),
                         olvex_test::NameByData());

// The event's zone and follow-up time are taken from the clinic document, falling back to the
// appointment's zone and to 16:00.
TEST_F(AppointmentRepositoryTest, EventZoneAndFollowUpTimeComeFromTheClinic)
{
    struct Case {
        const char* name;
        ValueMap clinic; // empty: no clinic document
        DateTime start;
        const char* appointmentZone;
        const char* zone;
        const char* localDate;
        DateTime followUpAt;
    };
    // Example from the first row: 23:30 UTC on 31 December is 01:30 on 1 January in Johannesburg
    // (UTC+2), so the local date is 2026-01-01 and the follow-up is 2 January at 16:00 there.
    const Case cases[] = {
        {"year rollover two hours ahead",
         {{"timezone", "Africa/Johannesburg"}},
         DateTime::utc(2025, 12, 31, 23, 30),
         "Africa/Johannesburg",
         "Africa/Johannesburg",
         "2026-01-01",
         inZone("Africa/Johannesburg", 2026, 1, 2, 16)},
        {"clinic without a zone",
         {{"followUpTimeLocal", "10:30"}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         "Asia/Amman",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 10, 30)},
        // (A clinic without its document is refused before anything is read:
        // nobody has access to it.)
        {"clinic document without zone or follow-up time",
         {{"name", "Bare"}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         " Asia/Amman ",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 16)},
        {"Berlin with blanks wins over the appointment's zone",
         {{"timezone", "  Europe/Berlin  "}},
         inZone("Asia/Amman", 2025, 6, 1, 0, 30),
         "Asia/Amman",
         "Europe/Berlin",
         "2025-05-31",
         inZone("Europe/Berlin", 2025, 6, 1, 16)},
        {"blank clinic zone",
         {{"timezone", "   "}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         "Asia/Amman",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 16)},
        {"empty follow-up time",
         {{"followUpTimeLocal", ""}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         "Asia/Amman",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 16)},
        {"blank follow-up time",
         {{"followUpTimeLocal", "   "}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         "Asia/Amman",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 16)},
        {"follow-up time with blanks",
         {{"followUpTimeLocal", " 08:15 "}},
         inZone("Asia/Amman", 2025, 6, 1, 9),
         "Asia/Amman",
         "Asia/Amman",
         "2025-06-01",
         inZone("Asia/Amman", 2025, 6, 2, 8, 15)},
        {"Berlin day before the spring change",
         {{"timezone", "Europe/Berlin"}},
         inZone("Europe/Berlin", 2025, 3, 29, 9),
         "Europe/Berlin",
         "Europe/Berlin",
         "2025-03-29",
         DateTime::utc(2025, 3, 30, 14)},
        {"Berlin day before the autumn change",
         {{"timezone", "Europe/Berlin"}},
         inZone("Europe/Berlin", 2025, 10, 25, 9),
         "Europe/Berlin",
         "Europe/Berlin",
         "2025-10-25",
         DateTime::utc(2025, 10, 26, 15)},
        {"Amman follow-up inside the midnight change",
         {{"timezone", "Asia/Amman"}, {"followUpTimeLocal", "00:30"}},
         inZone("Asia/Amman", 2021, 3, 25, 10),
         "Asia/Amman",
         "Asia/Amman",
         "2021-03-25",
         DateTime::utc(2021, 3, 25, 22, 30)},
    };
    // Each row gets a fresh appointment id, a1, a2 and so on, so no row finds the event of an
    // earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("a%1").arg(++n);
        if (c.clinic.isEmpty())
            olvex_test::await(m_store.doc(FirestorePaths::clinic(kClinic)).remove(), 60s);
        else
            put(FirestorePaths::clinic(kClinic), c.clinic);
        // Each row's clinic document replaces the previous row's before its appointment is
        // completed.
        putAppointment(id, c.start, c.appointmentZone);
        change(id, S::completed);
        const ValueMap e = read(eventPath(id)).dataOrEmpty();
        EXPECT_EQ(e.value("clinicTimezone"), Value(c.zone));
        EXPECT_EQ(e.value("appointmentDateLocal"), Value(c.localDate));
        EXPECT_EQ(e.value("followUpAt"), Value(ts(c.followUpAt)));
    }
}

// Malformed follow-up times in the clinic document fail the completion; a wrong shape and an
// impossible hour or minute give different messages.
TEST_F(AppointmentRepositoryTest, MalformedFollowUpTimesFailAndWriteNothing)
{
    // One appointment serves every row, because each failure leaves it scheduled and without an
    // event.
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    const std::pair<const char*, const char*> cases[] = {
        {"9:00", "must use HH:mm"},
        {"0900", "must use HH:mm"},
        {"24:00", "must be a valid local time"},
        {"12:60", "must be a valid local time"},
    };
    for (const auto& [time, message] : cases) {
        put(FirestorePaths::clinic(kClinic), {{"followUpTimeLocal", time}});
        // The error names the clinic setting and carries the raw value as stored, so the message
        // can point at what to correct.
        const ArgumentError e = expectFailureWritingNothing<ArgumentError>("a1", S::completed);
        EXPECT_EQ(e.message(), QString::fromLatin1(message)) << time;
        EXPECT_EQ(e.name(), QStringLiteral("followUpTimeLocal")) << time;
        EXPECT_EQ(e.invalidValue(), QString::fromLatin1(time)) << time;
    }
}

// A zone that is not text, a follow-up time that is not text, and an unknown zone name each stop
// the completion before anything is written.
TEST_F(AppointmentRepositoryTest, ClinicSettingsOfTheWrongKindFailTheCompletion)
{
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    for (const ValueMap& clinic : {ValueMap{{"timezone", 3}}, ValueMap{{"followUpTimeLocal", true}}}) {
        put(FirestorePaths::clinic(kClinic), clinic);
        expectFailureWritingNothing<TypeError>("a1", S::completed);
    }
    // An unknown zone in the clinic setting surfaces the platform's zone lookup failure rather
    // than an argument error.
    put(FirestorePaths::clinic(kClinic), {{"timezone", "Mars/Olympus"}});
    expectFailureWritingNothing<platform::TimeZoneNotFound>("a1", S::completed);
}

// A second completion by another user succeeds but writes nothing: updatedBy and the event still
// name staff-1.
TEST_F(AppointmentRepositoryTest, CompletingTwiceWritesOnce)
{
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    change("a1", S::completed);
    const DocumentSnapshot appointment = read(appointmentPath("a1"));
    const DocumentSnapshot event = read(eventPath("a1"));

    AppointmentRepository other(kClinic, "staff-2", m_store);
    olvex_test::await(other.changeAppointmentStatus("a1", S::completed), 60s);
    EXPECT_EQ(read(appointmentPath("a1")), appointment);
    EXPECT_EQ(read(eventPath("a1")), event);
}

// A completion event already present, even one already sent, blocks the completion, and the
// appointment stays scheduled.
TEST_F(AppointmentRepositoryTest, AnExistingEventStopsTheCompletion)
{
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    put(eventPath("a1"), {{"eventType", "appointment.completed"}, {"status", "sent"}});
    const StateError e = expectFailureWritingNothing<StateError>("a1", S::completed);
    EXPECT_EQ(e.message(), QStringLiteral("A completion event already exists for this visit"));
    EXPECT_EQ(read(appointmentPath("a1")).get("status"), Value("scheduled"));
}

// Each document is built to hit one refusal; every failure must leave both the appointment and the
// event untouched.
TEST_F(AppointmentRepositoryTest, StateFailuresOfTheStatusChange)
{
    putAppointment("valid", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    // Legacy shape: no schemaVersion and no startAt, only the old date and time keys.
    put(appointmentPath("legacy"), {{"patientId", "p1"}, {"date", ts(DateTime::utc(2024, 3, 1))}, {"time", "9:30 AM"}});
    putAppointment("v1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman", {{"schemaVersion", 1}});
    // Current version but no startAt, which is also treated as legacy for completion.
    put(appointmentPath("noStart"), {{"patientId", "p1"}, {"schemaVersion", 2}, {"timezone", "Asia/Amman"}});
    // The end is overridden to equal the start, so the visit has no duration.
    putAppointment("badEnd", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman",
                   {{"endAt", ts(inZone("Asia/Amman", 2025, 3, 14, 9))}});
    // A blank zone counts as missing and is refused, naming the timezone field.
    putAppointment("noZone", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman", {{"timezone", " "}});

    // A missing document is refused even for a change that would not write an event.
    EXPECT_EQ(expectFailureWritingNothing<StateError>("missing", S::confirmed).message(),
              QStringLiteral("Appointment not found"));
    for (const char* id : {"legacy", "v1", "noStart"}) {
        EXPECT_EQ(expectFailureWritingNothing<StateError>(id, S::completed).message(),
                  QStringLiteral("Legacy appointments cannot start a follow-up"))
            << id;
    }
    EXPECT_EQ(expectFailureWritingNothing<ArgumentError>("badEnd", S::completed).message(),
              QStringLiteral("endAt must be after startAt"));
    EXPECT_EQ(expectFailureWritingNothing<ArgumentError>("noZone", S::completed).name(), QStringLiteral("timezone"));

    // A legacy appointment may still be confirmed; it then carries the current schema.
    change("legacy", S::confirmed);
    const ValueMap legacy = *read(appointmentPath("legacy")).data();
    EXPECT_EQ(legacy.value("status"), Value("confirmed"));
    EXPECT_EQ(legacy.value("schemaVersion"), Value(2));
    EXPECT_EQ(legacy.value("time"), Value("9:30 AM"));
    EXPECT_FALSE(read(eventPath("legacy")).exists());
}

// Cancellation stamps cancelledAt and keeps the cancellationReason key but sets it to null; it
// writes no completedAt and no event.
TEST_F(AppointmentRepositoryTest, CancellingAndForbiddenChanges)
{
    putAppointment("a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman", {{"cancellationReason", "old"}});
    change("a1", S::cancelled);
    const ValueMap cancelled = *read(appointmentPath("a1")).data();
    EXPECT_EQ(cancelled.value("status"), Value("cancelled"));
    EXPECT_TRUE(cancelled.value("cancelledAt").isTimestamp());
    ASSERT_TRUE(cancelled.contains("cancellationReason"));
    EXPECT_TRUE(cancelled.value("cancellationReason").isNull());
    EXPECT_FALSE(cancelled.contains("completedAt"));
    EXPECT_FALSE(read(eventPath("a1")).exists());

    // Every other status is refused from cancelled; the error carries both ends of the transition
    // and names them in its message.
    for (const S to : {S::scheduled, S::confirmed, S::inProgress, S::completed, S::noShow}) {
        const auto e = expectFailureWritingNothing<InvalidAppointmentTransition>("a1", to);
        EXPECT_EQ(e.from(), S::cancelled);
        EXPECT_EQ(e.to(), to);
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Cannot change appointment status from cancelled to %1.").arg(appointmentStatusName(to)));
    }

    // Scheduled cannot jump straight to inProgress; what() returns the same text as message().
    putAppointment("a2", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    const auto e = expectFailureWritingNothing<InvalidAppointmentTransition>("a2", S::inProgress);
    EXPECT_STREQ(e.what(), "Cannot change appointment status from scheduled to inProgress.");

    // Other changes write only the four keys.
    change("a2", S::noShow);
    const ValueMap noShow = *read(appointmentPath("a2")).data();
    EXPECT_EQ(noShow.value("status"), Value("noShow"));
    EXPECT_FALSE(noShow.contains("cancelledAt"));
    EXPECT_FALSE(noShow.contains("completedAt"));
    EXPECT_EQ(noShow.value("updatedBy"), Value(kActor));
}

// An id with a leading blank is used as it stands: the event goes under " a1", and no document
// appears under "a1".
TEST_F(AppointmentRepositoryTest, IdsAreUsedUntrimmed)
{
    putAppointment(" a1", inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman");
    change(" a1", S::completed);
    EXPECT_TRUE(read(eventPath(" a1")).exists());
    EXPECT_EQ(read(eventPath(" a1")).get("appointmentId"), Value(" a1"));
    EXPECT_FALSE(read(eventPath("a1")).exists());
}

// Creation overrides the stamps and schema version the caller set, and merges the extra legacy map
// into the new document.
TEST_F(AppointmentRepositoryTest, CreatesAppointmentsWithStampsAndLegacyKeys)
{
    Appointment a;
    a.patientId = "p1";
    a.startAt = inZone("Asia/Amman", 2025, 3, 14, 9);
    a.endAt = inZone("Asia/Amman", 2025, 3, 14, 10);
    a.timezone = "Asia/Amman";
    a.source = "calendar";
    a.schemaVersion = 1;
    a.createdBy = "someone-else";
    a.createdAt = DateTime::utc(2000, 1, 1);
    a.updatedBy = "someone-else";
    const ValueMap legacy{{"date", ts(DateTime::utc(2025, 3, 14))},
                          {"time", "09:00 AM"},
                          {"patient_name", "Sara"},
                          {"title", "Checkup"},
                          {"type", "checkup"},
                          {"colour", "red"}};

    // The returned id is a generated one of 20 characters.
    const QString id = olvex_test::await(m_repo->createAppointment(a, legacy), 60s);
    EXPECT_EQ(id.size(), 20);
    const ValueMap stored = *read(appointmentPath(id)).data();
    // Of the legacy entries, colour is absent from the stored keys, while date, time,
    // patient_name, title and type are kept.
    EXPECT_EQ(stored.keys(), (QStringList{"createdAt", "createdBy", "date", "endAt", "patientId", "patient_name",
                                          "schemaVersion", "source", "startAt", "status", "time", "timezone", "title",
                                          "type", "updatedAt", "updatedBy"}));
    EXPECT_EQ(stored.value("schemaVersion"), Value(2));
    EXPECT_EQ(stored.value("createdBy"), Value(kActor));
    EXPECT_EQ(stored.value("updatedBy"), Value(kActor));
    EXPECT_TRUE(stored.value("createdAt").isTimestamp());
    // createdAt is the store's time, not the year-2000 value the caller set, and updatedAt equals
    // it.
    EXPECT_NE(stored.value("createdAt"), Value(ts(DateTime::utc(2000, 1, 1))));
    EXPECT_EQ(stored.value("createdAt"), stored.value("updatedAt"));
    EXPECT_EQ(stored.value("title"), Value("Checkup"));
    EXPECT_EQ(stored.value("status"), Value("scheduled"));

    // Reading back gives startAt in local time and takes the service name from the title key.
    const Appointment back = Appointment::fromFirestore(id, stored);
    EXPECT_EQ(back.startAt, a.startAt->toLocal());
    EXPECT_EQ(back.serviceName, QStringLiteral("Checkup"));
}

// Invalid new appointments are refused through the task, and none reaches the collection.
TEST_F(AppointmentRepositoryTest, CreationRefusesInvalidAppointments)
{
    Appointment ok;
    ok.patientId = "p1";
    ok.startAt = DateTime::utc(2025, 3, 14, 6);
    ok.endAt = DateTime::utc(2025, 3, 14, 7);
    ok.timezone = "Asia/Amman";

    struct Case {
        const char* name;
        std::function<void(Appointment&)> change;
        const char* message;
    };
    // A new appointment may start only as scheduled or confirmed; a missing patient and a
    // zero-length visit are refused first by their own checks.
    const Case cases[] = {
        {"no patient", [](Appointment& a) { a.patientId.reset(); }, "is required"},
        {"end equals start", [](Appointment& a) { a.endAt = a.startAt; }, "endAt must be after startAt"},
        {"cancelled", [](Appointment& a) { a.status = S::cancelled; },
         "New appointments must start as scheduled or confirmed"},
        {"completed",
         [](Appointment& a) {
             a.status = S::completed;
             a.completedAt = a.endAt;
         },
         "New appointments must start as scheduled or confirmed"},
    };
    for (const auto& c : cases) {
        Appointment a = ok;
        c.change(a);
        // Created outside the try, so the refusal must come when awaiting, not from the call.
        auto task = m_repo->createAppointment(a);
        try {
            olvex_test::await(std::move(task), 60s);
            ADD_FAILURE() << c.name;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.name;
        }
    }
    EXPECT_TRUE(olvex_test::await(m_store.collection(FirestorePaths::appointments(kClinic)).get(), 60s).isEmpty());

    // Confirmed is the one other starting status, and it is stored as given.
    ok.status = S::confirmed;
    const QString id = olvex_test::await(m_repo->createAppointment(ok), 60s);
    EXPECT_EQ(read(appointmentPath(id)).get("status"), Value("confirmed"));
}

// The week is half-open: a visit at weekStart is included, one at weekEnd is not, and one a
// microsecond before either edge follows the same rule.
TEST_F(AppointmentRepositoryTest, WatchesTheHalfOpenWeekInStartOrder)
{
    const DateTime weekStart = inZone("Asia/Amman", 2025, 3, 9);
    const DateTime weekEnd = inZone("Asia/Amman", 2025, 3, 16);
    // Empty and reversed ranges are refused when the watch is requested, before any stream exists.
    EXPECT_THROW((void)m_repo->watchAppointmentsForDateRange(weekStart, weekStart), ArgumentError);
    EXPECT_THROW((void)m_repo->watchAppointmentsForDateRange(weekEnd, weekStart), ArgumentError);

    putAppointment("wed", inZone("Asia/Amman", 2025, 3, 12, 10), "Asia/Amman");
    putAppointment("first", weekStart, "Asia/Amman");
    putAppointment("atEnd", weekEnd, "Asia/Amman");
    putAppointment("before", weekStart.subtract(std::chrono::microseconds(1)), "Asia/Amman");
    putAppointment("last", weekEnd.subtract(std::chrono::microseconds(1)), "Asia/Amman");
    // Documents without a Timestamp startAt, whether legacy ones or ones holding text, never enter
    // the range.
    put(appointmentPath("legacy"), {{"patientId", "p1"}, {"date", ts(inZone("Asia/Amman", 2025, 3, 12))}});
    put(appointmentPath("textStart"), {{"patientId", "p1"}, {"startAt", "2025-03-12T10:00:00Z"}});

    QList<QList<Appointment>> events;
    // The subscription stays alive in sub for the rest of the test, so later writes reach events.
    auto sub = m_repo->watchAppointmentsForDateRange(weekStart, weekEnd).listen([&](const QList<Appointment>& list) {
        events.append(list);
    });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(ids(events.last()), (QStringList{"first", "wed", "last"}));

    // Adding a visit in the range emits a new list with it in start order.
    putAppointment("mon", inZone("Asia/Amman", 2025, 3, 10, 8), "Asia/Amman");
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(ids(events.last()), (QStringList{"first", "mon", "wed", "last"}));
}

// A patient watch matches the id exactly and lists newest first; the collection watch returns
// every document, legacy ones included.
TEST_F(AppointmentRepositoryTest, WatchesOnePatientNewestFirstAndTheWholeCollection)
{
    // A blank patient id is refused when the watch is requested.
    EXPECT_THROW((void)m_repo->watchAppointmentsForPatient("  "), ArgumentError);
    try {
        (void)m_repo->watchAppointmentsForPatient("");
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("patientId is required"));
    }

    putAppointment("old", DateTime::utc(2024, 1, 1, 9), "Asia/Amman");
    putAppointment("new", DateTime::utc(2025, 1, 1, 9), "Asia/Amman");
    putAppointment("other", DateTime::utc(2025, 2, 1, 9), "Asia/Amman", {{"patientId", "p2"}});
    // A leading blank makes this a different patient, so " p1" is not listed under "p1".
    putAppointment("padded", DateTime::utc(2025, 3, 1, 9), "Asia/Amman", {{"patientId", " p1"}});
    put(appointmentPath("legacy"), {{"patientId", "p3"}, {"date", ts(DateTime::utc(2023, 1, 1))}});

    const auto patient = collect(m_repo->watchAppointmentsForPatient("p1"), 1);
    ASSERT_FALSE(patient.isEmpty());
    EXPECT_EQ(ids(patient.last()), (QStringList{"new", "old"}));

    const auto all = collect(m_repo->watchAllAppointments(), 1);
    ASSERT_FALSE(all.isEmpty());
    QStringList allIds = ids(all.last());
    // Sorted because this stream's order is not part of what is checked.
    allIds.sort();
    EXPECT_EQ(allIds, (QStringList{"legacy", "new", "old", "other", "padded"}));
}

TEST_F(AppointmentRepositoryTest, FollowUpTimingFunctions)
{
    // 23:30 UTC is 02:30 the next day in Amman (UTC+3), giving 2026-01-01; in Los Angeles 02:00
    // UTC is still 31 December; a year below 1000 is padded to four digits.
    EXPECT_EQ(appointmentLocalDate(DateTime::utc(2025, 12, 31, 23, 30), "Asia/Amman"), "2026-01-01");
    EXPECT_EQ(appointmentLocalDate(DateTime::utc(2025, 1, 1, 2), "America/Los_Angeles"), "2024-12-31");
    EXPECT_EQ(appointmentLocalDate(DateTime::utc(999, 5, 6, 12), "UTC"), "0999-05-06");
    EXPECT_THROW((void)appointmentLocalDate(DateTime::utc(2025, 1, 1), "Nowhere/City"), platform::TimeZoneNotFound);

    // The next calendar day, on the zone's wall clock, also across a change of
    // the clocks and at the end of a month.
    struct Case {
        DateTime start;
        const char* zone;
        const char* time;
        DateTime expected;
    };
    // Example from the second row: 23:30 on 29 March in Berlin (CET, UTC+1) leads to 00:30 on 30
    // March, still before the spring change, which is 23:30 UTC on 29 March.
    const Case cases[] = {
        {inZone("Asia/Amman", 2025, 3, 14, 9), "Asia/Amman", "16:00", inZone("Asia/Amman", 2025, 3, 15, 16)},
        {inZone("Europe/Berlin", 2025, 3, 29, 23, 30), "Europe/Berlin", "00:30", DateTime::utc(2025, 3, 29, 23, 30)},
        {inZone("Europe/Berlin", 2025, 3, 29, 10), "Europe/Berlin", "02:30", DateTime::utc(2025, 3, 30, 1, 30)},
        {inZone("Europe/Berlin", 2025, 2, 28, 10), "Europe/Berlin", "09:00", inZone("Europe/Berlin", 2025, 3, 1, 9)},
        {inZone("Europe/Berlin", 2024, 2, 28, 10), "Europe/Berlin", "09:00", inZone("Europe/Berlin", 2024, 2, 29, 9)},
        {DateTime::utc(2025, 12, 31, 23, 30), "Africa/Johannesburg", "16:00", DateTime::utc(2026, 1, 2, 14)},
        // 31 December on the clinic's clock: the follow-up is in the next year.
        {DateTime::utc(2025, 12, 31, 20), "Asia/Amman", "16:00", inZone("Asia/Amman", 2026, 1, 1, 16)},
        // The repeated hour of the autumn change: the earlier of the two.
        {inZone("Europe/Berlin", 2025, 10, 25, 10), "Europe/Berlin", "02:30", DateTime::utc(2025, 10, 26, 0, 30)},
        // Amman moved its clocks at midnight (00:00 -> 01:00 on 26 March 2021):
        // 00:30 does not exist that night and lands past the gap.
        {inZone("Asia/Amman", 2021, 3, 25, 10), "Asia/Amman", "00:30", DateTime::utc(2021, 3, 25, 22, 30)},
        {inZone("Asia/Amman", 2021, 3, 25, 10), "Asia/Amman", "16:00", DateTime::utc(2021, 3, 26, 13)},
    };
    // The result is checked as an instant, and then for the zone it carries.
    for (const auto& c : cases) {
        const DateTime at = calculateAppointmentFollowUpAt(c.start, c.zone, c.time);
        EXPECT_TRUE(at.isAtSameMomentAs(c.expected))
            << c.zone << " " << c.time << " " << at.toIso8601String().toStdString();
        EXPECT_EQ(at.zone(), TimeZone::named(c.zone));
    }
    // The function itself takes no padding or trailing newline, unlike the clinic setting " 08:15
    // " accepted by the repository above.
    EXPECT_THROW((void)calculateAppointmentFollowUpAt(DateTime::utc(2025, 1, 1), "Asia/Amman", " 16:00"),
                 ArgumentError);
    EXPECT_THROW((void)calculateAppointmentFollowUpAt(DateTime::utc(2025, 1, 1), "Asia/Amman", "16:00\n"),
                 ArgumentError);
    // Only ASCII digits make a time: Arabic-Indic ones are refused.
    EXPECT_THROW((void)calculateAppointmentFollowUpAt(DateTime::utc(2025, 1, 1), "Asia/Amman",
                                                      QStringLiteral("\u0661\u0666:\u0660\u0660")),
                 ArgumentError);
    // An unknown zone fails the lookup before any time is computed.
    EXPECT_THROW((void)calculateAppointmentFollowUpAt(DateTime::utc(2025, 1, 1), "Nowhere", "16:00"),
                 platform::TimeZoneNotFound);
}

// Without a store argument, the repository uses the default app's store; with no default app,
// construction fails.
TEST(AppointmentRepository, UsesTheDefaultAppsStoreWhenNoneIsGiven)
{
    // Clears any default app left by other tests, so the next checks see none.
    platform::CloudApp::resetForTesting();
    // The ids are checked first; without a default app there is no store.
    EXPECT_THROW(AppointmentRepository("  ", kActor), ArgumentError);
    EXPECT_THROW(AppointmentRepository(kClinic, kActor), std::logic_error);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The old value is kept so it can be put back at the end of the test.
    const QByteArray previous = qgetenv("OLVEX_STORE_DIR");
    // Set before the app is initialised, so the default app sees the temporary directory.
    qputenv("OLVEX_STORE_DIR", dir.path().toUtf8());
    platform::CloudOptions options;
    options.projectId = QStringLiteral("records-test");
    platform::CloudApp::initializeApp(options);
    // Access is granted on the default app's own store, the one the repository built below will
    // use.
    olvex_test::grantClinicAccess(platform::CloudApp::defaultApp().firestore(), kClinic, kActor);

    const AppointmentRepository repo(kClinic, kActor);
    Appointment a;
    a.patientId = "p1";
    a.startAt = DateTime::utc(2025, 3, 14, 6);
    a.endAt = DateTime::utc(2025, 3, 14, 7);
    a.timezone = "Asia/Amman";
    const QString id = olvex_test::await(repo.createAppointment(a), 60s);
    const Firestore store = platform::CloudApp::defaultApp().firestore();
    const DocumentSnapshot stored =
        olvex_test::await(store.doc(FirestorePaths::appointments(kClinic) + "/" + id).get(), 60s);
    // The document reached the default store and is stamped with this actor.
    EXPECT_EQ(stored.get("createdBy"), Value(kActor));

    // Removes the default app and puts the environment back for later tests.
    platform::CloudApp::resetForTesting();
    qputenv("OLVEX_STORE_DIR", previous);
}
