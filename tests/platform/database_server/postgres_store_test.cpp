// The store on a PostgreSQL server, driven through its core: the tables,
// documents, queries, transactions, batches, commit times and the change
// notifications, including writes made beneath the store and a lost
// connection.

#include "postgres_test_support.h"

#include "platform/database/document_codec.h"
#include "platform/database/postgres/postgres_core.h"
#include "support/test_app.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace pg_test;
using platform::db_detail::PostgresCore;
using Write = platform::WriteBatch::Write;

namespace {

// Drives a PostgresCore opened on a fresh database for each test, blocking on every returned
// future through small fixture helpers, and checks the tables directly with raw SQL through sql().
// Plain reads, writes and queries go through m_core, while transactions go through the m_db facade
// connected to the same address, so both see one database. Stream tests hand a Recorder's sink to
// listenDocument or listenQuery, then pump the Qt event loop until the expected number of events
// or an error has arrived. The last test starts, kills and restarts a server of its own through an
// external script instead of using the database given by freshDatabaseUrl.
const QString kPatients = QStringLiteral("clinics/c1/patients");

template <class T>
T wait(QFuture<T> future)
{
    // Blocks the test thread until the operation ends; the store's refusals surface from here as
    // exceptions, which is what errorCode catches in the tests below.
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Events of one listener, delivered on the test's thread.
template <class T>
struct Recorder {
    // Every delivery in arrival order, the listener's first snapshot included, so events.at(n) is
    // the (n+1)-th delivery.
    QList<T> events;
    QStringList errors;
    std::shared_ptr<platform::StreamSink<T>> sink;

    // Both callbacks capture this, so a Recorder must stay in place and outlive its listener; a
    // DatabaseException is kept as its code, and any other exception as "other".
    Recorder()
        : sink(std::make_shared<platform::StreamSink<T>>([this](const T& v) { events.append(v); },
                                                         [this](std::exception_ptr e) {
                                                             try {
                                                                 std::rethrow_exception(e);
                                                             } catch (const DatabaseException& error) {
                                                                 errors.append(error.code());
                                                             } catch (...) {
                                                                 errors.append(QStringLiteral("other"));
                                                             }
                                                         }))
    {
        // Done in the constructor, so each sink has been handed itself before a test passes it to
        // listenDocument or listenQuery.
        sink->setSelf(sink);
    }
    // Pumps events until at least n deliveries have arrived, returning false on timeout so
    // ASSERT_TRUE stops the test; the first wait of a listener is for 1 because the current state
    // arrives first.
    bool waitForCount(qsizetype n, int timeoutMs = 5000)
    {
        return olvex_test::processEventsUntil([&] { return events.size() >= n; }, timeoutMs);
    }
    bool waitForError(int timeoutMs = 5000)
    {
        return olvex_test::processEventsUntil([&] { return !errors.isEmpty(); }, timeoutMs);
    }
};

// Keeps the snapshot's order, so comparing lists checks the order of the result as well as its
// members.
QStringList ids(const QuerySnapshot& snap)
{
    QStringList out;
    for (const DocumentSnapshot& d : snap.docs())
        out << d.id();
    return out;
}

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_url = freshDatabaseUrl();
        // An empty address means no server was started for the run; ASSERT stops SetUp so no test
        // body runs against nothing.
        ASSERT_FALSE(m_url.isEmpty()) << "No test server: run these tests through ctest, which starts one.";
        m_core = PostgresCore::open(m_url);
        // Transactions go through the store's facade, whose references name their store.
        m_db = Firestore::connect(m_url);
    }

    DocumentSnapshot get(const QString& path) { return wait(m_core->getDocument(path)); }
    // Each helper commits a one-write batch; a refused write throws out of wait, and errorCode
    // turns that into its code.
    void commit(std::vector<Write> writes) { wait(m_core->commit(std::move(writes))); }
    void set(const QString& path, const ValueMap& data) { commit({Write{Write::Kind::Set, path, data}}); }
    void update(const QString& path, const ValueMap& data) { commit({Write{Write::Kind::Update, path, data}}); }
    void remove(const QString& path) { commit({Write{Write::Kind::Delete, path, {}}}); }
    QuerySnapshot query(const QuerySpec& spec) { return wait(m_core->runQuery(spec)); }
    void transact(const std::function<void(Transaction&)>& fn) { olvex_test::await(m_db.runTransaction(fn)); }
    DocumentReference ref(const QString& path) { return m_db.doc(path); }
    std::optional<QString> sql(const QString& text, bool mayFail = false) { return rawSql(m_url, text, mayFail); }

    QString m_url;
    std::shared_ptr<PostgresCore> m_core;
    // Scratch directory for files a test needs, such as the password file; it is removed with the
    // fixture.
    QTemporaryDir m_dir;
    Firestore m_db;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QuerySpec collectionOf(const QString& path)
{
    QuerySpec spec;
    spec.collectionPath = path;
    return spec;
}

} // namespace

// --- Tables ----------------------------------------------------------------------

TEST_F(PostgresStoreTest, OpeningPreparesTheTablesOnceAndRefusesNewerOrForeignOnes)
{
    EXPECT_EQ(sql("SELECT value FROM olvex_meta WHERE key = 'schemaVersion'"), QStringLiteral("1"));
    // A second client and the migration find the tables in place.
    auto second = PostgresCore::open(m_url);
    // Running the migration on tables that are already in place must leave them usable for the
    // write below.
    PostgresCore::migrate(m_url);
    set(kPatients + "/p1", {{"name", "Lina"}});
    EXPECT_EQ(wait(second->getDocument(kPatients + "/p1")).get("name").toString(), QStringLiteral("Lina"));

    // Version 2 stands for tables newer than this code understands, so opening refuses with
    // failed-precondition.
    sql("UPDATE olvex_meta SET value = '2' WHERE key = 'schemaVersion'");
    EXPECT_EQ(errorCode([&] { PostgresCore::open(m_url); }), QStringLiteral("failed-precondition"));
    // The version is still 2 here, so data-loss rather than failed-precondition shows the format
    // check is made first and wins.
    sql("UPDATE olvex_meta SET value = 'someone-else' WHERE key = 'format'");
    EXPECT_EQ(errorCode([&] { PostgresCore::open(m_url); }), QStringLiteral("data-loss"));
}

TEST_F(PostgresStoreTest, ServerThatCannotBeReachedIsUnavailable)
{
    QTemporaryDir empty;
    // A directory host means a Unix socket; the empty directory and port 1 give a socket nobody
    // listens on, and connect_timeout bounds the wait.
    const QString nowhere = QStringLiteral("postgresql://olvex@/db?host=%1&port=1&connect_timeout=2").arg(empty.path());
    EXPECT_EQ(errorCode([&] { PostgresCore::open(nowhere); }), QStringLiteral("unavailable"));
    EXPECT_EQ(errorCode([&] { PostgresCore::open(QStringLiteral("  ")); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] { PostgresCore::open(QStringLiteral("postgresql://[broken")); }),
              QStringLiteral("invalid-argument"));
    // A password in the address is refused (it belongs in the password file),
    // and the message never repeats it.
    for (const QString& withPassword : {QStringLiteral("postgresql://olvex:secret-word@/db?host=%1").arg(empty.path()),
                                        QStringLiteral("host=%1 dbname=db password=secret-word").arg(empty.path())}) {
        // Both the URI form and the keyword form are checked; open must throw, and its message
        // must not contain the password.
        try {
            PostgresCore::open(withPassword);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid-argument"));
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret-word"))) << e.message().toStdString();
        }
    }
}

TEST_F(PostgresStoreTest, PasswordComesFromThePasswordFile)
{
    // The test server trusts only its own role; every other role gives a password.
    // Roles belong to the whole server, so this one is the process's own.
    const QString role = QStringLiteral("clinic_desk_%1").arg(::getpid());
    sql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'desk-pass-1'").arg(role));
    // The grants let the new role use the tables and sequences the store created under the
    // fixture's role.
    sql(QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO %1").arg(role));
    sql(QStringLiteral("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO %1").arg(role));
    const QString database = sql("SELECT current_database()").value_or(QString());
    QString url = m_url;
    // Relies on the fixture's address naming the olvex user in //olvex@ form; otherwise nothing is
    // replaced and the test runs as olvex.
    url.replace(QStringLiteral("//olvex@"), QStringLiteral("//%1@").arg(role));
    // A password file that does not exist leaves the role without a password, so opening must fail
    // with permission-denied.
    qputenv("PGPASSFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));
    EXPECT_EQ(errorCode([&] { PostgresCore::open(url); }), QStringLiteral("permission-denied"));

    QFile passFile(m_dir.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(passFile.open(QIODevice::WriteOnly));
    // libpq's host:port:database:user:password format, with wildcards for host and port.
    passFile.write(QStringLiteral("*:*:%1:%2:desk-pass-1\n").arg(database, role).toUtf8());
    passFile.close();
    // libpq ignores a password file that group or others can read, so it is limited to its owner.
    passFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(passFile.fileName()));
    auto core = PostgresCore::open(url);
    wait(core->commit({Write{Write::Kind::Set, kPatients + "/p1", {{"n", 1}}}}));
    // The write made as the new role is read back through the fixture's core, showing both reach
    // one database.
    EXPECT_EQ(get(kPatients + "/p1").get("n").toInteger(), 1);
    // The environment and the role are server-wide and process-wide, so both are undone; the core
    // is closed first so its session ends before the role is dropped, and the cleanup may fail
    // without failing the test.
    qunsetenv("PGPASSFILE");
    core.reset();
    sql(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(role), true);
}

// --- Documents -------------------------------------------------------------------

TEST_F(PostgresStoreTest, DocumentsAreSetMergedAndRemovedByPath)
{
    const QString path = kPatients + "/p1";
    // A missing document is a snapshot whose exists() is false, not an error.
    EXPECT_FALSE(get(path).exists());
    set(path, {{"name", "Lina"}, {"age", 7}, {"weight", 7.0}, {"note", Value()}});
    EXPECT_EQ(*get(path).data(), (ValueMap{{"name", "Lina"}, {"age", 7}, {"weight", 7.0}, {"note", Value()}}));
    // Integer 7 and double 7.0 stay distinct kinds after the round trip, and a null field is kept
    // rather than dropped.
    EXPECT_TRUE(get(path).get("age").isInteger());
    EXPECT_TRUE(get(path).get("weight").isDouble());

    // Update merges: deleteField removes age, phone is added and every other field is kept.
    update(path, {{"age", Value::deleteField()}, {"phone", "+962"}});
    EXPECT_EQ(*get(path).data(), (ValueMap{{"name", "Lina"}, {"weight", 7.0}, {"note", Value()}, {"phone", "+962"}}));

    // Update never creates a document, so the missing one stays missing after the refusal.
    EXPECT_EQ(errorCode([&] { update(kPatients + "/missing", {{"a", 1}}); }), QStringLiteral("not-found"));
    EXPECT_FALSE(get(kPatients + "/missing").exists());

    remove(path);
    EXPECT_FALSE(get(path).exists());
    // Removing the document also removes its index rows; with it the only document, the index is
    // empty.
    EXPECT_EQ(sql("SELECT count(*) FROM olvex_field_index"), QStringLiteral("0"));
    // Deleting again succeeds, so Delete needs no existing document.
    remove(path); // removing a missing document is no error
}

TEST_F(PostgresStoreTest, IdsAndFieldsKeepEveryCharacter)
{
    // Path parts are stored as their bytes: no collation, no lost characters.
    const QString id = QString::fromUtf8("\xd8\xb9\xd9\x85\xd8\xb1 a\x01 b");
    const QString field = QStringLiteral("name\u0001x");
    set(kPatients + "/" + id, {{field, "v"}});
    const QuerySnapshot all = query(collectionOf(kPatients));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.docs().at(0).id(), id);
    EXPECT_EQ(all.docs().at(0).get(field).toString(), QStringLiteral("v"));
}

TEST_F(PostgresStoreTest, BadWritesAreRefusedBeforeAnythingIsWritten)
{
    // The last batch starts with a valid write before the bad path, so the check of the whole
    // batch must come before any write of it.
    const std::vector<std::vector<Write>> bad = {
        {Write{Write::Kind::Set, kPatients, {{"a", 1}}}},                            // a collection path
        {Write{Write::Kind::Set, kPatients + "/p1", {{"", 1}}}},                     // an empty field
        {Write{Write::Kind::Set, kPatients + "/p1", {{"a", Value::deleteField()}}}}, // deletion in a set
        {Write{Write::Kind::Set, kPatients + "/p1", {{"a", ValueList{Value::serverTimestamp()}}}}},
        {Write{Write::Kind::Set, kPatients + "/ok", {{"a", 1}}}, Write{Write::Kind::Set, "x//y", {{"a", 1}}}},
    };
    for (const auto& writes : bad)
        EXPECT_EQ(errorCode([&] { commit(writes); }), QStringLiteral("invalid-argument"));
    // Nothing from any batch exists, including the valid first write of the last one.
    EXPECT_TRUE(query(collectionOf(kPatients)).isEmpty());
}

// --- Commit times ------------------------------------------------------------------

TEST_F(PostgresStoreTest, ServerTimestampIsTheCommitTimeAndNeverGoesBack)
{
    // Wall-clock bounds in microseconds; after adds one millisecond for the truncation of
    // currentMSecsSinceEpoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    set(kPatients + "/a", {{"at", Value::serverTimestamp()}, {"nested", ValueMap{{"at", Value::serverTimestamp()}}}});
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    const DocumentSnapshot a = get(kPatients + "/a");
    const qint64 t1 = a.get("at").toTimestamp().toMicrosecondsSinceEpoch();
    // A second of slack each way, since the commit time comes from the server's clock rather than
    // this process's.
    EXPECT_GE(t1, before - 1'000'000); // the server's clock, on this machine
    EXPECT_LE(t1, after + 1'000'000);
    // One commit time is used for every serverTimestamp of the commit, nested ones included.
    EXPECT_EQ(a.get("nested").toMap().value("at"), a.get("at")); // one time for the whole commit

    // A commit whose clock reads earlier than the last commit's time still
    // comes after it.
    const qint64 ahead = t1 + 3'600'000'000LL;
    sql(QStringLiteral("SELECT setval('olvex_commit_clock', %1)").arg(ahead));
    set(kPatients + "/b", {{"at", Value::serverTimestamp()}});
    EXPECT_EQ(get(kPatients + "/b").get("at").toTimestamp().toMicrosecondsSinceEpoch(), ahead + 1);
    update(kPatients + "/b", {{"again", Value::serverTimestamp()}});
    EXPECT_EQ(get(kPatients + "/b").get("again").toTimestamp().toMicrosecondsSinceEpoch(), ahead + 2);
}

// --- Queries -------------------------------------------------------------------------

TEST_F(PostgresStoreTest, QueriesFilterAndOrderOnTheValueOrder)
{
    set(kPatients + "/a", {{"clinic", "c1"}, {"rank", 2}});
    set(kPatients + "/b", {{"clinic", "c1"}, {"rank", 1.5}});
    set(kPatients + "/c", {{"clinic", "c2"}, {"rank", 3}});
    set(kPatients + "/d", {{"clinic", "c1"}, {"rank", "text"}});
    set(kPatients + "/e", {{"clinic", "c1"}});
    set("clinics/c2/patients/z", {{"clinic", "c1"}, {"rank", 0}});

    // z also has clinic c1 but sits in another collection, so only a, b, d and e match, in id
    // order.
    QuerySpec eq = collectionOf(kPatients);
    eq.equalities = {{"clinic", "c1"}};
    EXPECT_EQ(ids(query(eq)), (QStringList{"a", "b", "d", "e"}));

    QuerySpec ordered = eq;
    ordered.orderField = "rank";
    ordered.descending = true;
    // Descending by rank: d (text) comes first because text orders after numbers, then a (2), then
    // b (1.5); e has no rank and is left out, and c is in clinic c2.
    EXPECT_EQ(ids(query(ordered)), (QStringList{"d", "a", "b"})); // text after numbers; no rank, no place

    // A range matches values of its bound's kind only; 2 and 2.0 are equal.
    QuerySpec range = collectionOf(kPatients);
    // Range [1.5, 3.0): b (1.5) and a (2, equal in value to a double) match in ascending order; c
    // (3) fails the strict bound and d's text is not the bound's kind.
    range.rangeField = "rank";
    range.atOrAbove = Value(1.5);
    range.strictlyBelow = Value(3.0);
    EXPECT_EQ(ids(query(range)), (QStringList{"b", "a"}));
    // From 2.0 only a remains; from 4 nothing, since the largest rank is c's 3.
    range.atOrAbove = Value(2.0);
    EXPECT_EQ(ids(query(range)), (QStringList{"a"}));
    range.atOrAbove = Value(4);
    EXPECT_TRUE(query(range).isEmpty());

    EXPECT_EQ(ids(query(collectionOf(kPatients))), (QStringList{"a", "b", "c", "d", "e"}));
}

TEST_F(PostgresStoreTest, QueriesUseTheFieldIndex)
{
    // The plan of the range query reads the index, so its cost follows the
    // result, not the collection.
    const std::optional<QString> plan =
        sql("SET enable_seqscan = off; EXPLAIN (FORMAT JSON) SELECT d.id, d.data FROM olvex_field_index f JOIN "
            "olvex_documents d"
            " ON d.collection = f.collection AND d.id = f.id"
            " WHERE f.collection = '\\x61'::bytea AND f.field = '\\x62'::bytea AND f.key >= '\\x00'::bytea");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->contains(QStringLiteral("olvex_field_index_pkey"))) << plan->toStdString();
}

TEST_F(PostgresStoreTest, DamagedDocumentIsReportedAndCanBeReplaced)
{
    set(kPatients + "/a", {{"n", 1}});
    set(kPatients + "/b", {{"n", 2}});
    // Puts bytes the document codec cannot read into one stored row; the checks below show it is
    // b's.
    sql("UPDATE olvex_documents SET data = '\\xff00'::bytea WHERE id = '\\x62'::bytea");
    EXPECT_EQ(errorCode([&] { get(kPatients + "/b"); }), QStringLiteral("data-loss"));
    // A query skips the unreadable document, returns the rest and names the skipped path in
    // unreadablePaths.
    const QuerySnapshot all = query(collectionOf(kPatients));
    EXPECT_EQ(ids(all), (QStringList{"a"}));
    EXPECT_EQ(all.unreadablePaths(), (QStringList{kPatients + "/b"}));
    // Update must read the old data first, so it fails with data-loss; a set replaces the document
    // without reading it and repairs it.
    EXPECT_EQ(errorCode([&] { update(kPatients + "/b", {{"n", 3}}); }), QStringLiteral("data-loss"));
    set(kPatients + "/b", {{"n", 3}});
    EXPECT_EQ(get(kPatients + "/b").get("n").toInteger(), 3);
}

// --- Transactions and batches ---------------------------------------------------------

TEST_F(PostgresStoreTest, TransactionReadsComeFirstAndAFailureWritesNothing)
{
    set(kPatients + "/a", {{"n", 1}});
    // Reads come before writes; b records the value read (1) while a goes from 1 to 2.
    transact([&](Transaction& tx) {
        const qint64 n = tx.get(ref(kPatients + "/a")).get("n").toInteger();
        tx.update(ref(kPatients + "/a"), {{"n", n + 1}});
        tx.set(ref(kPatients + "/b"), {{"from", n}});
    });
    EXPECT_EQ(get(kPatients + "/a").get("n").toInteger(), 2);
    EXPECT_EQ(get(kPatients + "/b").get("from").toInteger(), 1);

    // A read after a write is refused with invalid-argument, and the set of c before it is not
    // written.
    EXPECT_EQ(errorCode([&] {
                  transact([&](Transaction& tx) {
                      tx.set(ref(kPatients + "/c"), {{"n", 1}});
                      tx.get(ref(kPatients + "/a"));
                  });
              }),
              QStringLiteral("invalid-argument"));
    // An update of a missing document fails the whole transaction, discarding the earlier set of
    // c.
    EXPECT_EQ(errorCode([&] {
                  transact([&](Transaction& tx) {
                      tx.set(ref(kPatients + "/c"), {{"n", 1}});
                      tx.update(ref(kPatients + "/missing"), {{"n", 1}});
                  });
              }),
              QStringLiteral("not-found"));
    // The caller's own exception comes back unchanged in type, and nothing of that run is written.
    EXPECT_THROW(transact([&](Transaction& tx) {
                     tx.set(ref(kPatients + "/c"), {{"n", 1}});
                     throw std::runtime_error("the caller's own failure");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(get(kPatients + "/c").exists());
}

TEST_F(PostgresStoreTest, ConcurrentTransactionsOfTwoClientsLoseNoIncrement)
{
    // Two clients increment one counter at once: conflicting runs are
    // retried, so every increment lands exactly once.
    set(kPatients + "/counter", {{"n", 0}});
    // 25 runs per client, 50 increments in all; runs counts every attempt, retries included, so it
    // can only be 50 or more.
    constexpr int kEach = 25;
    std::atomic<int> runs{0};
    auto increment = [&runs](Firestore db) {
        // The lambda keeps its own store by value, so each run builds its references on the store
        // it runs on.
        return [&runs, db](Transaction& tx) {
            ++runs;
            const DocumentReference counter = db.doc(kPatients + "/counter");
            const qint64 n = tx.get(counter).get("n").toInteger();
            tx.set(counter, {{"n", n + 1}});
        };
    };
    const Firestore other = Firestore::connect(m_url);
    std::vector<QCoro::Task<void>> pending;
    for (int i = 0; i < kEach; ++i) {
        pending.push_back(m_db.runTransaction(increment(m_db)));
        pending.push_back(other.runTransaction(increment(other)));
    }
    for (auto& task : pending)
        olvex_test::await(std::move(task));
    // A counter of exactly 50 means no increment was lost or applied twice.
    EXPECT_EQ(get(kPatients + "/counter").get("n").toInteger(), 2 * kEach);
    EXPECT_GE(runs.load(), 2 * kEach);

    // A reference of another store is refused.
    EXPECT_EQ(errorCode([&] { transact([&](Transaction& tx) { tx.get(other.doc(kPatients + "/counter")); }); }),
              QStringLiteral("invalid-argument"));
}

TEST_F(PostgresStoreTest, BatchCommitsTogetherUpToFiveHundredWrites)
{
    std::vector<Write> writes;
    // Zero-padded ids p000 to p499 sort in numeric order; 500 writes is the most one batch
    // accepts.
    for (int i = 0; i < 500; ++i)
        writes.push_back(
            Write{Write::Kind::Set, kPatients + QStringLiteral("/p%1").arg(i, 3, 10, QLatin1Char('0')), {{"i", i}}});
    commit(writes);
    EXPECT_EQ(query(collectionOf(kPatients)).size(), 500);

    writes.push_back(Write{Write::Kind::Set, kPatients + "/extra", {{"i", 1}}});
    // The 501st write makes the whole batch refused, and extra is not written.
    EXPECT_EQ(errorCode([&] { commit(writes); }), QStringLiteral("invalid-argument"));
    EXPECT_FALSE(get(kPatients + "/extra").exists());

    // Several writes of one document apply in order, and its index rows follow the last.
    commit({Write{Write::Kind::Update, kPatients + "/p000", {{"i", Value::deleteField()}, {"j", 1}}},
            Write{Write::Kind::Update, kPatients + "/p000", {{"j", 2}}},
            Write{Write::Kind::Delete, kPatients + "/p001", {}},
            Write{Write::Kind::Set, kPatients + "/p001", {{"j", 2}}}});
    QuerySpec byJ = collectionOf(kPatients);
    byJ.equalities = {{"j", 2}};
    EXPECT_EQ(ids(query(byJ)), (QStringList{"p000", "p001"}));
    QuerySpec byI = collectionOf(kPatients);
    byI.rangeField = "i";
    byI.strictlyBelow = Value(2);
    EXPECT_TRUE(query(byI).isEmpty());

    // One failing write leaves every other write of its batch unwritten.
    EXPECT_EQ(errorCode([&] {
                  // The Set of new comes first, so not-found for the second write shows the whole
                  // batch was undone.
                  commit({Write{Write::Kind::Set, kPatients + "/new", {{"i", 1}}},
                          Write{Write::Kind::Update, kPatients + "/missing", {{"i", 1}}}});
              }),
              QStringLiteral("not-found"));
    EXPECT_FALSE(get(kPatients + "/new").exists());
}

// --- Live streams ------------------------------------------------------------------------

TEST_F(PostgresStoreTest, StreamsFollowWritesOfEveryClient)
{
    Recorder<DocumentSnapshot> doc;
    m_core->listenDocument(kPatients + "/p1", doc.sink);
    ASSERT_TRUE(doc.waitForCount(1));
    // The first event is the current state, here a missing document.
    EXPECT_FALSE(doc.events.at(0).exists());

    QuerySpec spec = collectionOf(kPatients);
    spec.equalities = {{"clinic", "c1"}};
    spec.orderField = "rank";
    Recorder<QuerySnapshot> q;
    // The id returned is what unlisten takes later.
    const quint64 queryId = m_core->listenQuery(spec, q.sink);
    ASSERT_TRUE(q.waitForCount(1));
    EXPECT_TRUE(q.events.at(0).isEmpty());

    // Another client's write.
    auto other = PostgresCore::open(m_url);
    // A commit by a second core reaches both listeners of this core.
    wait(other->commit({Write{Write::Kind::Set, kPatients + "/p1", {{"clinic", "c1"}, {"rank", 2}}}}));
    ASSERT_TRUE(doc.waitForCount(2));
    EXPECT_EQ(doc.events.at(1).get("rank").toInteger(), 2);
    ASSERT_TRUE(q.waitForCount(2));
    EXPECT_EQ(ids(q.events.at(1)), (QStringList{"p1"}));

    // This client's own write.
    set(kPatients + "/p2", {{"clinic", "c1"}, {"rank", 1}});
    ASSERT_TRUE(q.waitForCount(3));
    // Ordered by rank ascending: p2 (1) before p1 (2).
    EXPECT_EQ(ids(q.events.at(2)), (QStringList{"p2", "p1"}));

    // A program writing the table itself, in its own transaction.
    const QByteArray data = platform::db_detail::encodeDocument({{"clinic", "c1"}, {"rank", 0}});
    sql(QStringLiteral("BEGIN;"
                       "INSERT INTO olvex_documents VALUES (%1, %2, %3);"
                       "INSERT INTO olvex_field_index VALUES (%1, %4, %5, %2), (%1, %6, %7, %2);"
                       "COMMIT")
            .arg(byteaLiteral(kPatients.toUtf8()), byteaLiteral("p3"), byteaLiteral(data), byteaLiteral("clinic"),
                 byteaLiteral(platform::db_detail::indexKey("c1")), byteaLiteral("rank"),
                 byteaLiteral(platform::db_detail::indexKey(0))));
    // p3 has rank 0, so it comes first.
    ASSERT_TRUE(q.waitForCount(4));
    EXPECT_EQ(ids(q.events.at(3)), (QStringList{"p3", "p2", "p1"}));
    // Deleting the listened document's row with raw SQL reaches both listeners: the document
    // stream reports it missing and the query drops it.
    sql("DELETE FROM olvex_documents WHERE id = '\\x7031'::bytea");
    ASSERT_TRUE(doc.waitForCount(3));
    EXPECT_FALSE(doc.events.at(2).exists());
    ASSERT_TRUE(q.waitForCount(5));
    EXPECT_EQ(ids(q.events.at(4)), (QStringList{"p3", "p2"}));

    // A write outside the result gives no event; nor does anything after unlisten.
    set(kPatients + "/p9", {{"clinic", "c2"}});
    m_core->unlisten(queryId);
    set(kPatients + "/p8", {{"clinic", "c1"}, {"rank", 5}});
    // 200 ms of event pumping gives late events the chance to arrive before the count is checked.
    olvex_test::processEventsFor(200);
    EXPECT_EQ(q.events.size(), 5);
    EXPECT_TRUE(doc.errors.isEmpty());
    EXPECT_TRUE(q.errors.isEmpty());
}

TEST_F(PostgresStoreTest, LostConnectionEndsStreamsAndTheNextOperationReconnects)
{
    set(kPatients + "/p1", {{"n", 1}});
    Recorder<DocumentSnapshot> doc;
    m_core->listenDocument(kPatients + "/p1", doc.sink);
    ASSERT_TRUE(doc.waitForCount(1));

    // The server ends this client's session, as a restart or a network cut does.
    sql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                       " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    ASSERT_TRUE(doc.waitForError());
    // Exactly one error, unavailable: the stream ends and is not resumed.
    EXPECT_EQ(doc.errors, (QStringList{"unavailable"}));

    // Nothing acknowledged was lost, and the client carries on.
    EXPECT_EQ(get(kPatients + "/p1").get("n").toInteger(), 1);
    set(kPatients + "/p1", {{"n", 2}});
    EXPECT_EQ(get(kPatients + "/p1").get("n").toInteger(), 2);
    Recorder<DocumentSnapshot> again;
    m_core->listenDocument(kPatients + "/p1", again.sink);
    ASSERT_TRUE(again.waitForCount(1));
    update(kPatients + "/p1", {{"n", 3}});
    ASSERT_TRUE(again.waitForCount(2));
    EXPECT_EQ(again.events.at(1).get("n").toInteger(), 3);
}

// A server of its own, killed while a client writes: every write the client
// saw acknowledged is there when the server comes back, and the client
// carries on without being opened again.
TEST(PostgresServerKillTest, KilledServerLosesNoAcknowledgedWrite)
{
    QTemporaryDir state;
    // Runs the script with an action and the state directory, returning its exit code; 0 means
    // success.
    const auto server = [&](const char* action) {
        return QProcess::execute(QStringLiteral(OLVEX_POSTGRES_SERVER_SCRIPT),
                                 {QString::fromLatin1(action), state.path()});
    };
    ASSERT_EQ(server("start"), 0);
    // The start action writes the server's address to a file in the state directory; trimmed drops
    // the line ending.
    const QString url = QString::fromUtf8(readAll(state.filePath(QStringLiteral("url")))).trimmed();
    {
        auto core = PostgresCore::open(url);
        // Only the writer thread touches the vector until join; the main thread polls the atomic
        // count instead.
        std::vector<int> acknowledged; // the writer's until it is joined
        std::atomic<int> acknowledgedCount{0};
        std::atomic<bool> failed{false};
        std::thread writer([&] {
            // Stops at the first failure, or after 100000 writes.
            for (int i = 0; i < 100000 && !failed; ++i) {
                try {
                    wait(core->commit({Write{Write::Kind::Set,
                                             kPatients + QStringLiteral("/p%1").arg(i),
                                             {{"i", i}, {"at", Value::serverTimestamp()}}}}));
                    // An id is recorded only once its commit has returned without throwing, which
                    // is what acknowledged means here.
                    acknowledged.push_back(i);
                    ++acknowledgedCount;
                } catch (const DatabaseException& e) {
                    // Once the server is killed, the only failure allowed is unavailable.
                    EXPECT_EQ(e.code(), QStringLiteral("unavailable")) << e.message().toStdString();
                    failed = true;
                }
            }
        });
        // Let some writes land, then kill the server in the middle of the others.
        olvex_test::processEventsUntil([&] { return acknowledgedCount > 50 || failed; });
        EXPECT_FALSE(failed);
        ASSERT_EQ(server("kill"), 0);
        writer.join();
        // Had the writer not failed, it finished all its writes before the kill and the test would
        // prove nothing.
        ASSERT_TRUE(failed);
        ASSERT_EQ(server("restart"), 0);

        // The same client reconnects on its next operation.
        const QuerySnapshot all = wait(core->runQuery(collectionOf(kPatients)));
        QSet<QString> present;
        for (const DocumentSnapshot& d : all.docs())
            present.insert(d.id());
        // Each acknowledged id must be present; the write that was in flight at the kill may or
        // may not be, and is not checked.
        for (const int i : acknowledged)
            EXPECT_TRUE(present.contains(QStringLiteral("p%1").arg(i))) << "lost acknowledged write " << i;
        // A new write and read show the client keeps working after the reconnect.
        wait(core->commit({Write{Write::Kind::Set, kPatients + "/after", {{"i", 1}}}}));
        EXPECT_TRUE(wait(core->getDocument(kPatients + "/after")).exists());
    }
    // Stopped after the scope has closed the core, whether or not the checks passed.
    server("stop");
}
