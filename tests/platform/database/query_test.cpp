/*
 * Runs queries against one collection of six appointment documents and checks the ids returned,
 * their order, and which combinations of filters and orderings are refused. Before each test,
 * SetUp writes a1 to a6 plus two decoys outside the collection in one batch. run() awaits a
 * query's get() and returns the ids in result order, so every expected list checks order as well
 * as membership. The later tests damage a stored document or rewrite fixtures. They show that
 * queries served by indexes never read documents they do not return, and that indexes follow
 * updates, replacements and removals.
 */
#include "store_test_support.h"

using namespace store_test;

namespace {

// Builds a timestamp a whole number of hours after a fixed base second, with zero nanoseconds. So
// at(10) lies 36000 seconds past the base, and fixtures compare by hour alone.
Value at(int hour)
{
    return Value(Timestamp{1'741'910'400 + hour * 3600, 0});
}

// Every fixture and query in this file uses this collection; the decoy paths in SetUp are built
// from it or sit beside it under another clinic.
const QString kAppointments = QStringLiteral("clinics/c1/appointments");

} // namespace

class QueryTest : public StoreTest {
protected:
    // Each fixture covers an edge case: a1 holds n as integer 3 and a2 as double 3.0, a4 has no
    // startAt, a5 holds text where the others hold timestamps, and a6 has a null status. Nothing
    // is stored until the batch commits.
    void SetUp() override
    {
        WriteBatch batch = db().batch();
        auto put = [&](const QString& id, ValueMap data) { batch.set(db().collection(kAppointments).doc(id), data); };
        put(QStringLiteral("a1"),
            {{"patientId", Value("p1")}, {"status", Value("scheduled")}, {"startAt", at(10)}, {"n", Value(3)}});
        put(QStringLiteral("a2"),
            {{"patientId", Value("p2")}, {"status", Value("completed")}, {"startAt", at(5)}, {"n", Value(3.0)}});
        put(QStringLiteral("a3"),
            {{"patientId", Value("p1")}, {"status", Value("completed")}, {"startAt", at(20)}, {"n", Value(4)}});
        put(QStringLiteral("a4"), {{"patientId", Value("p1")}, {"status", Value("scheduled")}, {"n", Value(2.5)}});
        put(QStringLiteral("a5"),
            {{"patientId", Value("p3")}, {"status", Value("scheduled")}, {"startAt", Value("legacy text")}});
        put(QStringLiteral("a6"), {{"patientId", Value("p2")}, {"status", Value()}, {"startAt", at(15)}});
        // Neither a subcollection nor another clinic belongs to the collection.
        batch.set(db().doc(kAppointments + QStringLiteral("/a1/notes/x1")),
                  {{"patientId", Value("p1")}, {"startAt", at(11)}});
        batch.set(db().doc(QStringLiteral("clinics/c2/appointments/b1")),
                  {{"patientId", Value("p1")}, {"startAt", at(12)}});
        // Awaiting the commit here means every test starts with all eight documents already
        // written.
        await(batch.commit());
    }

    QStringList run(const Query& q) { return ids(await(q.get())); }
    CollectionReference appointments() { return db().collection(kAppointments); }
};

TEST_F(QueryTest, FiltersRangesAndOrderings)
{
    // Without a range or orderBy, results come in id order; with one, they are sorted by that
    // field, with ties broken by id. Integer 3 and double 3.0 compare equal, so a1 and a2 both
    // match n = 3 and tie. A document lacking the ordered field drops out. a5's text startAt sorts
    // after every timestamp, yet a lone lower bound keeps to its own kind, so
    // whereAtOrAbove(at(0)) still leaves a5 out.
    const struct {
        const char* name;
        std::function<Query(const CollectionReference&)> build;
        QStringList expected;
    } cases[] = {
        {"whole collection in id order",
         [](const CollectionReference& c) -> Query { return c; },
         {"a1", "a2", "a3", "a4", "a5", "a6"}},
        {"equality", [](const CollectionReference& c) { return c.where("patientId", "p1"); }, {"a1", "a3", "a4"}},
        {"integer equals double", [](const CollectionReference& c) { return c.where("n", 3); }, {"a1", "a2"}},
        {"double equals integer", [](const CollectionReference& c) { return c.where("n", 3.0); }, {"a1", "a2"}},
        {"two equalities",
         [](const CollectionReference& c) { return c.where("patientId", "p1").where("status", "scheduled"); },
         {"a1", "a4"}},
        {"null equality", [](const CollectionReference& c) { return c.where("status", Value()); }, {"a6"}},
        {"no match", [](const CollectionReference& c) { return c.where("patientId", "nobody"); }, {}},
        {"half-open range, ordered by its field",
         [](const CollectionReference& c) {
             // The range is half-open: a1 at hour 10 is kept and a3 at hour 20 is not, a6 at 15
             // falls inside and a2 at 5 falls below. Results follow startAt, giving a1 then a6.
             return c.whereAtOrAbove("startAt", at(10)).whereStrictlyBelow("startAt", at(20));
         },
         {"a1", "a6"}},
        {"range descending",
         [](const CollectionReference& c) {
             // The same range with a descending order reverses it to a6, a1.
             return c.whereAtOrAbove("startAt", at(10)).whereStrictlyBelow("startAt", at(20)).orderBy("startAt", true);
         },
         {"a6", "a1"}},
        {"only a lower bound keeps to the bound's kind",
         [](const CollectionReference& c) { return c.whereAtOrAbove("startAt", at(0)); },
         {"a2", "a1", "a6", "a3"}},
        {"only an upper bound",
         [](const CollectionReference& c) { return c.whereStrictlyBelow("startAt", at(15)); },
         {"a2", "a1"}},
        {"number range across kinds, ties by id",
         [](const CollectionReference& c) { return c.whereAtOrAbove("n", 3); },
         {"a1", "a2", "a3"}},
        {"equality with a range",
         [](const CollectionReference& c) {
             // Of p1's a1, a3 and a4, a4 has no startAt and drops out; the other two come ordered
             // by the range field, hour 10 before hour 20.
             return c.where("patientId", "p1").whereAtOrAbove("startAt", at(0)).whereStrictlyBelow("startAt", at(100));
         },
         {"a1", "a3"}},
        {"ordering across kinds, missing fields left out",
         [](const CollectionReference& c) { return c.orderBy("startAt"); },
         {"a2", "a1", "a6", "a3", "a5"}},
        {"ordering descending",
         [](const CollectionReference& c) { return c.orderBy("startAt", true); },
         {"a5", "a3", "a6", "a1", "a2"}},
        {"equality ordered by another field",
         [](const CollectionReference& c) { return c.where("patientId", "p1").orderBy("startAt", true); },
         {"a3", "a1"}},
        {"equality ordered by another field ascending",
         [](const CollectionReference& c) { return c.where("status", "scheduled").orderBy("startAt"); },
         {"a1", "a5"}},
    };
    // Each case is built from a fresh collection reference; the streamed name tells which one
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.build(appointments())), c.expected) << c.name;
}

TEST_F(QueryTest, ResultsCarryIdsPathsAndFields)
{
    const QuerySnapshot snap = await(appointments().where("patientId", "p2").get());
    ASSERT_EQ(snap.size(), 2);
    EXPECT_EQ(snap.docs().at(0).path(), kAppointments + QStringLiteral("/a2"));
    EXPECT_TRUE(snap.docs().at(0).exists());
    // a2 comes first because both p2 documents come back in id order; its double 3.0 reads back
    // equal to Value(3.0).
    EXPECT_TRUE(snap.docs().at(0).get("n") == Value(3.0));
    EXPECT_TRUE(snap.docs().at(1).get("startAt") == at(15));
}

TEST_F(QueryTest, UnsupportedCombinationsFailAtOnce)
{
    // Building these queries throws nothing; only running them does. get() and snapshots() must
    // throw on the call itself, since nothing here is awaited.
    const std::vector<std::pair<const char*, Query>> cases = {
        {"range on one field, ordered by another", appointments().whereAtOrAbove("startAt", at(1)).orderBy("n")},
        {"two range fields", appointments().whereAtOrAbove("startAt", at(1)).whereStrictlyBelow("n", 3)},
        {"two orderings", appointments().orderBy("startAt").orderBy("n")},
        {"sentinel filter", appointments().where("n", Value::serverTimestamp())},
        {"empty field", appointments().where("", 1)},
    };
    for (const auto& [name, q] : cases) {
        EXPECT_EQ(errorCode([&] { (void)q.get(); }), QStringLiteral("invalid-argument")) << name;
        EXPECT_EQ(errorCode([&] { (void)q.snapshots(); }), QStringLiteral("invalid-argument")) << name;
    }
}

TEST_F(QueryTest, QueriesReadOnlyTheDocumentsTheyReturn)
{
    // A damaged document outside every result below: any query that reads
    // the collection instead of its indexes comes across it.
    await(appointments().doc("zz").set({{"patientId", Value("p9")}, {"startAt", at(500)}, {"n", Value(-1)}}));
    // Overwrites zz's stored data with a one-byte blob that cannot be decoded; the statement
    // touches only the docs table.
    rawSql(storePath(), QStringLiteral("UPDATE docs SET data = X'FF' WHERE id = 'zz'"));

    // None of these queries reaches zz. Ordering by status puts a6's null before the texts, then
    // completed a2 and a3, then scheduled a1, a4 and a5, with ties broken by id.
    const std::vector<std::pair<Query, QStringList>> indexed = {
        {appointments().where("patientId", "p1"), {"a1", "a3", "a4"}},
        {appointments().whereAtOrAbove("startAt", at(10)).whereStrictlyBelow("startAt", at(20)), {"a1", "a6"}},
        {appointments().where("patientId", "p1").orderBy("startAt", true), {"a3", "a1"}},
        {appointments().orderBy("status"), {"a6", "a2", "a3", "a1", "a4", "a5"}},
    };
    for (const auto& [query, expected] : indexed) {
        const QuerySnapshot result = await(query.get());
        EXPECT_EQ(ids(result), expected);
        // An empty list shows zz was never read; the joined ids name the failing query.
        EXPECT_TRUE(result.unreadablePaths().isEmpty()) << expected.join(',').toStdString();
    }
    // A scan of the whole collection reads it: it is left out and reported,
    // in the one-off result and in the stream's events alike.
    const QStringList damaged{kAppointments + QStringLiteral("/zz")};
    EXPECT_EQ(await(appointments().get()).unreadablePaths(), damaged);
    // The scan still returns all six readable documents despite the damaged one.
    EXPECT_EQ(run(appointments()), (QStringList{"a1", "a2", "a3", "a4", "a5", "a6"}));
    // A listener's first event reports zz the same way, counts six documents and raises no stream
    // error.
    Recorder<QuerySnapshot> rec(appointments().snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    EXPECT_EQ(rec.events.first().unreadablePaths(), damaged);
    EXPECT_EQ(rec.events.first().size(), 6);
    EXPECT_TRUE(rec.errors.isEmpty());
}

TEST_F(QueryTest, IndexesFollowEveryWrite)
{
    const DocumentReference a1 = appointments().doc("a1");
    // Replaces a1's patientId and deletes its startAt in one update, so both fields' indexes must
    // change.
    await(a1.update({{"patientId", Value("p7")}, {"startAt", Value::deleteField()}}));
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a3", "a4"}));
    EXPECT_EQ(run(appointments().where("patientId", "p7")), (QStringList{"a1"}));
    // a1 no longer has a startAt and leaves the ordering: a2, a6 and a3 by hour, then a5's text.
    EXPECT_EQ(run(appointments().orderBy("startAt")), (QStringList{"a2", "a6", "a3", "a5"}));

    // set replaces the whole document, so patientId p7 disappears, while the integer 3 matches
    // alongside a2's 3.0.
    await(a1.set({{"n", Value(3)}}));
    EXPECT_TRUE(run(appointments().where("patientId", "p7")).isEmpty());
    EXPECT_EQ(run(appointments().where("n", 3)), (QStringList{"a1", "a2"}));

    await(a1.remove());
    EXPECT_EQ(run(appointments().where("n", 3)), (QStringList{"a2"}));
    // Checks in SQL that no doc_index row is left for a1 in this collection after the removal.
    EXPECT_EQ(rawSql(storePath(), QStringLiteral("SELECT count(*) FROM doc_index WHERE id = 'a1' AND collection = ") +
                                      collectionNumberSql(kAppointments)),
              QStringLiteral("0"));
}
