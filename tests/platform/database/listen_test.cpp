/*
 * Tests document and query listeners over the store: each stream gives its current state first,
 * then one event for each change to its result, and none for writes that leave it as it was.
 * ListenTest writes through put, and through a helper process in setNameInAnotherProcess, then
 * waits on a Recorder's events and uses a quiet wait of kQuietMs to show that no further event
 * came. Several tests change the database file with raw SQL behind the store's back. They check
 * that listeners follow the changed documents only, and that they reload their result when the
 * change log was emptied or has a gap.
 */
#include "store_test_support.h"

#include <QProcess>
#include <QThread>

using namespace store_test;

namespace {

const QString kPatients = QStringLiteral("clinics/c1/patients");

// Long enough for a change to have arrived, were one coming.
constexpr int kQuietMs = 150;

} // namespace

class ListenTest : public StoreTest {
protected:
    CollectionReference patients() { return db().collection(kPatients); }
    void put(const QString& id, ValueMap data) { await(patients().doc(id).set(data)); }

    // Another process sets p1's name; both listeners (p1 first in the query)
    // hear of it.
    void setNameInAnotherProcess(Recorder<QuerySnapshot>& query, Recorder<DocumentSnapshot>& doc, const char* value)
    {
        // The helper runs its set command on this test's store file; a nonzero exit fails the test
        // and prints the helper's error output.
        QProcess helper;
        helper.start(QStringLiteral(OLVEX_STORE_HELPER), {QStringLiteral("set"), storePath(), kPatients + "/p1",
                                                          QStringLiteral("name"), QString::fromLatin1(value)});
        ASSERT_TRUE(helper.waitForFinished(30000));
        ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        // Both listeners must see the new name: the document stream directly, and the query
        // through its first document, which is p1.
        ASSERT_TRUE(olvex_test::processEventsUntil([&] {
            return doc.events.last().get("name").toString() == QLatin1String(value);
        })) << value;
        ASSERT_TRUE(olvex_test::processEventsUntil([&] {
            return query.events.last().docs().at(0).get("name").toString() == QLatin1String(value);
        })) << value;
    }
};

TEST_F(ListenTest, DocumentStreamGivesTheCurrentStateThenEachChange)
{
    const DocumentReference ref = patients().doc("p1");
    Recorder<DocumentSnapshot> rec(ref.snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    // A listener on an absent document still gets a first event, one that does not exist but keeps
    // the id.
    EXPECT_FALSE(rec.events.at(0).exists());
    EXPECT_EQ(rec.events.at(0).id(), QStringLiteral("p1"));

    put("p1", {{"name", Value("Lina")}});
    ASSERT_TRUE(rec.waitForCount(2));
    EXPECT_EQ(rec.events.at(1).get("name").toString(), QStringLiteral("Lina"));

    // Writes to another document and to a path outside the collection must not reach this
    // listener, so after the quiet wait the count is still two.
    put("p2", {{"name", Value("Omar")}}); // another document
    await(db().doc("clinics/c2").set({{"name", Value("x")}}));
    olvex_test::processEventsFor(kQuietMs);
    EXPECT_EQ(rec.events.size(), 2);

    // update merges into the stored fields, so the third event holds the earlier name together
    // with the new phone.
    await(ref.update({{"phone", Value("+962")}}));
    ASSERT_TRUE(rec.waitForCount(3));
    EXPECT_EQ(*rec.events.at(2).data(), (ValueMap{{"name", Value("Lina")}, {"phone", Value("+962")}}));

    await(ref.remove());
    ASSERT_TRUE(rec.waitForCount(4));
    EXPECT_FALSE(rec.events.at(3).exists());
    // The quiet wait after the deletion checks that a removal gives exactly one event and nothing
    // follows it.
    olvex_test::processEventsFor(kQuietMs);
    EXPECT_EQ(rec.events.size(), 4);
    EXPECT_TRUE(rec.errors.isEmpty());
}

TEST_F(ListenTest, QueryStreamFollowsItsResultInOrder)
{
    put("p1", {{"clinic", Value("c1")}, {"rank", Value(2)}});
    put("p2", {{"clinic", Value("c1")}, {"rank", Value(1)}});
    put("p3", {{"clinic", Value("other")}, {"rank", Value(0)}});
    Recorder<QuerySnapshot> rec(patients().where("clinic", "c1").orderBy("rank").snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    // The rank orders p2 (rank 1) before p1 (rank 2); p3 is left out because of its clinic.
    EXPECT_EQ(ids(rec.events.at(0)), (QStringList{"p2", "p1"}));

    // A second listener records which thread calls it back, and the end of the test expects that
    // thread to be the test's own.
    QThread* deliveredOn = nullptr;
    Subscription probe =
        patients().snapshots().listen([&](const QuerySnapshot&) { deliveredOn = QThread::currentThread(); });

    // Each step writes once and names the result it expects, or none when the write must not raise
    // an event at all.
    struct Step {
        const char* name;
        std::function<void()> write;
        std::optional<QStringList> expected; // none: no event
    };
    const std::vector<Step> steps = {
        {"a new match",
         [&] {
             put("p4", {{"clinic", Value("c1")}, {"rank", Value(3)}});
         },
         QStringList{"p2", "p1", "p4"}},
        {"a non-match in the collection",
         [&] {
             put("p5", {{"clinic", Value("other")}, {"rank", Value(1)}});
         },
         std::nullopt},
        {"an unrelated collection",
         [&] {
             await(db().doc("clinics/c1/appointments/a1").set({{"clinic", Value("c1")}}));
         },
         std::nullopt},
        {"a subcollection",
         [&] {
             await(db().doc(kPatients + "/p1/notes/n1").set({{"clinic", Value("c1")}}));
         },
         std::nullopt},
        {"a reorder",
         [&] {
             await(patients().doc("p4").update({{"rank", Value(0.5)}}));
         },
         QStringList{"p4", "p2", "p1"}},
        {"a change of fields in place",
         [&] {
             await(patients().doc("p1").update({{"name", Value("Lina")}}));
         },
         QStringList{"p4", "p2", "p1"}},
        {"an unchanged rewrite",
         [&] {
             await(patients().doc("p1").update({{"name", Value("Lina")}}));
         },
         std::nullopt},
        {"leaving the result",
         [&] {
             await(patients().doc("p2").update({{"clinic", Value("other")}}));
         },
         QStringList{"p4", "p1"}},
        {"losing the ordered field",
         [&] {
             // A document that no longer has rank drops out of a query ordered by it.
             await(patients().doc("p4").update({{"rank", Value::deleteField()}}));
         },
         QStringList{"p1"}},
        {"a deletion", [&] { await(patients().doc("p1").remove()); }, QStringList{}},
    };
    // For each step the event count must grow by exactly one or by zero: the quiet wait runs even
    // after an expected event, so a duplicate would be counted.
    for (const Step& step : steps) {
        const qsizetype before = rec.events.size();
        step.write();
        if (step.expected) {
            ASSERT_TRUE(rec.waitForCount(before + 1)) << step.name;
            EXPECT_EQ(ids(rec.events.last()), *step.expected) << step.name;
        }
        olvex_test::processEventsFor(kQuietMs);
        EXPECT_EQ(rec.events.size(), before + (step.expected ? 1 : 0)) << step.name;
    }
    // Events so far are 0 the first state, 1 the new match, 2 the reorder and 3 the change in
    // place, because the three no-event steps add none; event 3 holds p4, p2, p1, and its third
    // document is p1 with the new name.
    EXPECT_EQ(rec.events.at(3).docs().at(2).get("name").toString(), QStringLiteral("Lina"));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST_F(ListenTest, CancelledSubscriptionsHearNothingMore)
{
    auto rec = std::make_unique<Recorder<QuerySnapshot>>(patients().snapshots());
    ASSERT_TRUE(rec->waitForCount(1));
    // The subscription is cancelled after the first event, so the write that follows must leave
    // the count at one.
    rec->subscription.cancel();
    put("p1", {{"a", Value(1)}});
    olvex_test::processEventsFor(kQuietMs);
    EXPECT_EQ(rec->events.size(), 1);
}

TEST_F(ListenTest, ListenersAreUpdatedFromTheChangedDocumentsOnly)
{
    put("p1", {{"a", Value(1)}});
    put("p2", {{"a", Value(2)}});
    Recorder<QuerySnapshot> rec(patients().snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    // Damage p1 beneath the store: a listener that re-read the collection
    // would fail; one that follows changes keeps p1 as it last saw it.
    rawSql(storePath(), QStringLiteral("UPDATE docs SET data = X'FF' WHERE id = 'p1'"));
    // Only p2's write is announced, so the event is built from p2's new bytes and the p1 the
    // listener already held, with no error recorded.
    put("p2", {{"a", Value(3)}});
    ASSERT_TRUE(rec.waitForCount(2));
    EXPECT_TRUE(rec.errors.isEmpty());
    EXPECT_EQ(ids(rec.events.at(1)), (QStringList{"p1", "p2"}));
    EXPECT_TRUE(rec.events.at(1).docs().at(0).get("a") == Value(1));
    EXPECT_TRUE(rec.events.at(1).docs().at(1).get("a") == Value(3));
}

TEST_F(ListenTest, ChangesOfAnotherProcessArrive)
{
    put("p1", {{"name", Value("before")}});
    Recorder<QuerySnapshot> query(patients().snapshots());
    Recorder<DocumentSnapshot> doc(patients().doc("p1").snapshots());
    ASSERT_TRUE(query.waitForCount(1));
    ASSERT_TRUE(doc.waitForCount(1));

    for (const char* value : {"one", "two"})
        ASSERT_NO_FATAL_FAILURE(setNameInAnotherProcess(query, doc, value));
    // One event per change, nothing more.
    olvex_test::processEventsFor(kQuietMs);
    // Three events for each stream: the first state and one for each of the two names.
    EXPECT_EQ(doc.events.size(), 3);
    EXPECT_EQ(query.events.size(), 3);
}

TEST_F(ListenTest, ChangesAfterTheChangeLogWasEmptiedStillArrive)
{
    // The log emptied behind the store's back numbers its rows anew, below
    // what the listeners have seen: they reload rather than wait for numbers
    // past their last one.
    for (const char* id : {"p1", "p2", "p3"})
        put(QString::fromLatin1(id), {{"name", Value("before")}});
    Recorder<QuerySnapshot> query(patients().snapshots());
    Recorder<DocumentSnapshot> doc(patients().doc("p1").snapshots());
    ASSERT_TRUE(query.waitForCount(1));
    ASSERT_TRUE(doc.waitForCount(1));
    // The log is emptied only after both first events, so each listener already holds a position
    // taken from the log before it was emptied.
    rawSql(storePath(), QStringLiteral("DELETE FROM commit_log"));

    for (const char* value : {"one", "two"})
        ASSERT_NO_FATAL_FAILURE(setNameInAnotherProcess(query, doc, value));
    // A write from this process after the reloads must still arrive; the collection's documents
    // come in id order (p1, p2, p3), so docs().at(1) is p2.
    put("p2", {{"name", Value("here")}});
    ASSERT_TRUE(olvex_test::processEventsUntil(
        [&] { return query.events.last().docs().at(1).get("name").toString() == QLatin1String("here"); }));
}

TEST_F(ListenTest, AListenerThatFellBehindReloadsItsResult)
{
    // Another process changed p1, and its change rows were pruned before this
    // process read them: the listener sees the gap and reloads its result
    // rather than miss the change.
    put("p1", {{"v", Value(1)}});
    // scratch/s holds the v = 2 that p1 will be given beneath the store; no patient matches yet,
    // so the first event is empty.
    await(db().doc("scratch/s").set({{"v", Value(2)}}));
    Recorder<QuerySnapshot> rec(patients().where("v", 2).snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    EXPECT_TRUE(rec.events.at(0).isEmpty());

    // Copies scratch/s's bytes into p1, and its index rows under p1's collection, so p1 now
    // matches v = 2 without any change row naming it.
    rawSql(storePath(), QStringLiteral("UPDATE docs SET data = (SELECT data FROM docs WHERE collection = %2)"
                                       " WHERE collection = %1 AND id = 'p1'")
                            .arg(collectionNumberSql(kPatients), collectionNumberSql(QStringLiteral("scratch"))));
    rawSql(storePath(), QStringLiteral("INSERT INTO doc_index(collection, field, key, id)"
                                       " SELECT %1, field, key, 'p1' FROM doc_index WHERE collection = %2")
                            .arg(collectionNumberSql(kPatients), collectionNumberSql(QStringLiteral("scratch"))));
    // The only commit logged names an unrelated path, so p1 can enter the result only if the
    // listener reloads the whole query.
    rawSql(storePath(), logCommitSql({QStringLiteral("elsewhere/x")}, 100));
    ASSERT_TRUE(rec.waitForCount(2));
    EXPECT_EQ(ids(rec.events.at(1)), (QStringList{"p1"}));
}

TEST_F(ListenTest, EveryChangeOfAWholeDocumentArrives)
{
    WriteBatch batch = db().batch();
    // The ids are zero-padded (p00 to p49), so their order follows i and docs().at(25) is p25.
    for (int i = 0; i < 50; ++i)
        batch.set(patients().doc(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'))),
                  {{"i", Value(i)}, {"status", Value("a")}});
    await(batch.commit());
    // Each round opens a new listener over the same 50 documents. Each of five full rewrites of
    // p25 must give its own event, and the status s<round*10+step> is never repeated; round 1,
    // step 3, for example, writes s13.
    for (int round = 0; round < 3; ++round) {
        Recorder<QuerySnapshot> rec(patients().snapshots());
        ASSERT_TRUE(rec.waitForCount(1)) << round;
        for (int step = 1; step <= 5; ++step) {
            await(patients().doc("p25").set(
                {{"i", Value(25)}, {"status", Value(QStringLiteral("s%1").arg(round * 10 + step))}}));
            // The listener's count is its first event plus one for each rewrite so far, so after
            // step 3 it must reach 4.
            ASSERT_TRUE(rec.waitForCount(1 + step)) << round << " " << step;
            EXPECT_EQ(rec.events.last().docs().at(25).get("status").toString(),
                      QStringLiteral("s%1").arg(round * 10 + step));
        }
    }
}
