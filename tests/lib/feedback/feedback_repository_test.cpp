/*
 * Tests three repositories against a temporary store where members u1 and u2 have access to clinic
 * c1. The feedback repository streams whole collections and one conversation's messages in a fixed
 * order. The resolution repository marks a feedback resolved only when the stored version is not
 * newer than the one shown. The notification-read repository writes per-member read markers in
 * batches and never moves a marker back to an older version. Each test seeds documents, builds a
 * repository on the same store, then runs the Qt event loop until a stream's latest value or an
 * awaited task shows the result. The last test builds the repositories without a store, so they
 * fall back to the default cloud app's store.
 */
#include "core/errors.h"
#include "lib/patients/test_store.h"
#include "repositories/feedback_repository.h"
#include "repositories/feedback_resolution_repository.h"
#include "repositories/notification_read_repository.h"
#include "repositories/patient_repository.h"
#include "platform/cloud/cloud_app.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using olvex_test::failureOf;
using olvex_test::processEventsUntil;
using platform::DateTime;
using platform::Timestamp;
using platform::Value;
using platform::ValueMap;

namespace {

// Collection prefix for clinic c1's feedback; tests append a document id such as f1.
const QString kFeedbackPath = QStringLiteral("clinics/c1/feedback/");
// The StateError message expected when the stored feedback is newer than the version that was
// shown.
const QString kArrived = QStringLiteral("New feedback arrived. Review it before resolving this case.");

// Keeps the latest event of a stream.
template <class T>
class Latest {
public:
    // The listener captures this, so the object must stay at one address while subscribed.
    // m_subscription is declared last, so it is destroyed before the fields the listener writes.
    explicit Latest(const platform::Stream<T>& stream)
        : m_subscription(stream.listen([this](const T& value) {
              // Each event replaces the kept value and bumps the count, so events() also counts a
              // repeat of an equal value.
              m_value = value;
              ++m_events;
          }))
    {
    }
    // False until the first event arrives; value() dereferences the optional, so call it only
    // after has() is true.
    [[nodiscard]] bool has() const { return m_value.has_value(); }
    [[nodiscard]] const T& value() const { return *m_value; }
    [[nodiscard]] int events() const { return m_events; }

private:
    std::optional<T> m_value;
    int m_events = 0;
    platform::Subscription m_subscription;
};

class FeedbackRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both members get access to c1, so the resolution tests can act as either one.
        for (const QString& uid : {QStringLiteral("u1"), QStringLiteral("u2")})
            olvex_test::grantClinicAccess(store.firestore(), QStringLiteral("c1"), uid);
    }

    // A fresh temporary store per test, so documents written by one test do not leak into the
    // next.
    olvex_test::TemporaryStore store;
};

TEST_F(FeedbackRepositoryTest, ConstructorRefusesBlankClinic)
{
    // A null id and an id of only spaces must give the same message, so a blank id counts as
    // missing.
    for (const QString& id : {QString(), QStringLiteral("  ")}) {
        EXPECT_EQ(failureOf<ArgumentError>([&] { FeedbackRepository(id, QStringLiteral("u1"), store.firestore()); }),
                  QStringLiteral("clinicId is required"));
    }
}

// A slash would split the id across path segments; it is refused with the same message as a blank
// id.
TEST_F(FeedbackRepositoryTest, ConstructorRefusesAClinicIdHoldingASlash)
{
    EXPECT_EQ(failureOf<ArgumentError>(
                  [&] { FeedbackRepository(QStringLiteral("c1/x"), QStringLiteral("u1"), store.firestore()); }),
              QStringLiteral("clinicId is required"));
}

// The c2 document must not show up. The f2 written after the first events must reach the same
// feedback stream, so the streams stay live rather than reading once.
TEST_F(FeedbackRepositoryTest, StreamsTheWholeCollections)
{
    store.set(kFeedbackPath + QStringLiteral("f1"), {{QStringLiteral("sentiment"), QStringLiteral("negative")}});
    store.set(QStringLiteral("clinics/c1/conversations/k1"), {{QStringLiteral("channel"), QStringLiteral("whatsapp")}});
    store.set(QStringLiteral("clinics/c1/patients/p1"), {{QStringLiteral("active"), false}});
    store.set(QStringLiteral("clinics/c2/feedback/other"), {});

    const FeedbackRepository repo(QStringLiteral("c1"), QStringLiteral("u1"), store.firestore());
    // The streams are read through the FeedbackDataSource interface, which checks that the
    // repository exposes them there.
    const FeedbackDataSource& source = repo;
    Latest feedback(source.watchFeedback());
    Latest conversations(source.watchConversations());
    Latest patients(source.watchPatients());
    // The three streams fire independently, so the loop waits until each has a first value before
    // checking any of them.
    ASSERT_TRUE(processEventsUntil([&] { return feedback.has() && conversations.has() && patients.has(); }));

    ASSERT_EQ(feedback.value().size(), 1);
    EXPECT_EQ(feedback.value().at(0).id, QStringLiteral("f1"));
    EXPECT_EQ(feedback.value().at(0).sentiment, FeedbackSentiment::negative);
    ASSERT_EQ(conversations.value().size(), 1);
    EXPECT_EQ(conversations.value().at(0).channel, QStringLiteral("whatsapp"));
    ASSERT_EQ(patients.value().size(), 1);
    EXPECT_FALSE(patients.value().at(0).active);

    // f2 has no sentiment, yet the stream must still deliver it, which brings the list to two
    // entries.
    store.set(kFeedbackPath + QStringLiteral("f2"), {{QStringLiteral("requiresStaffAttention"), true}});
    ASSERT_TRUE(processEventsUntil([&] { return feedback.value().size() == 2; }));
}

// The six messages cover each ordering rule. A missing createdAt (z) and a non-timestamp text (y)
// both count as untimed; they come first and sort by id. The text instant on "early" is parsed, at
// 100 seconds after the epoch. The equal 200-second timestamps fall back to id order.
TEST_F(FeedbackRepositoryTest, MessagesComeOldestFirstWithUntimedFirstAndTiesById)
{
    const QString path = QStringLiteral("clinics/c1/conversations/k1/messages/");
    store.set(path + QStringLiteral("late"), {{QStringLiteral("createdAt"), Timestamp{300, 0}}});
    store.set(path + QStringLiteral("b-tie"), {{QStringLiteral("createdAt"), Timestamp{200, 0}}});
    store.set(path + QStringLiteral("a-tie"), {{QStringLiteral("createdAt"), Timestamp{200, 0}}});
    store.set(path + QStringLiteral("z-untimed"), {{QStringLiteral("text"), QStringLiteral("hello")}});
    store.set(path + QStringLiteral("y-untimed"), {{QStringLiteral("createdAt"), QStringLiteral("garbage")}});
    store.set(path + QStringLiteral("early"), {{QStringLiteral("createdAt"), QStringLiteral("1970-01-01T00:01:40Z")}});

    const FeedbackRepository repo(QStringLiteral("c1"), QStringLiteral("u1"), store.firestore());
    // The id is passed with spaces around it, so watchMessages must trim it before building the
    // messages path.
    Latest messages(repo.watchMessages(QStringLiteral("  k1 ")));
    ASSERT_TRUE(processEventsUntil([&] { return messages.has(); }));
    QStringList ids;
    for (const ConversationMessage& m : messages.value())
        ids.append(m.id);
    EXPECT_EQ(ids, (QStringList{"y-untimed", "z-untimed", "early", "a-tie", "b-tie", "late"}));
}

TEST_F(FeedbackRepositoryTest, WatchMessagesRefusesBadIdsAtTheCall)
{
    const FeedbackRepository repo(QStringLiteral("c1"), QStringLiteral("u1"), store.firestore());
    // Empty, spaces only, a multi-segment path and a lone slash each fail.
    for (const QString& id :
         {QString(), QStringLiteral("   "), QStringLiteral("k1/messages/m1"), QStringLiteral("/")}) {
        // The stream is discarded, so the ArgumentError must come from the call itself and not
        // from a later event.
        EXPECT_EQ(failureOf<ArgumentError>([&] { (void)repo.watchMessages(id); }),
                  QStringLiteral("A valid conversationId is required"))
            << id.toStdString();
    }
}

class FeedbackResolutionTest : public FeedbackRepositoryTest {
protected:
    // Stores feedback f1 and returns the record as a page would show it.
    Feedback storeFeedback(const ValueMap& data) const
    {
        // Writes the map and parses the same map, so the returned record matches exactly what is
        // stored at that moment.
        store.set(kFeedbackPath + QStringLiteral("f1"), data);
        return Feedback::fromFirestore(QStringLiteral("f1"), data);
    }
    [[nodiscard]] Value stored(const char* key) const
    {
        // Reads one field of f1 directly from the store; a field that was never written compares
        // as null in the tests below.
        return store.field(kFeedbackPath + QStringLiteral("f1"), QString::fromLatin1(key));
    }
    [[nodiscard]] FeedbackResolutionRepository resolver(const QString& uid = QStringLiteral("u1")) const
    {
        // A new resolver per call lets one test act as different members.
        return FeedbackResolutionRepository(QStringLiteral("c1"), uid, store.firestore());
    }
};

// Resolving sets status, resolver and a resolvedAt timestamp, and keeps updatedAt exactly as
// shown, down to nanoseconds.
TEST_F(FeedbackResolutionTest, ResolvesTheVersionThatWasShown)
{
    const Feedback shown = storeFeedback({{QStringLiteral("escalationStatus"), QStringLiteral("open")},
                                          {QStringLiteral("createdAt"), Timestamp{1000, 0}},
                                          {QStringLiteral("updatedAt"), Timestamp{2000, 123456789}}});
    olvex_test::await(resolver().resolve(shown));
    EXPECT_EQ(stored("escalationStatus"), Value(QStringLiteral("resolved")));
    EXPECT_EQ(stored("resolvedBy"), Value(QStringLiteral("u1")));
    EXPECT_TRUE(stored("resolvedAt").isTimestamp());
    // updatedAt is unchanged, so resolving does not bump the version that later resolves compare
    // against.
    EXPECT_EQ(stored("updatedAt"), Value(Timestamp{2000, 123456789}));
}

TEST_F(FeedbackResolutionTest, RefusesFeedbackThatChangedSinceItWasShown)
{
    // Each case pairs the version a page showed with the version now stored.
    struct Case {
        const char* what;
        ValueMap shownData;
        ValueMap storedData;
        bool refused;
    };
    // The compared version is updatedAt, else createdAt, at microsecond precision. For example,
    // 2000 s + 1000 ns is 1 µs later and is refused, while 5000 ns and 5999 ns both truncate to
    // 2000000005 µs and pass. A null updatedAt falls back to the stored createdAt (2009 s > 2000
    // s). Text in updatedAt is not a timestamp, and an empty shown record has no version, so both
    // are allowed.
    const Case cases[] = {
        {"updated a second later",
         {{QStringLiteral("updatedAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("updatedAt"), Timestamp{2001, 0}}},
         true},
        {"updated a microsecond later",
         {{QStringLiteral("updatedAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("updatedAt"), Timestamp{2000, 1000}}},
         true},
        {"shown by createdAt, now updated",
         {{QStringLiteral("createdAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("createdAt"), Timestamp{2000, 0}}, {QStringLiteral("updatedAt"), Timestamp{2005, 0}}},
         true},
        {"stored createdAt stands in for a null updatedAt",
         {{QStringLiteral("createdAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("createdAt"), Timestamp{2009, 0}}, {QStringLiteral("updatedAt"), Value()}},
         true},
        {"stored version older",
         {{QStringLiteral("updatedAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("updatedAt"), Timestamp{1999, 0}}},
         false},
        {"below a microsecond",
         {{QStringLiteral("updatedAt"), Timestamp{2000, 5000}}},
         {{QStringLiteral("updatedAt"), Timestamp{2000, 5999}}},
         false},
        {"stored version is text",
         {{QStringLiteral("updatedAt"), Timestamp{2000, 0}}},
         {{QStringLiteral("updatedAt"), QStringLiteral("2099-01-01T00:00:00Z")}},
         false},
        {"no version shown", {}, {{QStringLiteral("updatedAt"), Timestamp{2001, 0}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is parsed from shownData while the store holds storedData, which models a
        // change made after the page was loaded.
        const Feedback shown = Feedback::fromFirestore(QStringLiteral("f1"), c.shownData);
        store.set(kFeedbackPath + QStringLiteral("f1"), c.storedData);
        // failureOf gives the StateError message or nothing, so one call covers both the refused
        // and the accepted outcome.
        const auto failure = failureOf<StateError>([&] { olvex_test::await(resolver().resolve(shown)); });
        if (c.refused) {
            EXPECT_EQ(failure, kArrived);
            // A refusal must write nothing: neither the status nor the resolver is set.
            EXPECT_TRUE(stored("escalationStatus").isNull());
            EXPECT_TRUE(stored("resolvedBy").isNull());
        } else {
            EXPECT_FALSE(failure);
            EXPECT_EQ(stored("escalationStatus"), Value(QStringLiteral("resolved")));
        }
    }
}

// A second resolve by u2 of an already resolved case raises no error, but resolvedBy and
// resolvedAt keep u1's values.
TEST_F(FeedbackResolutionTest, AnAlreadyResolvedCaseKeepsItsFirstResolver)
{
    const Feedback shown = storeFeedback({{QStringLiteral("escalationStatus"), QStringLiteral("open")},
                                          {QStringLiteral("updatedAt"), Timestamp{2000, 0}}});
    olvex_test::await(resolver(QStringLiteral("u1")).resolve(shown));
    const Value firstResolvedAt = stored("resolvedAt");
    olvex_test::await(resolver(QStringLiteral("u2")).resolve(shown));
    EXPECT_EQ(stored("resolvedBy"), Value(QStringLiteral("u1")));
    EXPECT_EQ(stored("resolvedAt"), firstResolvedAt);
}

// Both tasks start before either is awaited, so their writes race.
TEST_F(FeedbackResolutionTest, TwoMembersResolvingAtOnceGiveOneResolution)
{
    const Feedback shown = storeFeedback({{QStringLiteral("escalationStatus"), QStringLiteral("open")},
                                          {QStringLiteral("requiresStaffAttention"), true},
                                          {QStringLiteral("updatedAt"), Timestamp{2000, 0}}});
    Latest<platform::DocumentSnapshot> document(
        store.firestore().doc(kFeedbackPath + QStringLiteral("f1")).snapshots());
    ASSERT_TRUE(processEventsUntil([&] { return document.has(); }));

    const FeedbackResolutionRepository first = resolver(QStringLiteral("u1"));
    const FeedbackResolutionRepository second = resolver(QStringLiteral("u2"));
    QCoro::Task<void> a = first.resolve(shown);
    QCoro::Task<void> b = second.resolve(shown);
    olvex_test::await(std::move(a));
    olvex_test::await(std::move(b));

    // The listener must see the initial snapshot plus exactly one change, so the losing resolve
    // writes nothing.
    ASSERT_TRUE(processEventsUntil([&] { return document.events() >= 2; }));
    // Another 100 ms of event processing gives a duplicate write time to show up as a third event.
    olvex_test::processEventsFor(100);
    EXPECT_EQ(document.events(), 2); // the first state, then the one resolution
    const Value by = stored("resolvedBy");
    // Either member may win the race; only the single resolution is fixed.
    EXPECT_TRUE(by == Value(QStringLiteral("u1")) || by == Value(QStringLiteral("u2")));
    EXPECT_EQ(stored("escalationStatus"), Value(QStringLiteral("resolved")));
}

// Every blank or slashed clinic id, uid or feedback id fails with one ArgumentError message. The
// constructor here does not throw, so the check happens when resolve runs.
TEST_F(FeedbackResolutionTest, RefusesBadIdsAndMissingFeedback)
{
    const Feedback valid = Feedback::fromFirestore(QStringLiteral("f1"), {});
    Feedback slash = valid;
    slash.id = QStringLiteral("f1/x/y");
    Feedback blank = valid;
    blank.id = QStringLiteral("  ");
    const std::tuple<QString, QString, Feedback> cases[] = {
        {QString(), QStringLiteral("u1"), valid},
        {QStringLiteral("c1/x"), QStringLiteral("u1"), valid},
        {QStringLiteral("c1"), QStringLiteral(" "), valid},
        {QStringLiteral("c1"), QStringLiteral("u/1"), valid},
        {QStringLiteral("c1"), QStringLiteral("u1"), slash},
        {QStringLiteral("c1"), QStringLiteral("u1"), blank},
    };
    for (const auto& [clinicId, uid, feedback] : cases) {
        const FeedbackResolutionRepository repo(clinicId, uid, store.firestore());
        EXPECT_EQ(failureOf<ArgumentError>([&] { olvex_test::await(repo.resolve(feedback)); }),
                  QStringLiteral("A valid clinic, employee and feedback are required"));
    }
    // A valid request for an absent feedback fails with StateError and must not create the
    // document as a side effect.
    EXPECT_EQ(failureOf<StateError>([&] { olvex_test::await(resolver().resolve(valid)); }),
              QStringLiteral("Feedback no longer exists"));
    EXPECT_FALSE(store.read(kFeedbackPath + QStringLiteral("f1")));
}

class NotificationReadTest : public FeedbackRepositoryTest {
protected:
    [[nodiscard]] NotificationReadRepository reads() const
    {
        return NotificationReadRepository(QStringLiteral("c1"), QStringLiteral("u1"), store.firestore());
    }
    // Path of u1's read markers in clinic c1; each marker document is named by its feedback id.
    static inline const QString markers = QStringLiteral("clinics/c1/members/u1/notificationReads");
};

// Empty or slashed clinic ids and uids are refused, but a uid of only spaces is accepted here,
// unlike in FeedbackRepository.
TEST_F(NotificationReadTest, ConstructorRefusesEmptyOrSlashedIds)
{
    const std::pair<QString, QString> refused[] = {{QString(), QStringLiteral("u1")},
                                                   {QStringLiteral("c1"), QString()},
                                                   {QStringLiteral("c1/x"), QStringLiteral("u1")},
                                                   {QStringLiteral("c1"), QStringLiteral("u1/notificationReads/x")}};
    for (const auto& [clinicId, uid] : refused) {
        EXPECT_EQ(failureOf<ArgumentError>([&] { NotificationReadRepository(clinicId, uid, store.firestore()); }),
                  QStringLiteral("Clinic and signed-in employee are required"));
    }
    EXPECT_NO_THROW(NotificationReadRepository(QStringLiteral("c1"), QStringLiteral("   "), store.firestore()));
}

TEST_F(NotificationReadTest, VersionIsUpdatedElseCreatedElseEpochInUtc)
{
    const DateTime created = DateTime::local(2025, 3, 14, 8, 30);
    const DateTime updated = DateTime::local(2025, 3, 15, 9, 0, 0, 0, 7);
    // The version is updatedAt when present, else createdAt, else the epoch. Each is returned in
    // UTC, so local inputs compare by instant.
    EXPECT_EQ(notificationVersion(Feedback{.createdAt = created, .updatedAt = updated}), updated.toUtc());
    EXPECT_EQ(notificationVersion(Feedback{.createdAt = created}), created.toUtc());
    EXPECT_EQ(notificationVersion(Feedback{}), DateTime::utc(1970));
    EXPECT_TRUE(notificationVersion(Feedback{.createdAt = created}).isUtc());
}

TEST_F(NotificationReadTest, MarkingMoreThanOneBatchWritesEveryMarker)
{
    // 1001 markers: more than the store takes in one batch, so only a split
    // into batches of at most 400 writes them all.
    QList<Feedback> items;
    // Ids are zero-padded to four digits (f0000 to f1000). Even items get a distinct updatedAt;
    // odd items have no dates, so their version falls back to the epoch, 0 µs.
    for (int i = 0; i < 1001; ++i) {
        Feedback item{.id = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))};
        if (i % 2 == 0)
            item.updatedAt = DateTime::fromMicrosecondsSinceEpoch(1700000000000000LL + i);
        items.append(item);
    }
    QList<qsizetype> seen;
    // Records the size of every snapshot of the marker collection, to show how the batches become
    // visible.
    const platform::Subscription watching = store.firestore().collection(markers).snapshots().listen(
        [&seen](const platform::QuerySnapshot& snapshot) { seen.append(snapshot.size()); });
    // Waits for the initial empty snapshot, so the first recorded size is 0 before any write
    // starts.
    ASSERT_TRUE(processEventsUntil([&] { return !seen.isEmpty(); }));
    olvex_test::await(reads().markRead(items));

    const platform::QuerySnapshot all = olvex_test::await(store.firestore().collection(markers).get());
    ASSERT_EQ(all.size(), 1001);
    for (const platform::DocumentSnapshot& doc : all.docs()) {
        // mid(1) drops the leading f and toInt reads the padded index back, for example f0042
        // gives 42.
        const int i = doc.id().mid(1).toInt();
        const Timestamp expected = Timestamp::fromMicrosecondsSinceEpoch(i % 2 == 0 ? 1700000000000000LL + i : 0);
        EXPECT_EQ(doc.get(QStringLiteral("feedbackUpdatedAt")), Value(expected)) << doc.id().toStdString();
        EXPECT_TRUE(doc.get(QStringLiteral("readAt")).isTimestamp());
    }

    // Every snapshot shows whole batches of 400 markers, one after the other.
    ASSERT_TRUE(processEventsUntil([&] { return seen.last() == 1001; }));
    // Any size other than 0, 400, 800 or 1001 would mean a batch became visible only in part.
    for (const qsizetype size : seen)
        EXPECT_TRUE(size == 0 || size == 400 || size == 800 || size == 1001) << size;

    // Marking an empty list succeeds and changes no marker.
    olvex_test::await(reads().markRead({}));
    EXPECT_EQ(olvex_test::await(store.firestore().collection(markers).get()).size(), 1001);
}

TEST_F(NotificationReadTest, AFailedBatchKeepsTheBatchesBefore)
{
    QList<Feedback> items;
    // 401 items fill one batch of 400 and start a second batch of one.
    for (int i = 0; i < 401; ++i)
        items.append(Feedback{.id = QStringLiteral("f%1").arg(i)});
    // The empty id makes only the second batch fail; the 400 markers of the first batch must stay
    // written.
    items[400].id = QString(); // no document can be named by it
    EXPECT_ANY_THROW(olvex_test::await(reads().markRead(items)));
    EXPECT_EQ(olvex_test::await(store.firestore().collection(markers).get()).size(), 400);
}

TEST_F(NotificationReadTest, AMarkerNeverGoesBackToAnOlderVersion)
{
    // Read at another computer from the feedback's newer version.
    const Timestamp newer = Timestamp::fromMicrosecondsSinceEpoch(1700000002000000LL);
    // f1's existing marker holds a version newer than the one marked below.
    store.set(markers + QStringLiteral("/f1"), {{QStringLiteral("feedbackUpdatedAt"), newer}});
    const DateTime older = DateTime::fromMicrosecondsSinceEpoch(1700000001000000LL);
    olvex_test::await(reads().markRead({Feedback{.id = QStringLiteral("f1"), .updatedAt = older},
                                        Feedback{.id = QStringLiteral("f2"), .updatedAt = older}}));
    // Marking f1 with an older version leaves its marker untouched, so no readAt is added either.
    // f2 has no marker, so it takes the older version.
    EXPECT_EQ(store.field(markers + QStringLiteral("/f1"), QStringLiteral("feedbackUpdatedAt")), Value(newer));
    EXPECT_FALSE(store.read(markers + QStringLiteral("/f1"))->contains(QStringLiteral("readAt")));
    // The expected marker is the feedback's DateTime carried over through microseconds since the
    // epoch.
    EXPECT_EQ(store.field(markers + QStringLiteral("/f2"), QStringLiteral("feedbackUpdatedAt")),
              Value(Timestamp::fromMicrosecondsSinceEpoch(older.microsecondsSinceEpoch())));

    // A newer version moves it on.
    const DateTime newest = DateTime::fromMicrosecondsSinceEpoch(1700000003000000LL);
    olvex_test::await(reads().markRead({Feedback{.id = QStringLiteral("f1"), .updatedAt = newest}}));
    EXPECT_EQ(store.field(markers + QStringLiteral("/f1"), QStringLiteral("feedbackUpdatedAt")),
              Value(Timestamp::fromMicrosecondsSinceEpoch(newest.microsecondsSinceEpoch())));
}

TEST_F(NotificationReadTest, WatchReadsKeepsTimestampMarkersOnly)
{
    // Only f1 holds a Timestamp feedbackUpdatedAt. f2 lacks the field and f3 holds text, so both
    // are left out of the watched map.
    store.set(markers + QStringLiteral("/f1"),
              {{QStringLiteral("feedbackUpdatedAt"), Timestamp{1700000000, 123456789}}});
    store.set(markers + QStringLiteral("/f2"), {{QStringLiteral("readAt"), Timestamp{1, 0}}});
    store.set(markers + QStringLiteral("/f3"), {{QStringLiteral("feedbackUpdatedAt"), QStringLiteral("2025-01-01")}});

    Latest watched(reads().watchReads());
    ASSERT_TRUE(processEventsUntil([&] { return watched.has(); }));
    ASSERT_EQ(watched.value().size(), 1);
    const DateTime version = watched.value().value(QStringLiteral("f1"));
    EXPECT_TRUE(version.isUtc());
    // The stored 123456789 ns is truncated to 123456 µs, so the version read back keeps
    // microseconds only.
    EXPECT_EQ(version.microsecondsSinceEpoch(), 1700000000123456LL);

    // f2 has only createdAt, so that becomes its version. Its existing marker has no version, so
    // it is replaced and now passes the Timestamp filter.
    olvex_test::await(reads().markRead({Feedback{.id = QStringLiteral("f2"), .createdAt = DateTime::utc(2025, 1, 2)}}));
    ASSERT_TRUE(processEventsUntil([&] { return watched.value().size() == 2; }));
    EXPECT_EQ(watched.value().value(QStringLiteral("f2")), DateTime::utc(2025, 1, 2));
}

} // namespace

namespace {

// Built without a store, the repositories work on the default cloud app's.
TEST(DefaultStoreTest, RepositoriesUseTheDefaultAppsStore)
{
    // OLVEX_STORE_DIR points the store at a temporary directory, and resetting the default app
    // lets this test initialise its own.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("OLVEX_STORE_DIR", dir.path().toUtf8());
    platform::CloudApp::resetForTesting();
    platform::CloudOptions options;
    options.projectId = QStringLiteral("patients-default-store");
    const platform::CloudApp app = platform::CloudApp::initializeApp(options);
    const platform::Firestore firestore = app.firestore();

    // Writes go through the default app's store, and the repositories below must read them back
    // from there.
    olvex_test::await(firestore.doc(QStringLiteral("clinics/c1/feedback/f1"))
                          .set({{QStringLiteral("updatedAt"), Timestamp{2000, 0}}}));
    olvex_test::await(
        firestore.doc(QStringLiteral("clinics/c1/patients/p1")).set({{QStringLiteral("firstName"), "Sara"}}));

    olvex_test::grantClinicAccess(firestore, QStringLiteral("c1"), QStringLiteral("u1"));
    // No store argument, so the repository has to reach the default app's store to see the
    // feedback seeded above.
    const FeedbackRepository feedback(QStringLiteral("c1"), QStringLiteral("u1"));
    Latest items(feedback.watchFeedback());
    ASSERT_TRUE(processEventsUntil([&] { return items.has(); }));
    ASSERT_EQ(items.value().size(), 1);

    olvex_test::await(
        FeedbackResolutionRepository(QStringLiteral("c1"), QStringLiteral("u1")).resolve(items.value().at(0)));
    olvex_test::await(NotificationReadRepository(QStringLiteral("c1"), QStringLiteral("u1")).markRead(items.value()));
    const std::optional<Patient> patient = olvex_test::await(
        PatientRepository(QStringLiteral("c1"), QStringLiteral("u1")).getPatient(QStringLiteral("p1")));

    EXPECT_EQ(olvex_test::await(firestore.doc(QStringLiteral("clinics/c1/feedback/f1")).get())
                  .get(QStringLiteral("resolvedBy")),
              Value(QStringLiteral("u1")));
    EXPECT_TRUE(
        olvex_test::await(firestore.doc(QStringLiteral("clinics/c1/members/u1/notificationReads/f1")).get()).exists());
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->firstName, QStringLiteral("Sara"));

    // Ids are checked before the default app is looked up.
    platform::CloudApp::resetForTesting();
    // The default app was just reset, so getting ArgumentError rather than another failure shows
    // the id check runs first.
    EXPECT_THROW(FeedbackRepository(QStringLiteral(" "), QStringLiteral("u1")), ArgumentError);
    EXPECT_THROW(FeedbackRepository(QStringLiteral("c1"), QStringLiteral(" ")), ArgumentError);
    EXPECT_THROW(NotificationReadRepository(QString(), QStringLiteral("u1")), ArgumentError);
    EXPECT_THROW(PatientRepository(QStringLiteral("c1"), QString()), ArgumentError);
    // Clears the variable so later tests in the same process do not pick up this directory.
    qunsetenv("OLVEX_STORE_DIR");
}

} // namespace
