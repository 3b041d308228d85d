// What every backend of the store does alike, run once per backend through
// the store's public interface: the same cases give the same results.

#include "postgres_test_support.h"

#include "platform/database/firestore.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace platform;
using olvex_test::await;

namespace {

// One backend: how to open a fresh, empty store of it.
struct Backend {
    // Used as the test-name suffix by the instantiation and by PrintTo.
    const char* name;
    // Called from SetUp with the test's temporary folder; the server backend ignores the folder.
    std::function<Firestore(const QTemporaryDir&)> open;
};

// Lets googletest print a parameter by its name rather than by its raw bytes.
void PrintTo(const Backend& backend, std::ostream* out)
{
    *out << backend.name;
}

// Opening waits until SetUp. Without a server, only the server-backend tests fail, through the
// exception thrown there.
std::vector<Backend> backends()
{
    return {
        {"embedded", [](const QTemporaryDir& dir) { return Firestore::open(dir.filePath("store.olvexdb")); }},
        // A new, empty database of the throw-away server for each test.
        {"server",
         [](const QTemporaryDir&) {
             const QString url = pg_test::newDatabaseUrl();
             if (url.isEmpty())
                 throw std::runtime_error("No test server: run these tests through ctest, which starts one.");
             return Firestore::connect(url);
         }},
    };
}

// Runs fn and reports how it ended. It returns the DatabaseException's code, "other" for any other
// exception, or "none" if nothing was thrown, so an unexpected success never matches an expected
// code.
QString errorCode(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const DatabaseException& e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

// The ids in the snapshot's own order, which is what the query tests compare.
QStringList ids(const QuerySnapshot& snap)
{
    QStringList out;
    for (const DocumentSnapshot& d : snap.docs())
        out << d.id();
    return out;
}

// Collects every event and every error code a stream delivers, for as long as the recorder lives.
template <class T>
struct Recorder {
    QList<T> events;
    QStringList errors;
    // Holding the subscription keeps the listener attached. The callbacks capture this, so a
    // Recorder must stay where it was built, which is why the listener test keeps its recorders
    // behind unique_ptr.
    Subscription subscription;
    explicit Recorder(const Stream<T>& stream)
    {
        subscription = stream.listen([this](const T& v) { events.append(v); },
                                     [this](std::exception_ptr e) {
                                         // The error arrives as an exception_ptr. Rethrowing it is
                                         // how its DatabaseException code is recovered; anything
                                         // else counts as "other".
                                         try {
                                             std::rethrow_exception(e);
                                         } catch (const DatabaseException& error) {
                                             errors.append(error.code());
                                         } catch (...) {
                                             errors.append(QStringLiteral("other"));
                                         }
                                     });
    }
    // Runs the event loop until at least n events have arrived and returns processEventsUntil's
    // result, so false means the events never came.
    bool waitForCount(qsizetype n)
    {
        return olvex_test::processEventsUntil([&] { return events.size() >= n; });
    }
};

class StoreConformance : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { m_db = GetParam().open(m_dir); }
    CollectionReference patients() { return m_db.collection("clinics/c1/patients"); }
    void put(const QString& id, const ValueMap& data) { await(patients().doc(id).set(data)); }

    // Declared before m_db, so the store is destroyed before its folder is removed.
    QTemporaryDir m_dir;
    Firestore m_db;
};

} // namespace

TEST_P(StoreConformance, SetUpdateRemoveAndFieldDeletion)
{
    const DocumentReference ref = patients().doc("p1");
    EXPECT_FALSE(await(ref.get()).exists());
    // A snapshot of a missing document still carries the id it was asked for.
    EXPECT_EQ(await(ref.get()).id(), QStringLiteral("p1"));
    // age is an integer and weight a double with the same value; the reads below confirm each kept
    // its kind. The null field is stored, not dropped.
    await(ref.set({{"name", "Lina"}, {"age", 7}, {"weight", 7.0}, {"note", Value()}}));
    DocumentSnapshot snap = await(ref.get());
    EXPECT_EQ(*snap.data(), (ValueMap{{"name", "Lina"}, {"age", 7}, {"weight", 7.0}, {"note", Value()}}));
    EXPECT_TRUE(snap.get("age").isInteger());
    EXPECT_TRUE(snap.get("weight").isDouble());

    // update merges: deleteField removes age, new fields are added and the rest stays.
    await(ref.update({{"age", Value::deleteField()}, {"phone", "+962"}, {"visit", ValueMap{{"n", 1}}}}));
    EXPECT_EQ(
        *await(ref.get()).data(),
        (ValueMap{
            {"name", "Lina"}, {"weight", 7.0}, {"note", Value()}, {"phone", "+962"}, {"visit", ValueMap{{"n", 1}}}}));
    await(ref.set({{"only", true}})); // a set replaces the whole document
    EXPECT_EQ(*await(ref.get()).data(), (ValueMap{{"only", true}}));

    // update needs an existing document and creates nothing when it fails.
    EXPECT_EQ(errorCode([&] { await(patients().doc("missing").update({{"a", 1}})); }), QStringLiteral("not-found"));
    EXPECT_FALSE(await(patients().doc("missing").get()).exists());
    await(ref.remove());
    EXPECT_FALSE(await(ref.get()).exists());
}

TEST_P(StoreConformance, ValuesReadBackAsWritten)
{
    const Timestamp t{1'741'932'000, 123'456'000};
    // The integer is 2^53+1 below zero. It has no exact double, so it would change if carried as
    // one. The empty key is accepted inside a nested map, though an empty top-level field name is
    // refused.
    const ValueMap data{{"null", Value()},
                        {"bool", false},
                        {"int", Value(static_cast<long long>(-9'007'199'254'740'993LL))},
                        {"double", -0.5},
                        {"text", QString::fromUtf8("\xd8\xb9\xd9\x85\xd8\xb1 \xf0\x9f\x90\xb6")},
                        {"time", t},
                        {"list", ValueList{1, "two", ValueList{3.0}}},
                        {"map", ValueMap{{"", "empty key"}, {"deep", ValueMap{{"x", 1}}}}}};
    await(patients().doc("v").set(data));
    EXPECT_EQ(*await(patients().doc("v").get()).data(), data);
}

TEST_P(StoreConformance, ServerTimestampIsOneTimePerCommitAndNeverGoesBack)
{
    // Both sentinels, top-level and nested, are filled from the same commit, so they must be
    // equal.
    await(
        patients().doc("a").set({{"at", Value::serverTimestamp()}, {"m", ValueMap{{"at", Value::serverTimestamp()}}}}));
    const DocumentSnapshot a = await(patients().doc("a").get());
    ASSERT_TRUE(a.get("at").isTimestamp());
    EXPECT_EQ(a.get("m").toMap().value("at"), a.get("at"));
    Timestamp last = a.get("at").toTimestamp();
    // Each later commit must get a strictly later time, even when commits follow each other at
    // once.
    for (int i = 0; i < 5; ++i) {
        await(patients().doc("a").update({{"at", Value::serverTimestamp()}}));
        const Timestamp now = await(patients().doc("a").get()).get("at").toTimestamp();
        EXPECT_GT(now, last);
        last = now;
    }
}

TEST_P(StoreConformance, InvalidPathsAndValuesAreRefused)
{
    // A collection path needs an odd number of segments and a document path an even one, which
    // clinics/c1 and clinics each fail. An empty segment is refused too.
    EXPECT_EQ(errorCode([&] { (void)m_db.collection("clinics/c1"); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] { (void)m_db.doc("clinics"); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] { (void)m_db.doc("clinics//c1"); }), QStringLiteral("invalid-argument"));
    // Empty field names, deleteField in a set, and serverTimestamp inside a list are each refused
    // when the write is made.
    EXPECT_EQ(errorCode([&] { await(patients().doc("p").set({{"", 1}})); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] {
                  await(patients().doc("p").set({{"a", Value::deleteField()}}));
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] {
                  await(patients().doc("p").set({{"a", ValueList{Value::serverTimestamp()}}}));
              }),
              QStringLiteral("invalid-argument"));
    // A range filter on a with ordering by b is refused. get is never awaited, so the call itself
    // throws.
    EXPECT_EQ(errorCode([&] { (void)patients().whereAtOrAbove("a", 1).orderBy("b").get(); }),
              QStringLiteral("invalid-argument"));
    // None of the refused writes left a document behind.
    EXPECT_TRUE(await(patients().get()).isEmpty());
}

TEST_P(StoreConformance, QueriesFilterAndOrderAlike)
{
    // The ranks are a 2, b 1.5, c 3 (clinic c2), d text, e none and f 2.0. z lives in another
    // clinic's patients and must never appear.
    put("a", {{"clinic", "c1"}, {"rank", 2}});
    put("b", {{"clinic", "c1"}, {"rank", 1.5}});
    put("c", {{"clinic", "c2"}, {"rank", 3}});
    put("d", {{"clinic", "c1"}, {"rank", "text"}});
    put("e", {{"clinic", "c1"}});
    put("f", {{"clinic", "c1"}, {"rank", 2.0}});
    await(m_db.collection("clinics/c2/patients").doc("z").set({{"clinic", "c1"}, {"rank", 0}}));

    struct Case {
        const char* name;
        Query query;
        QStringList expected;
    };
    // Ordering by rank drops e, which lacks the field, and puts numbers before text. It breaks the
    // tie between a (2) and f (2.0) by id, and descending reverses that tie too. Ranges stay
    // within the bound's kind: at least 1.5 and below 3 gives b, a, f, while at or above "" gives
    // only d.
    const std::vector<Case> cases = {
        {"whole collection in id order", patients(), {"a", "b", "c", "d", "e", "f"}},
        {"equality", patients().where("clinic", "c1"), {"a", "b", "d", "e", "f"}},
        {"two equalities", patients().where("clinic", "c1").where("rank", 2), {"a", "f"}},
        {"ordering: kinds in order, ties by id", patients().orderBy("rank"), {"b", "a", "f", "c", "d"}},
        {"descending", patients().where("clinic", "c1").orderBy("rank", true), {"d", "f", "a", "b"}},
        {"range of numbers only",
         patients().whereAtOrAbove("rank", 1.5).whereStrictlyBelow("rank", 3),
         {"b", "a", "f"}},
        {"range: 2 and 2.0 equal", patients().whereAtOrAbove("rank", 2), {"a", "f", "c"}},
        {"range of text", patients().whereAtOrAbove("rank", ""), {"d"}},
        {"empty range", patients().whereAtOrAbove("rank", 10), {}},
        {"range with equality, descending",
         patients().where("clinic", "c1").whereStrictlyBelow("rank", 100).orderBy("rank", true),
         {"f", "a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(await(c.query.get())), c.expected) << c.name;
}

TEST_P(StoreConformance, TransactionReadsBeforeWritesAndFailuresWriteNothing)
{
    put("a", {{"n", 1}});
    // The read comes first: n is 1, a becomes 2 and b records the 1 that was read. The function's
    // return value is what the transaction yields.
    const qint64 seen = await(m_db.runTransaction<qint64>([&](Transaction& tx) {
        const qint64 n = tx.get(patients().doc("a")).get("n").toInteger();
        tx.update(patients().doc("a"), {{"n", n + 1}});
        tx.set(patients().doc("b"), {{"from", n}});
        return n;
    }));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(await(patients().doc("a").get()).get("n").toInteger(), 2);
    EXPECT_EQ(await(patients().doc("b").get()).get("from").toInteger(), 1);

    struct Case {
        const char* name;
        std::function<void(Transaction&)> body;
        const char* code;
    };
    // Each failing body first sets c, so c still missing afterwards shows that every failure wrote
    // nothing.
    const std::vector<Case> cases = {
        {"a read after a write",
         [&](Transaction& tx) {
             tx.set(patients().doc("c"), {{"n", 1}});
             tx.get(patients().doc("a"));
         },
         "invalid-argument"},
        {"an update of a missing document",
         [&](Transaction& tx) {
             tx.set(patients().doc("c"), {{"n", 1}});
             tx.update(patients().doc("missing"), {{"n", 1}});
         },
         "not-found"},
        {"the function's own failure",
         [&](Transaction& tx) {
             tx.set(patients().doc("c"), {{"n", 1}});
             // A DatabaseException thrown by the function reaches the caller with its own code.
             throw DatabaseException("permission-denied", "not allowed");
         },
         "permission-denied"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorCode([&] { await(m_db.runTransaction(c.body)); }), QString::fromLatin1(c.code)) << c.name;
    EXPECT_FALSE(await(patients().doc("c").get()).exists());
}

TEST_P(StoreConformance, BatchesCommitAllOrNothingUpToFiveHundred)
{
    WriteBatch batch = m_db.batch();
    // Zero-padded ids; 500 writes is the most one batch takes.
    for (int i = 0; i < 500; ++i)
        batch.set(patients().doc(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'))), {{"i", i}});
    await(batch.commit());
    EXPECT_EQ(await(patients().get()).size(), 500);

    WriteBatch tooMany = m_db.batch();
    for (int i = 0; i < 501; ++i)
        tooMany.set(patients().doc(QStringLiteral("q%1").arg(i)), {{"i", i}});
    // All 501 writes are refused, none applied, which q0's absence below confirms.
    EXPECT_EQ(errorCode([&] { await(tooMany.commit()); }), QStringLiteral("invalid-argument"));

    WriteBatch failing = m_db.batch();
    // The set of new is undone when the update of missing fails.
    failing.set(patients().doc("new"), {{"i", 1}}).update(patients().doc("missing"), {{"i", 1}});
    EXPECT_EQ(errorCode([&] { await(failing.commit()); }), QStringLiteral("not-found"));
    EXPECT_FALSE(await(patients().doc("new").get()).exists());
    EXPECT_FALSE(await(patients().doc("q0").get()).exists());
}

TEST_P(StoreConformance, WritesOfOneDocumentInOneBatchApplyInOrder)
{
    put("a", {{"x", 1}, {"keep", "yes"}});
    put("gone", {{"x", 1}});
    WriteBatch batch = m_db.batch();
    // Writes to one document apply in sequence. a gains y, then loses x; gone is removed, then set
    // to x 3. b is set, then removed; c is set, then updated to x 9 and y 2.
    batch.update(patients().doc("a"), {{"y", 2}})
        .update(patients().doc("a"), {{"x", Value::deleteField()}})
        .remove(patients().doc("gone"))
        .set(patients().doc("gone"), {{"x", 3}})
        .set(patients().doc("b"), {{"x", 1}})
        .remove(patients().doc("b"))
        .set(patients().doc("c"), {{"x", 9}})
        .update(patients().doc("c"), {{"y", 2}});
    await(batch.commit());
    EXPECT_EQ(*await(patients().doc("a").get()).data(), (ValueMap{{"keep", "yes"}, {"y", 2}}));
    EXPECT_EQ(*await(patients().doc("gone").get()).data(), (ValueMap{{"x", 3}}));
    EXPECT_FALSE(await(patients().doc("b").get()).exists());
    // The indexes follow the final state of each document.
    EXPECT_EQ(ids(await(patients().where("y", 2).get())), (QStringList{"a", "c"}));
    EXPECT_TRUE(await(patients().where("x", 1).get()).isEmpty());
    // orderBy x gives gone (3) before c (9); a and b no longer have x.
    EXPECT_EQ(ids(await(patients().orderBy("x").get())), (QStringList{"gone", "c"}));
}

TEST_P(StoreConformance, StreamsGiveTheCurrentStateThenEachChange)
{
    put("p1", {{"clinic", "c1"}, {"rank", 2}});
    // Both streams first deliver the current state.
    Recorder<DocumentSnapshot> doc(patients().doc("p1").snapshots());
    Recorder<QuerySnapshot> query(patients().where("clinic", "c1").orderBy("rank").snapshots());
    ASSERT_TRUE(doc.waitForCount(1));
    ASSERT_TRUE(query.waitForCount(1));
    EXPECT_EQ(doc.events.at(0).get("rank").toInteger(), 2);
    EXPECT_EQ(ids(query.events.at(0)), (QStringList{"p1"}));

    // p2's rank 1 sorts it ahead of p1's 2.
    put("p2", {{"clinic", "c1"}, {"rank", 1}});
    ASSERT_TRUE(query.waitForCount(2));
    EXPECT_EQ(ids(query.events.at(1)), (QStringList{"p2", "p1"}));

    await(patients().doc("p1").update({{"rank", 0}}));
    ASSERT_TRUE(doc.waitForCount(2));
    ASSERT_TRUE(query.waitForCount(3));
    EXPECT_EQ(ids(query.events.at(2)), (QStringList{"p1", "p2"}));

    put("p3", {{"clinic", "c2"}, {"rank", 1}}); // no change of the result
    // The removal gives the document stream a snapshot that doesn't exist, and the query a result
    // without p1.
    await(patients().doc("p1").remove());
    ASSERT_TRUE(doc.waitForCount(3));
    EXPECT_FALSE(doc.events.at(2).exists());
    ASSERT_TRUE(query.waitForCount(4));
    EXPECT_EQ(ids(query.events.at(3)), (QStringList{"p2"}));
    // A quiet wait, then exact counts: no listener got an event for p3 or a duplicate.
    olvex_test::processEventsFor(150);
    EXPECT_EQ(doc.events.size(), 3);
    EXPECT_EQ(query.events.size(), 4);
    EXPECT_TRUE(doc.errors.isEmpty());
    EXPECT_TRUE(query.errors.isEmpty());
}

// Listeners of results of very different sizes, whose sizes cross while the
// writes go on: each gets exactly its own result after every commit that
// changes it, in commit order, nothing skipped and nothing twice.
TEST_P(StoreConformance, EachListenerGetsItsOwnResultsInCommitOrder)
{
    // p00 to p29 have rank i; p00, p01 and p02 are in clinic c2, the rest in c1.
    WriteBatch seed = m_db.batch();
    for (int i = 0; i < 30; ++i)
        seed.set(patients().doc(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'))),
                 {{"clinic", i < 3 ? "c2" : "c1"}, {"rank", i}});
    await(seed.commit());

    // Starting sizes: 30, then 10 (ranks 0 to 9), then 3.
    const std::vector<Query> queries = {
        patients(),
        patients().whereAtOrAbove("rank", 0).whereStrictlyBelow("rank", 10).orderBy("rank"),
        patients().where("clinic", "c2").orderBy("rank", true),
    };
    const DocumentReference watched = patients().doc("p05");
    std::vector<std::unique_ptr<Recorder<QuerySnapshot>>> recorders;
    std::vector<QList<QuerySnapshot>> expected(queries.size());
    // Each query's expected list starts with its current result, which its stream delivers first.
    for (const Query& q : queries) {
        recorders.push_back(std::make_unique<Recorder<QuerySnapshot>>(q.snapshots()));
        expected[recorders.size() - 1].append(await(q.get()));
    }
    Recorder<DocumentSnapshot> doc(watched.snapshots());
    QList<DocumentSnapshot> expectedDoc{await(watched.get())};

    // True once every listener has at least as many events as expected so far. The exact counts
    // are checked after a quiet wait at the end.
    const auto caughtUp = [&]() {
        for (std::size_t i = 0; i < recorders.size(); ++i)
            if (recorders[i]->events.size() < expected[i].size())
                return false;
        return doc.events.size() >= expectedDoc.size();
    };
    const std::vector<std::function<QCoro::Task<void>()>> commits = {
        [&] {
            // p05 at rank 50 drops the range to 9; the c2 result is unchanged.
            return watched.update({{"rank", 50}});
        }, // leaves the range
        [&] {
            // The equality's result grows past the range's.
            WriteBatch b = m_db.batch();
            // p10 to p21 join c2, making it 15 against the range's 9, so expected[2].at(1) holds
            // 15 and expected[1].at(1) holds 9.
            for (int i = 10; i < 22; ++i)
                b.update(patients().doc(QStringLiteral("p%1").arg(i)), {{"clinic", "c2"}});
            return b.commit();
        },
        [&] {
            return patients().doc("n1").set({{"clinic", "c2"}, {"rank", 3}});
        },
        [&] { return patients().doc("p01").remove(); },
        [&] {
            return patients().doc("p25").update({{"note", "x"}});
        }, // only the whole collection
        [&] {
            // Same id as the watched document, but in a different collection.
            return m_db.collection("clinics/c1/other").doc("p05").set({{"rank", 1}});
        }, // no listener's
        [&] {
            return watched.update({{"rank", 5}});
        }, // back in the range
        [&] {
            WriteBatch b = m_db.batch();
            for (int i = 10; i < 17; ++i)
                b.remove(patients().doc(QStringLiteral("p%1").arg(i)));
            // p20 and p21 enter the range at 0 and 9.5, so the range changes along with the whole
            // collection and c2.
            b.update(patients().doc("p20"), {{"rank", 0}}).update(patients().doc("p21"), {{"rank", 9.5}});
            return b.commit();
        },
    };
    for (std::size_t step = 0; step < commits.size(); ++step) {
        await(commits[step]());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            QuerySnapshot now = await(queries[i].get());
            // An expected event is added only when a commit changed that result, since a listener
            // hears nothing otherwise.
            if (!(now == expected[i].constLast()))
                expected[i].append(std::move(now));
        }
        DocumentSnapshot now = await(watched.get());
        if (!(now == expectedDoc.constLast()))
            expectedDoc.append(std::move(now));
        // Waiting after each commit keeps the check per step and names the commit that failed.
        ASSERT_TRUE(olvex_test::processEventsUntil(caughtUp)) << "after commit " << step;
    }
    olvex_test::processEventsFor(150);
    for (std::size_t i = 0; i < recorders.size(); ++i) {
        EXPECT_TRUE(recorders[i]->errors.isEmpty()) << "query " << i;
        ASSERT_EQ(recorders[i]->events.size(), expected[i].size()) << "query " << i;
        for (qsizetype e = 0; e < expected[i].size(); ++e)
            EXPECT_EQ(ids(recorders[i]->events.at(e)), ids(expected[i].at(e))) << "query " << i << ", event " << e;
        // After the id lists, whole snapshots must match, so contents as well as order.
        EXPECT_EQ(recorders[i]->events, expected[i]) << "query " << i;
    }
    EXPECT_EQ(doc.events, expectedDoc);
    // The sizes did cross: the equality's result was smaller than the range's, then larger.
    EXPECT_LT(expected[2].constFirst().size(), expected[1].constFirst().size());
    EXPECT_GT(expected[2].at(1).size(), expected[1].at(1).size());
}

// Runs every test once per backend, named by the backend's name.
INSTANTIATE_TEST_SUITE_P(Backends, StoreConformance, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });
