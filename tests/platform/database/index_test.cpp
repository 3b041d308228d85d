#include "store_test_support.h"

#include <QProcess>

using namespace store_test;

namespace {

Value at(int hour)
{
    return Value(Timestamp{1'741'910'400 + hour * 3600, 0});
}

const QString kAppointments = QStringLiteral("clinics/c1/appointments");

int indexRows(const QString& path, const QString& where)
{
    return rawSql(path, QStringLiteral("SELECT count(*) FROM ") + indexRowsTable() + QStringLiteral(" WHERE ") + where)
        .value_or("-1")
        .toInt();
}

} // namespace

// Collections that learn their indexes give the results of those that index
// every field, and keep index rows only for the fields their queries use.
class LearnedIndexTest : public StoreTest {
protected:
    CollectionReference appointments() { return db().collection(kAppointments); }
    QStringList run(const Query& q) { return ids(await(q.get())); }

    void put(const QString& id, const ValueMap& data) { await(appointments().doc(id).set(data)); }
    void fill()
    {
        put("a1", {{"patientId", Value("p1")}, {"status", Value("scheduled")}, {"startAt", at(10)}, {"n", Value(3)}});
        put("a2", {{"patientId", Value("p2")}, {"status", Value("completed")}, {"startAt", at(5)}, {"n", Value(3.0)}});
        put("a3", {{"patientId", Value("p1")}, {"status", Value("completed")}, {"startAt", at(20)}, {"n", Value(4)}});
        put("a4", {{"patientId", Value("p1")}, {"status", Value("scheduled")}, {"reason", Value("long free text")}});
        put("a5", {{"patientId", Value("p3")}, {"startAt", Value("legacy text")}});
        // Another clinic's collection of the same id learns too.
        await(db().doc("clinics/c2/appointments/b1").set({{"patientId", Value("p1")}, {"startAt", at(12)}}));
    }

    // Queries and the ids they give, in order.
    std::vector<std::pair<Query, QStringList>> cases()
    {
        return {
            {appointments().where("patientId", "p1"), {"a1", "a3", "a4"}},
            {appointments().whereAtOrAbove("startAt", at(6)).whereStrictlyBelow("startAt", at(21)), {"a1", "a3"}},
            {appointments().where("patientId", "p1").orderBy("startAt", true), {"a3", "a1"}},
            {appointments().orderBy("status", true), {"a4", "a1", "a3", "a2"}},
            {appointments().where("n", 3), {"a1", "a2"}},
            {appointments(), {"a1", "a2", "a3", "a4", "a5"}},
        };
    }
};

TEST_F(LearnedIndexTest, QueriesGiveWhatEveryFieldIndexedGivesBeforeAndAfterWrites)
{
    fill();
    // The same queries on every field indexed, then learned over the same documents.
    std::vector<QStringList> everyField;
    for (const auto& [query, expected] : cases()) {
        everyField.push_back(run(query));
        EXPECT_EQ(everyField.back(), expected);
    }
    await(db().learnIndexes("appointments"));
    EXPECT_EQ(indexRows(storePath(), "1"), 0); // its rows went; the queries bring back what they need
    size_t i = 0;
    for (const auto& [query, expected] : cases())
        EXPECT_EQ(run(query), everyField.at(i++)) << expected.join(',').toStdString();
    // Only the fields the queries named have rows: never "reason".
    EXPECT_EQ(indexRows(storePath(), "field = 'reason'"), 0);
    EXPECT_EQ(indexRows(storePath(), "field = 'patientId' AND collection = 'clinics/c2/appointments'"), 1);

    // Writes of every kind keep them, in a live query too.
    Recorder<QuerySnapshot> live(appointments().where("patientId", "p1").snapshots());
    ASSERT_TRUE(live.waitForCount(1));
    await(appointments().doc("a3").update({{"patientId", Value("p9")}, {"startAt", Value::deleteField()}}));
    put("a6", {{"patientId", Value("p1")}, {"startAt", at(8)}, {"status", Value("scheduled")}});
    await(appointments().doc("a4").remove());
    WriteBatch batch = db().batch();
    batch.set(appointments().doc("a7"), {{"patientId", Value("p1")}, {"n", Value(3)}});
    await(batch.commit());
    await(db().runTransaction([&](Transaction& tx) {
        const Value n = tx.get(appointments().doc("a1")).get("n");
        tx.update(appointments().doc("a2"), {{"n", n}, {"startAt", at(9)}});
    }));
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a1", "a6", "a7"}));
    EXPECT_EQ(run(appointments().whereAtOrAbove("startAt", at(6)).whereStrictlyBelow("startAt", at(21))),
              (QStringList{"a6", "a2", "a1"}));
    EXPECT_EQ(run(appointments().where("n", 3)), (QStringList{"a1", "a2", "a7"}));
    EXPECT_EQ(run(appointments().orderBy("status", true)), (QStringList{"a6", "a1", "a3", "a2"}));
    const QStringList livePatients{"a1", "a6", "a7"};
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return ids(live.events.last()) == livePatients; }, 5000));
    EXPECT_EQ(indexRows(storePath(), "field = 'reason'"), 0);

    // Collections of another id index every field as before.
    await(db().doc("clinics/c1/patients/x").set({{"reason", Value("text")}}));
    EXPECT_EQ(indexRows(storePath(), "field = 'reason' AND collection = 'clinics/c1/patients'"), 1);
}

TEST_F(LearnedIndexTest, TheChoiceIsKeptInTheFileAndHoldsForAnotherProcess)
{
    fill();
    await(db().learnIndexes("appointments"));
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a1", "a3", "a4"}));

    // Another process writes into the collection: it keeps the index this one made.
    QProcess helper;
    helper.start(QStringLiteral(OLVEX_STORE_HELPER), {QStringLiteral("set"), storePath(), kAppointments + "/a0",
                                                      QStringLiteral("patientId"), QStringLiteral("p1")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a0", "a1", "a3", "a4"}));
    EXPECT_EQ(indexRows(storePath(), "id = 'a0'"), 1);

    // Opened again, the store still learns for that collection.
    closeStore();
    await(appointments().doc("a8").set({{"patientId", Value("p1")}, {"reason", Value("text")}}));
    EXPECT_EQ(indexRows(storePath(), "id = 'a8'"), 1);
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a0", "a1", "a3", "a4", "a8"}));
}

TEST_F(LearnedIndexTest, ReplacingOrDeletingADocumentMovesOnlyItsOwnIndexRows)
{
    fill();
    await(db().learnIndexes("appointments"));
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a1", "a3", "a4"}));
    EXPECT_EQ(run(appointments().orderBy("startAt")),
              (QStringList{"a2", "a1", "a3", "a5"})); // a text sorts after the times
    const QString inC1 = QStringLiteral(" AND collection = '") + kAppointments + "'";

    // Replaced: one indexed field moves, the other goes.
    put("a1", {{"patientId", Value("p2")}, {"reason", Value("x")}});
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a3", "a4"}));
    EXPECT_EQ(run(appointments().where("patientId", "p2")), (QStringList{"a1", "a2"}));
    EXPECT_EQ(run(appointments().orderBy("startAt")), (QStringList{"a2", "a3", "a5"}));
    EXPECT_EQ(indexRows(storePath(), "id = 'a1'" + inC1), 1);

    // A damaged document replaced loses every row it had.
    rawSql(storePath(), QStringLiteral("UPDATE docs SET data = X'FF' WHERE collection = %1 AND id = 'a3'")
                            .arg(collectionNumberSql(kAppointments)));
    put("a3", {{"patientId", Value("p3")}});
    EXPECT_EQ(run(appointments().where("patientId", "p1")), (QStringList{"a4"}));
    EXPECT_EQ(run(appointments().where("patientId", "p3")), (QStringList{"a3", "a5"}));
    EXPECT_EQ(run(appointments().orderBy("startAt")), (QStringList{"a2", "a5"}));
    EXPECT_EQ(indexRows(storePath(), "id = 'a3'" + inC1), 1);

    await(appointments().doc("a4").remove());
    EXPECT_EQ(indexRows(storePath(), "id = 'a4'"), 0);
    EXPECT_TRUE(run(appointments().where("patientId", "p1")).isEmpty());
}

TEST_F(LearnedIndexTest, RefusesAnIdThatIsNotOne)
{
    for (const QString& id : {QString(), QStringLiteral("clinics/c1"), QString(QChar(0xD800))})
        EXPECT_EQ(errorCode([&] { await(db().learnIndexes(id)); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([] { await(Firestore().learnIndexes("x")); }), QStringLiteral("failed-precondition"));
}

// Reads are answered on the calling thread, but never before a write this
// process has asked for: a read after a write sees it.
TEST_F(StoreTest, AReadAskedAfterAWriteSeesIt)
{
    const DocumentReference ref = db().doc("c/x");
    const Query byValue = db().collection("c").where("v", 2);
    (void)await(byValue.get()); // its index exists, so the query is answered here when it may be
    for (int v = 1; v <= 3; ++v) {
        QCoro::Task<void> write = ref.set({{"v", Value(v)}});
        QCoro::Task<DocumentSnapshot> read = ref.get();
        QCoro::Task<QuerySnapshot> query = byValue.get();
        await(std::move(write));
        EXPECT_TRUE(await(std::move(read)).get("v") == Value(v)) << v;
        EXPECT_EQ(await(std::move(query)).size(), v == 2 ? 1 : 0) << v;
    }
}
