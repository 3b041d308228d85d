/*
 * Exercises the store through its public API, with a fresh store per test from the StoreTest
 * fixture. It covers generated ids, how set, update and remove change a document, path navigation,
 * and the inputs refused as invalid-argument. It also covers server timestamps within and across
 * commits, on which thread and in what order awaited results resume, exact text round trips, batch
 * atomicity and limits, and opening, sharing or refusing store files. Failures are read through
 * errorCode, which gives an error's code or "none". rawSql looks beneath the API at the store file
 * when a row count or a stored byte matters.
 */
#include "store_test_support.h"

#include "platform/timezone/date_time.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

using namespace store_test;

class DocumentTest : public StoreTest { };

TEST_F(DocumentTest, GeneratedIdsAreTwentyAlphanumericsAndReadableAtOnce)
{
    const CollectionReference patients = db().collection(QStringLiteral("clinics/c1/patients"));
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{20}$"));
    QSet<QString> seen;
    // Five hundred generated ids each match the shape and form a path under the collection; the
    // set reaching 500 shows none repeated.
    for (int i = 0; i < 500; ++i) {
        const DocumentReference ref = patients.doc();
        ASSERT_TRUE(shape.match(ref.id()).hasMatch()) << ref.id().toStdString();
        EXPECT_EQ(ref.path(), QStringLiteral("clinics/c1/patients/") + ref.id());
        seen.insert(ref.id());
    }
    EXPECT_EQ(seen.size(), 500);

    // Generating an id writes nothing: the reference reads as a missing document that still
    // carries its id, has no data, and answers any field with null.
    const DocumentReference fresh = patients.doc();
    const DocumentSnapshot before = await(fresh.get());
    EXPECT_FALSE(before.exists());
    EXPECT_EQ(before.id(), fresh.id());
    EXPECT_FALSE(before.data().has_value());
    EXPECT_TRUE(before.get(QStringLiteral("x")).isNull());

    // add picks an id of the same shape and writes at once, so the read that follows finds the
    // name.
    const DocumentReference added = await(patients.add(ValueMap{{QStringLiteral("name"), Value("Lina")}}));
    EXPECT_TRUE(shape.match(added.id()).hasMatch());
    EXPECT_EQ(await(added.get()).get(QStringLiteral("name")).toString(), QStringLiteral("Lina"));
}

TEST_F(DocumentTest, SetReplacesUpdateMergesAndRemoveDeletes)
{
    const DocumentReference ref = db().doc(QStringLiteral("clinics/c1"));
    await(ref.set(ValueMap{{QStringLiteral("name"), Value("Old")}, {QStringLiteral("phone"), Value("1")}}));
    // set replaces the whole map, so phone from the first set is gone.
    await(ref.set(ValueMap{{QStringLiteral("name"), Value("New")}}));
    EXPECT_EQ(*await(ref.get()).data(), (ValueMap{{QStringLiteral("name"), Value("New")}}));

    // update merges into the stored map: phone becomes null, count is added, and deleteField
    // removes name.
    await(ref.update(ValueMap{{QStringLiteral("phone"), Value()},
                              {QStringLiteral("count"), Value(2)},
                              {QStringLiteral("name"), Value::deleteField()}}));
    const DocumentSnapshot updated = await(ref.get());
    EXPECT_EQ(*updated.data(), (ValueMap{{QStringLiteral("phone"), Value()}, {QStringLiteral("count"), Value(2)}}));
    EXPECT_TRUE(updated.data()->contains(QStringLiteral("phone"))); // stored as null, not dropped

    await(ref.remove());
    EXPECT_FALSE(await(ref.get()).exists());
    await(ref.remove()); // removing a missing document is not an error

    // update needs an existing document: on the removed one it fails with not-found and does not
    // create it.
    const QString missing = errorCode([&] { await(ref.update(ValueMap{{QStringLiteral("a"), Value(1)}})); });
    EXPECT_EQ(missing, QStringLiteral("not-found"));
    EXPECT_FALSE(await(ref.get()).exists());
}

TEST_F(DocumentTest, ReferencesNavigateByPath)
{
    const DocumentReference clinic = db().doc(QStringLiteral("clinics/c1"));
    const DocumentReference message = clinic.collection(QStringLiteral("conversations"))
                                          .doc(QStringLiteral("k1"))
                                          .collection(QStringLiteral("messages"))
                                          .doc(QStringLiteral("m1"));
    EXPECT_EQ(message.path(), QStringLiteral("clinics/c1/conversations/k1/messages/m1"));
    EXPECT_EQ(message.id(), QStringLiteral("m1"));
    // A document's parent is its collection, whose id is its last path segment.
    EXPECT_EQ(message.parent().path(), QStringLiteral("clinics/c1/conversations/k1/messages"));
    EXPECT_EQ(message.parent().id(), QStringLiteral("messages"));
    // An id may hold slashes as long as the whole path still names a document: clinics plus
    // c1/patients/p1 makes four segments.
    EXPECT_EQ(db().collection(QStringLiteral("clinics")).doc(QStringLiteral("c1/patients/p1")).path(),
              QStringLiteral("clinics/c1/patients/p1"));
    // References compare equal by path.
    EXPECT_TRUE(clinic == db().doc(QStringLiteral("clinics/c1")));
}

TEST_F(DocumentTest, InvalidPathsAndFieldsAreRefused)
{
    // Each case must end in invalid-argument, whether it is raised while building a reference or
    // while awaiting a write or query.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"empty collection", [&] { (void)db().collection(QString()); }},
        {"document path as collection", [&] { (void)db().collection(QStringLiteral("a/b")); }},
        {"empty segment", [&] { (void)db().collection(QStringLiteral("a//b/c")); }},
        {"leading slash", [&] { (void)db().doc(QStringLiteral("/a/b")); }},
        {"trailing slash", [&] { (void)db().doc(QStringLiteral("a/b/")); }},
        {"collection path as document", [&] { (void)db().doc(QStringLiteral("a")); }},
        {"odd document path", [&] { (void)db().doc(QStringLiteral("a/b/c")); }},
        {"empty id", [&] { (void)db().collection(QStringLiteral("a")).doc(QString()); }},
        {"id making a collection path", [&] { (void)db().collection(QStringLiteral("a")).doc(QStringLiteral("b/c")); }},
        {"subcollection of even length",
         [&] { (void)db().doc(QStringLiteral("a/b")).collection(QStringLiteral("c/d")); }},
        {"empty field name",
         [&] {
             await(db().doc(QStringLiteral("a/b")).set(ValueMap{{QString(), Value(1)}}));
         }},
        {"delete in a set",
         [&] {
             // deleteField is refused in a set, both here at the top level and, in the last case,
             // inside a nested map.
             await(db().doc(QStringLiteral("a/b")).set(ValueMap{{QStringLiteral("x"), Value::deleteField()}}));
         }},
        {"sentinel in a list",
         [&] {
             // A sentinel inside a list is refused.
             await(db().doc(QStringLiteral("a/b"))
                       .set(ValueMap{{QStringLiteral("x"), Value(ValueList{Value::serverTimestamp()})}}));
         }},
        {"timestamp nanoseconds out of range",
         [&] {
             // Nanoseconds must stay below one billion; exactly 1'000'000'000 is refused.
             await(db().doc(QStringLiteral("a/b"))
                       .set(ValueMap{{QStringLiteral("x"), Value(Timestamp{1, 1'000'000'000})}}));
         }},
        // Text with a lone surrogate has no UTF-8 form: "a\uD800" and "a\uDBFF" would be stored as one.
        {"lone surrogate in an id",
         [&] { await(db().collection(QStringLiteral("a")).doc(QStringLiteral("b") + QChar(0xD800)).set({})); }},
        {"lone surrogate in a collection", [&] { (void)db().collection(QStringLiteral("a") + QChar(0xDC00)); }},
        {"lone surrogate in a field name",
         [&] {
             await(db().doc(QStringLiteral("a/b")).set(ValueMap{{QStringLiteral("x") + QChar(0xD800), Value(1)}}));
         }},
        {"lone surrogate in a nested field name",
         [&] {
             await(db().doc(QStringLiteral("a/b"))
                       .set(ValueMap{{QStringLiteral("x"), Value(ValueMap{{QString(QChar(0xDFFF)), Value(1)}})}}));
         }},
        {"lone surrogate in a filter",
         [&] { await(db().collection(QStringLiteral("a")).where(QString(QChar(0xD800)), Value(1)).get()); }},
        {"nested delete",
         [&] {
             await(db().doc(QStringLiteral("a/b"))
                       .set(ValueMap{
                           {QStringLiteral("x"), Value(ValueMap{{QStringLiteral("y"), Value::deleteField()}})}}));
         }},
    };
    for (const auto& [name, fn] : cases)
        EXPECT_EQ(errorCode(fn), QStringLiteral("invalid-argument")) << name;
    // None of the refused writes left a document behind, in a/b or anywhere in collection a.
    EXPECT_FALSE(await(db().doc(QStringLiteral("a/b")).get()).exists());
    EXPECT_TRUE(await(db().collection(QStringLiteral("a")).get()).isEmpty());
    // A proper surrogate pair is one character like any other.
    const QString emoji = QStringLiteral("b\U0001F600");
    // The emoji text serves as both the document id and a field name.
    await(db().collection(QStringLiteral("a")).doc(emoji).set({{emoji, Value(1)}}));
    EXPECT_EQ(await(db().collection(QStringLiteral("a")).doc(emoji).get()).get(emoji), Value(1));
}

TEST_F(DocumentTest, ServerTimestampIsOneCommitTimeThatNeverGoesBack)
{
    // Three server timestamps in one batch, across two documents, one of them nested in a map.
    WriteBatch batch = db().batch();
    batch.set(db().doc(QStringLiteral("t/a")),
              ValueMap{{QStringLiteral("at"), Value::serverTimestamp()},
                       {QStringLiteral("nested"), Value(ValueMap{{QStringLiteral("at"), Value::serverTimestamp()}})}});
    batch.set(db().doc(QStringLiteral("t/b")), ValueMap{{QStringLiteral("at"), Value::serverTimestamp()}});
    // Taken before the commit, so the commit time must not be earlier.
    const qint64 before = Clock::nowMicroseconds();
    await(batch.commit());
    const DocumentSnapshot a = await(db().doc(QStringLiteral("t/a")).get());
    const DocumentSnapshot b = await(db().doc(QStringLiteral("t/b")).get());
    ASSERT_TRUE(a.get(QStringLiteral("at")).isTimestamp());
    // All sentinels of one commit, nested or not and in either document, get the same value.
    EXPECT_TRUE(a.get(QStringLiteral("at")) == b.get(QStringLiteral("at")));
    EXPECT_TRUE(a.get(QStringLiteral("nested")).toMap().value(QStringLiteral("at")) == a.get(QStringLiteral("at")));
    const Timestamp first = a.get(QStringLiteral("at")).toTimestamp();
    EXPECT_GE(first.toMicrosecondsSinceEpoch(), before);

    // A clock set back (another computer, a correction) still gives a later commit time.
    Clock::setSource([] { return qint64{946'684'800'000'000}; }); // 2000-01-01
    // With the clock fixed earlier than the first commit, each later commit takes one microsecond
    // past the last. That gives first + 1 for this update and first + 2 for the set that follows.
    await(db().doc(QStringLiteral("t/a")).update(ValueMap{{QStringLiteral("at"), Value::serverTimestamp()}}));
    await(db().doc(QStringLiteral("t/c")).set(ValueMap{{QStringLiteral("at"), Value::serverTimestamp()}}));
    Clock::setSource({});
    const Timestamp second = await(db().doc(QStringLiteral("t/a")).get()).get(QStringLiteral("at")).toTimestamp();
    const Timestamp third = await(db().doc(QStringLiteral("t/c")).get()).get(QStringLiteral("at")).toTimestamp();
    EXPECT_EQ(second.toMicrosecondsSinceEpoch(), first.toMicrosecondsSinceEpoch() + 1);
    EXPECT_EQ(third.toMicrosecondsSinceEpoch(), first.toMicrosecondsSinceEpoch() + 2);
}

TEST_F(DocumentTest, ResultsResumeOnTheAwaitingThread)
{
    QThread* const main = QThread::currentThread();
    QThread* resumedOn = nullptr;
    const ValueMap data{{QStringLiteral("x"), Value(1)}};
    const DocumentReference ref = db().doc(QStringLiteral("a/b"));
    // Awaits a write and then a read inside a coroutine, and records which thread it is on after
    // the last resume.
    auto task = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> written = ref.set(data);
        co_await written;
        QCoro::Task<DocumentSnapshot> read = ref.get();
        co_await read;
        resumedOn = QThread::currentThread();
    };
    // Driven from the test's thread, so both answers must resume there.
    await(task());
    EXPECT_EQ(resumedOn, main);
}

namespace {

// Awaits a task and appends the name when it completes, so the list records arrival order; the
// list must outlive the task.
template <class T>
QCoro::Task<void> noteWhenDone(QCoro::Task<T> task, QStringList& arrived, QString name)
{
    co_await task;
    arrived.append(name);
}

} // namespace

TEST_F(DocumentTest, AReadAnsweredAtOnceNeverOvertakesWhatWasSentBefore)
{
    const DocumentReference ref = db().doc(QStringLiteral("a/b"));
    const CollectionReference all = db().collection(QStringLiteral("a"));
    await(ref.set(ValueMap{{QStringLiteral("x"), Value(1)}}));

    // With nothing on its way to this thread, the answer is there when the call returns.
    auto answeredAtOnce = [&] {
        QCoro::Task<DocumentSnapshot> read = ref.get();
        QCoro::Task<QuerySnapshot> query = all.get();
        // Checked right after the calls, with no events processed, so ready means answered within
        // the call.
        return read.isReady() && query.isReady();
    };
    EXPECT_TRUE(answeredAtOnce());

    // A stream's event queued before: the reads come after it, in the order asked.
    QStringList arrived;
    {
        // A stream value whose event waits in this thread's queue; the Subscription keeps it alive
        // until the block ends.
        const Subscription event =
            Stream<int>::value(1).listen([&](const int&) { arrived.append(QStringLiteral("event")); });
        QCoro::Task<void> read = noteWhenDone(ref.get(), arrived, QStringLiteral("read"));
        QCoro::Task<void> query = noteWhenDone(all.get(), arrived, QStringLiteral("query"));
        // With the event already waiting, neither read is answered within its call, so nothing has
        // arrived yet.
        EXPECT_TRUE(arrived.isEmpty());
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return arrived.size() == 3; }));
        // The queued event arrives first, then the reads in the order they were asked.
        EXPECT_EQ(arrived, (QStringList{"event", "read", "query"}));
    }

    // The worker's answer to a write: once the worker is done, the read is
    // answered here, but the write's answer is still waiting in this thread's
    // queue, and comes first.
    arrived.clear();
    QCoro::Task<void> write =
        noteWhenDone(ref.update(ValueMap{{QStringLiteral("x"), Value(2)}}), arrived, QStringLiteral("write"));
    // Lets the worker finish the write without this thread processing events, so the write's
    // answer is still queued when the read is asked.
    QThread::msleep(200);
    std::optional<qint64> x;
    auto readX = [&]() -> QCoro::Task<void> {
        QCoro::Task<DocumentSnapshot> read = ref.get();
        const DocumentSnapshot snap = co_await read;
        x = snap.get(QStringLiteral("x")).toInteger();
        arrived.append(QStringLiteral("read"));
    };
    QCoro::Task<void> read = readX();
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return arrived.size() == 2; }));
    // The write's answer arrives before the read's, and the read sees x = 2.
    EXPECT_EQ(arrived, (QStringList{"write", "read"}));
    EXPECT_EQ(x, 2);

    // Once the queue is drained, reads are answered within the call again.
    EXPECT_TRUE(answeredAtOnce());
}

TEST_F(DocumentTest, DocumentsWithRepeatedAndNearlyEqualTextsReadBackTheirOwn)
{
    // Short texts are shared between documents read one after another; texts
    // of the same length, prefixes and the longest shared length must not mix.
    const QString longest(32, QChar(u'x'));
    // Includes repeats, the empty text, "é", prefixes such as ab and abc, a case variant, and
    // texts of 32 and 33 characters.
    const QStringList texts{"scheduled", "confirmed", "ab",  "ba",          "",          "é",      "abc",
                            "scheduled", longest,     "ab",  longest + "y", "completed", "noShow", "é",
                            "Ab",        "cancelled", "ab\0"};
    WriteBatch batch = db().batch();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Ids are zero-padded from d00 to d16, so id order matches the index. first holds text i
        // and second holds the text from the other end of the list.
        batch.set(db().doc(QStringLiteral("c/d%1").arg(i, 2, 10, QChar(u'0'))),
                  {{"first", Value(texts.at(i))}, {"second", Value(texts.at(texts.size() - 1 - i))}});
    }
    await(batch.commit());
    // Read twice; both rounds must give each document its own texts.
    for (int round = 0; round < 2; ++round) {
        const QuerySnapshot all = await(db().collection("c").get());
        ASSERT_EQ(all.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(all.docs().at(i).get("first"), Value(texts.at(i))) << i;
            EXPECT_EQ(all.docs().at(i).get("second"), Value(texts.at(texts.size() - 1 - i))) << i;
        }
    }

    // A field whose texts stop repeating is not looked for for a while, then
    // again: across both, each document still reads back its own.
    const auto textOf = [](int i) {
        // Indices 0 to 299 and 600 to 899 get unique texts, while 300 to 599 cycle through three
        // texts: 301 gives "state 1" and 303 gives "state 0".
        return i < 300 || i >= 600 ? QStringLiteral("unique %1").arg(i) : QStringLiteral("state %1").arg(i % 3);
    };
    // Three commits of 300 each, so the repeating stretch falls between two unique ones.
    for (int start = 0; start < 900; start += 300) {
        WriteBatch more = db().batch();
        for (int i = start; i < start + 300; ++i)
            more.set(db().doc(QStringLiteral("m/d%1").arg(i, 3, 10, QChar(u'0'))), {{"t", Value(textOf(i))}});
        await(more.commit());
    }
    const QuerySnapshot many = await(db().collection("m").get());
    ASSERT_EQ(many.size(), 900);
    for (int i = 0; i < 900; ++i)
        EXPECT_EQ(many.docs().at(i).get("t"), Value(textOf(i))) << i;
}

class BatchTest : public StoreTest { };

TEST_F(BatchTest, CommitsAllWritesTogether)
{
    await(db().doc(QStringLiteral("m/keep")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
    await(db().doc(QStringLiteral("m/gone")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
    WriteBatch batch = db().batch();
    // Each write returns the batch, so the calls chain.
    batch.set(db().doc(QStringLiteral("m/new")), ValueMap{{QStringLiteral("v"), Value(2)}})
        .update(db().doc(QStringLiteral("m/keep")), ValueMap{{QStringLiteral("w"), Value(3)}})
        .remove(db().doc(QStringLiteral("m/gone")));
    // size counts the writes queued so far.
    EXPECT_EQ(batch.size(), 3);
    await(batch.commit());
    EXPECT_TRUE(await(db().doc(QStringLiteral("m/new")).get()).exists());
    EXPECT_EQ(await(db().doc(QStringLiteral("m/keep")).get()).get(QStringLiteral("w")).toInteger(), 3);
    EXPECT_FALSE(await(db().doc(QStringLiteral("m/gone")).get()).exists());

    // A committed batch is spent: committing again or adding a write fails with
    // failed-precondition.
    EXPECT_EQ(errorCode([&] { await(batch.commit()); }), QStringLiteral("failed-precondition"));
    EXPECT_EQ(errorCode([&] { batch.set(db().doc(QStringLiteral("m/x")), {}); }),
              QStringLiteral("failed-precondition"));
}

// A write that leaves a document as it was is no change: nothing is logged
// for the listeners, and of a commit only the documents it changed are.
TEST_F(BatchTest, WritesThatLeaveDocumentsAsTheyAreChangeNothing)
{
    const DocumentReference a = db().doc(QStringLiteral("m/a"));
    const DocumentReference b = db().doc(QStringLiteral("m/b"));
    const ValueMap data{{QStringLiteral("v"), Value(1)}, {QStringLiteral("t"), Value(QStringLiteral("x"))}};
    await(a.set(data));
    await(b.set(data));
    Recorder<DocumentSnapshot> rec(a.snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    // Counts commit_log rows directly in the store file.
    const auto logRows = [&] { return rawSql(storePath(), QStringLiteral("SELECT count(*) FROM commit_log")); };
    const std::optional<QString> before = logRows();

    // Four ways of writing what is already stored: the same set, the same value by update, a batch
    // of both, and a transaction writing back the value it read.
    await(a.set(data));
    await(a.update(ValueMap{{QStringLiteral("v"), Value(1)}}));
    await(db().batch().set(a, data).update(b, ValueMap{{QStringLiteral("t"), Value(QStringLiteral("x"))}}).commit());
    await(db().runTransaction([&](Transaction& tx) {
        tx.update(a, ValueMap{{QStringLiteral("v"), tx.get(a).get(QStringLiteral("v"))}});
    }));
    // None of them added a row.
    EXPECT_EQ(logRows(), before);

    // Of a commit, the one document it changed is logged, once.
    await(db().batch()
              .set(a, data)
              .update(b, ValueMap{{QStringLiteral("v"), Value(2)}})
              .update(b, ValueMap{{QStringLiteral("v"), Value(3)}})
              .commit());
    // One row was added for this commit: a was unchanged, and b, updated twice to end at 3, counts
    // once.
    EXPECT_EQ(logRows(), QString::number(before.value_or(QString()).toInt() + 1));
    // The newest row's count is 1, the single changed document.
    EXPECT_EQ(rawSql(storePath(), QStringLiteral("SELECT count FROM commit_log ORDER BY seq DESC LIMIT 1")),
              QStringLiteral("1"));
    EXPECT_EQ(await(b.get()).get(QStringLiteral("v")), Value(3));

    await(a.update(ValueMap{{QStringLiteral("v"), Value(5)}}));
    // The listener had only its first event before; this second event is the change to 5, so none
    // of the unchanged writes reached it.
    ASSERT_TRUE(rec.waitForCount(2));
    EXPECT_EQ(rec.events.size(), 2);
    EXPECT_EQ(rec.events.at(1).get(QStringLiteral("v")), Value(5));
}

TEST_F(BatchTest, AFailingWriteLeavesEverythingUnwritten)
{
    WriteBatch batch = db().batch();
    batch.set(db().doc(QStringLiteral("m/a")), ValueMap{{QStringLiteral("v"), Value(1)}});
    batch.update(db().doc(QStringLiteral("m/missing")), ValueMap{{QStringLiteral("v"), Value(1)}});
    // The missing document fails the whole batch with not-found, so m/a, set earlier in the same
    // batch, is not written either.
    EXPECT_EQ(errorCode([&] { await(batch.commit()); }), QStringLiteral("not-found"));
    EXPECT_FALSE(await(db().doc(QStringLiteral("m/a")).get()).exists());
}

// A long batch is made ready on other threads while its first documents are
// written: a write the store refuses still fails it whole, and its error
// comes before what writing the others would have met.
TEST_F(BatchTest, ALongBatchWithARefusedWriteWritesNothingAndSaysWhy)
{
    // Builds 400 sets in m, optionally preceded by an update of a missing document. The set at
    // refusedAt gets an empty field name; -1 refuses nothing.
    const auto batchOf = [&](qsizetype refusedAt, bool missingFirst) {
        WriteBatch batch = db().batch();
        if (missingFirst)
            batch.update(db().doc(QStringLiteral("m/missing")), ValueMap{{QStringLiteral("v"), Value(1)}});
        for (qsizetype i = 0; i < 400; ++i) {
            const QString field = i == refusedAt ? QString() : QStringLiteral("v"); // an empty name is refused
            batch.set(db().doc(QStringLiteral("m/d%1").arg(i)), ValueMap{{field, Value(i)}});
        }
        return batch;
    };
    struct Case {
        const char* name;
        qsizetype refusedAt;
        bool missingFirst;
        const char* code;
    };
    // The refused field wins over the missing document even when the update comes first; on its
    // own, the missing document gives not-found.
    for (const Case& c :
         {Case{"refused last", 399, false, "invalid-argument"}, Case{"refused first", 0, false, "invalid-argument"},
          Case{"a missing document before a refused write", 350, true, "invalid-argument"},
          Case{"a missing document alone", -1, true, "not-found"}}) {
        WriteBatch batch = batchOf(c.refusedAt, c.missingFirst);
        EXPECT_EQ(errorCode([&] { await(batch.commit()); }), QString::fromLatin1(c.code)) << c.name;
        // Whatever the failure, m stays empty.
        EXPECT_EQ(await(db().collection(QStringLiteral("m")).get()).size(), 0) << c.name;
    }
    // The same batch with nothing refused writes all 400, so the failures came only from the
    // refused writes.
    WriteBatch whole = batchOf(-1, false);
    await(whole.commit());
    EXPECT_EQ(await(db().collection(QStringLiteral("m")).get()).size(), 400);
}

TEST_F(BatchTest, MoreThanFiveHundredWritesAreRefused)
{
    // 500 is the most a batch may hold; one more write refuses the whole batch.
    for (const int count : {500, 501}) {
        WriteBatch batch = db().batch();
        for (int i = 0; i < count; ++i)
            batch.set(db().doc(QStringLiteral("n%1/d%2").arg(count).arg(i)), ValueMap{{QStringLiteral("i"), Value(i)}});
        const QString code = errorCode([&] { await(batch.commit()); });
        const QuerySnapshot written = await(db().collection(QStringLiteral("n%1").arg(count)).get());
        if (count == 500) {
            // errorCode gives "none" when nothing was thrown.
            EXPECT_EQ(code, QStringLiteral("none"));
            EXPECT_EQ(written.size(), 500);
        } else {
            EXPECT_EQ(code, QStringLiteral("invalid-argument"));
            EXPECT_TRUE(written.isEmpty());
        }
    }
}

TEST_F(BatchTest, RefusesAReferenceOfAnotherStore)
{
    Firestore other = Firestore::open(m_dir.filePath(QStringLiteral("other.olvexdb")));
    WriteBatch batch = db().batch();
    // A reference from another store is refused as it is added, before any commit.
    EXPECT_EQ(errorCode([&] { batch.set(other.doc(QStringLiteral("a/b")), {}); }), QStringLiteral("invalid-argument"));
}

class OpenTest : public StoreTest { };

TEST_F(OpenTest, TheSameFileSharesOneCore)
{
    Firestore a = Firestore::open(storePath());
    // The same file reached through a path with ./ and sub/../ gives an equal handle.
    Firestore b = Firestore::open(m_dir.path() + QStringLiteral("/./sub/../store.olvexdb"));
    EXPECT_TRUE(a == b);
    // filePath reports the canonical path.
    EXPECT_EQ(a.filePath(), QFileInfo(storePath()).canonicalFilePath());
    await(a.doc(QStringLiteral("x/y")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
    a = Firestore();
    b = Firestore();
    // Closed: a new open makes a new core over the same data.
    Firestore c = Firestore::open(storePath());
    // Data written before both handles were dropped reads back through the new one.
    EXPECT_EQ(await(c.doc(QStringLiteral("x/y")).get()).get(QStringLiteral("v")).toInteger(), 1);
    // A default-constructed handle is not valid.
    EXPECT_FALSE(Firestore().isValid());
}

TEST_F(OpenTest, ForeignOrNewerFilesAreRefusedAndLeftUntouched)
{
    // A store of a newer schema.
    const QString newer = m_dir.filePath(QStringLiteral("newer.olvexdb"));
    {
        Firestore store = Firestore::open(newer);
        await(store.doc(QStringLiteral("a/b")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
    }
    // Leaves WAL mode so that the edits below go into the main file alone.
    rawSql(newer, QStringLiteral("PRAGMA journal_mode = DELETE"));
    // Raises the schema version recorded both in meta and in SQLite's user_version.
    rawSql(newer, QStringLiteral("UPDATE meta SET value = 4 WHERE key = 'schemaVersion'"));
    rawSql(newer, QStringLiteral("PRAGMA user_version = 4"));

    const QString random = m_dir.filePath(QStringLiteral("random.olvexdb"));
    {
        QFile f(random);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes;
        // 4096 bytes of an arithmetic pattern, not a database.
        for (int i = 0; i < 4096; ++i)
            bytes.append(static_cast<char>((i * 7919) % 251));
        f.write(bytes);
    }
    const QString foreign = m_dir.filePath(QStringLiteral("foreign.sqlite"));
    {
        // A real SQLite file whose meta table names a different format.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE meta(key TEXT, value); INSERT INTO meta VALUES('format','other');", nullptr,
                     nullptr, nullptr);
        sqlite3_close(raw);
    }
    const QString truncated = m_dir.filePath(QStringLiteral("truncated.olvexdb"));
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the SQLite header text, with no pages after it.
        f.write(QByteArrayLiteral("SQLite format 3\0"));
    }

    const struct {
        QString path;
        const char* code;
    } cases[] = {
        {newer, "failed-precondition"},
        {random, "data-loss"},
        {foreign, "data-loss"},
        {truncated, "data-loss"},
    };
    // Each file is refused with its code and left byte for byte as it was; the non-empty check
    // keeps that comparison meaningful.
    for (const auto& c : cases) {
        const QByteArray before = readBytes(c.path);
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(errorCode([&] { (void)Firestore::open(c.path); }), QString::fromLatin1(c.code))
            << c.path.toStdString();
        EXPECT_EQ(readBytes(c.path), before) << c.path.toStdString();
    }
}

TEST_F(OpenTest, CreatesANewOrEmptyFileAndNothingElse)
{
    const QString empty = m_dir.filePath(QStringLiteral("nested/empty.olvexdb"));
    // An existing zero-length file counts as new.
    QDir().mkpath(QFileInfo(empty).absolutePath());
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // An empty file and a path whose folder does not exist yet must both become stores.
    for (const QString& path : {empty, m_dir.filePath(QStringLiteral("deeper/new.olvexdb"))}) {
        Firestore store = Firestore::open(path);
        await(store.doc(QStringLiteral("a/b")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
        // The new store runs in WAL mode.
        EXPECT_EQ(rawSql(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        // No *.creating-* files may be left beside the store.
        const QStringList leftovers =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.creating-*")}, QDir::Files);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(OpenTest, FailuresOfTheFileAreReported)
{
    // The folder of the store cannot exist: its name is taken by a file.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_EQ(errorCode([&] { (void)Firestore::open(blocker + QStringLiteral("/store.olvexdb")); }),
              QStringLiteral("unavailable"));
    // The test's folder itself is not a file that can be opened as a store.
    EXPECT_EQ(errorCode([&] { (void)Firestore::open(m_dir.path()); }), QStringLiteral("unavailable"));
    // A name the file system refuses: SQLite cannot open the file.
    EXPECT_EQ(errorCode([&] { (void)Firestore::open(m_dir.filePath(QString(300, QLatin1Char('n')))); }),
              QStringLiteral("unavailable"));

    // A damaged document is reported, not skipped or replaced.
    await(db().doc(QStringLiteral("a/b")).set(ValueMap{{QStringLiteral("v"), Value(1)}}));
    const char* damaged[] = {
        "FF00FF",                 // not a map
        "A1",                     // a map cut short
        "A10101",                 // a key that is not text
        "A16178C100",             // a tag this store never writes
        "A000",                   // bytes after the document
        "A16178D903E9A10100",     // a timestamp without nanoseconds
        "A16178D903E9A201002840", // a timestamp with a byte string
    };
    // Each damaged encoding in turn replaces a/b's stored data, and reading a/b must then fail
    // with data-loss.
    for (const char* hex : damaged) {
        rawSql(storePath(), QStringLiteral("UPDATE docs SET data = X'%1' WHERE id = 'b'").arg(QLatin1String(hex)));
        EXPECT_EQ(errorCode([&] { await(db().doc(QStringLiteral("a/b")).get()); }), QStringLiteral("data-loss")) << hex;
    }
}

TEST(DatabaseExceptionTest, CarriesCodeAndMessage)
{
    const DatabaseException e(QStringLiteral("not-found"), QStringLiteral("No document to update: a/b"));
    EXPECT_EQ(e.code(), QStringLiteral("not-found"));
    EXPECT_EQ(e.message(), QStringLiteral("No document to update: a/b"));
    // what() joins the code and message as "[code] message".
    EXPECT_STREQ(e.what(), "[not-found] No document to update: a/b");
}
