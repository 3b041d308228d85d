/*
 * Tests the store's transactions: a function runs on the store's worker thread, reads and then
 * writes documents through a Transaction, and its return value or exception becomes the outcome of
 * the awaited task. Each test gets a new fixture and so a new store file in its own temporary
 * folder, seeded with plain sets or batches. The failure cases check that nothing the function
 * wrote survives. Concurrent increments check serialisation within one process, and the last test
 * runs two helper processes on the same file to check that each record is completed once across
 * all three processes.
 */
#include "store_test_support.h"

#include <QProcess>
#include <QThread>

#include <stdexcept>

using namespace store_test;

namespace {

// An error of the application's own, thrown through a transaction.
struct RecordRefused : std::runtime_error {
    // Carries an int so the test can tell that the very exception thrown inside the function
    // reaches the caller, not one translated into a DatabaseException.
    explicit RecordRefused(int code) : std::runtime_error("refused"), code(code) { }
    int code;
};

} // namespace

class TransactionTest : public StoreTest {
protected:
    // Each call builds a fresh reference to the same document.
    DocumentReference counter() { return db().doc("counters/visits"); }
};

TEST_F(TransactionTest, ReadsThenWritesAndReturnsTheFunctionsResult)
{
    await(counter().set({{"n", Value(41)}}));
    QThread* ranOn = nullptr;
    // The counter holds 41, so the function reads 41, writes 42 with a server timestamp plus a log
    // document, and returns 42 as the task's result.
    const qint64 result = await(db().runTransaction<qint64>([&](Transaction& tx) {
        ranOn = QThread::currentThread();
        const qint64 n = tx.get(counter()).get("n").toInteger() + 1;
        tx.update(counter(), {{"n", Value(n)}, {"at", Value::serverTimestamp()}});
        tx.set(db().doc("log/1"), {{"n", Value(n)}});
        return n;
    }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(ranOn, QThread::currentThread()); // the store's worker
    const DocumentSnapshot stored = await(counter().get());
    EXPECT_EQ(stored.get("n").toInteger(), 42);
    EXPECT_TRUE(stored.get("at").isTimestamp());
    EXPECT_TRUE(await(db().doc("log/1").get()).exists());
}

TEST_F(TransactionTest, FailuresWriteNothing)
{
    await(counter().set({{"n", Value(1)}}));
    // Each case but the last writes log/1 before failing, so finding log/1 absent afterwards shows
    // the earlier write was discarded.
    const struct {
        const char* name;
        std::function<void(Transaction&)> fn;
        const char* code;
    } cases[] = {
        {"a read after a write",
         [&](Transaction& tx) {
             tx.set(db().doc("log/1"), {{"x", Value(1)}});
             (void)tx.get(counter());
         },
         "invalid-argument"},
        {"an update of a missing document",
         [&](Transaction& tx) {
             tx.set(db().doc("log/1"), {{"x", Value(1)}});
             tx.update(db().doc("log/missing"), {{"x", Value(1)}});
         },
         "not-found"},
        {"an invalid write",
         [&](Transaction& tx) {
             tx.set(db().doc("log/1"), {{"x", Value(1)}});
             // A delete marker inside a set is expected to be rejected as invalid-argument.
             tx.set(db().doc("log/2"), {{"x", Value::deleteField()}});
         },
         "invalid-argument"},
        {"a reference of another store",
         [&](Transaction& tx) { (void)tx.get(Firestore::open(m_dir.filePath("other.olvexdb")).doc("a/b")); },
         "invalid-argument"},
    };
    for (const auto& c : cases) {
        // errorCode yields "none" if the transaction unexpectedly succeeds, so a missing failure
        // shows up as a mismatch.
        EXPECT_EQ(errorCode([&] { await(db().runTransaction(c.fn)); }), QString::fromLatin1(c.code)) << c.name;
        EXPECT_FALSE(await(db().doc("log/1").get()).exists()) << c.name;
    }
    // No case may have touched the counter, so it keeps the 1 set above.
    EXPECT_EQ(await(counter().get()).get("n").toInteger(), 1);
}

TEST_F(TransactionTest, TheFunctionsExceptionIsTheResultAsThrown)
{
    try {
        await(db().runTransaction([&](Transaction& tx) {
            tx.set(db().doc("log/1"), {{"x", Value(1)}});
            throw RecordRefused(7);
        }));
        FAIL() << "no exception";
    } catch (const RecordRefused& e) {
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_FALSE(await(db().doc("log/1").get()).exists());
}

TEST_F(TransactionTest, ConcurrentTransactionsAreSerialised)
{
    await(counter().set({{"n", Value(0)}}));
    const int count = 20;
    int done = 0;
    // Read then update in one function: if two runs interleaved, both would read the same n and
    // one increment would be lost, leaving n below 20.
    const std::function<void(Transaction&)> body = [this](Transaction& tx) {
        tx.update(counter(), {{"n", Value(tx.get(counter()).get("n").toInteger() + 1)}});
    };
    // done counts finished transactions; the event loop below runs until all 20 have finished.
    auto increment = [this, &done, &body]() -> QCoro::Task<void> {
        QCoro::Task<void> pending = db().runTransaction(body);
        co_await pending;
        ++done;
    };
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < count; ++i)
        running.push_back(increment());
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return done == count; }, 20000));
    EXPECT_EQ(await(counter().get()).get("n").toInteger(), count);
}

TEST_F(TransactionTest, TwoProcessesCompletingTheSameRecordsWriteEachOnce)
{
    const int records = 60;
    // Seeds records r0 to r59 as "scheduled" in two batches of 30.
    for (int start = 0; start < records; start += 30) {
        WriteBatch batch = db().batch();
        for (int i = start; i < start + 30; ++i)
            batch.set(db().doc(QStringLiteral("records/r%1").arg(i)), {{"status", Value("scheduled")}});
        await(batch.commit());
    }
    QProcess first;
    QProcess second;
    // Each helper gets the command, the store path, the record count and its letter, which the
    // checks at the end expect in completedBy and in its event ids.
    first.start(QStringLiteral(OLVEX_STORE_HELPER), {"complete", storePath(), QString::number(records), "A"});
    second.start(QStringLiteral(OLVEX_STORE_HELPER), {"complete", storePath(), QString::number(records), "B"});
    // Meanwhile this process completes them too.
    int mine = 0;
    for (int i = 0; i < records; ++i) {
        const DocumentReference record = db().doc(QStringLiteral("records/r%1").arg(i));
        const DocumentReference event = db().doc(QStringLiteral("events/r%1_C").arg(i));
        // The status read and the writes share one transaction, so a record already completed by a
        // helper is skipped and yields false.
        mine += await(db().runTransaction<bool>([&](Transaction& tx) {
            if (tx.get(record).get("status").toString() == QLatin1String("completed"))
                return false;
            tx.update(record, {{"status", Value("completed")}, {"completedBy", Value("C")}});
            tx.set(event, {{"record", Value(record.id())}});
            return true;
        }))
                    ? 1
                    : 0;
    }
    // A helper may have finished already while this process awaited its own
    // transactions; waitForFinished() answers false for a finished process.
    for (QProcess* helper : {&first, &second}) {
        ASSERT_TRUE(helper->state() == QProcess::NotRunning || helper->waitForFinished(120000));
        // A crashed helper reports exit code 0: say so rather than miscount.
        ASSERT_EQ(helper->exitStatus(), QProcess::NormalExit) << helper->readAllStandardError().toStdString();
    }
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Each helper's count is taken as the second space-separated field of its standard output.
    const int theirs = QString::fromUtf8(first.readAllStandardOutput()).section(' ', 1).toInt() +
                       QString::fromUtf8(second.readAllStandardOutput()).section(' ', 1).toInt();
    // The sum reaches exactly 60 only if every record was completed by one process and none twice.
    EXPECT_EQ(mine + theirs, records);

    const QuerySnapshot events = await(db().collection("events").get());
    EXPECT_EQ(events.size(), records);
    for (int i = 0; i < records; ++i) {
        const DocumentSnapshot record = await(db().doc(QStringLiteral("records/r%1").arg(i)).get());
        const QString by = record.get("completedBy").toString();
        ASSERT_FALSE(by.isEmpty()) << i;
        // The process named in completedBy must also be the one whose event document exists.
        EXPECT_TRUE(await(db().doc(QStringLiteral("events/r%1_%2").arg(i).arg(by)).get()).exists()) << i;
    }
}
