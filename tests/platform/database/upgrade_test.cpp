#include "store_test_support.h"
#include "version1_store.h"

#include <QProcess>

#include <memory>

using namespace store_test;
using namespace version1_store;

// A store file of an earlier version, and raw SQL on it.
class EarlierFileTest : public StoreTest {
protected:
    QString sql(const QString& text) { return rawSql(storePath(), text).value_or(QStringLiteral("(null)")); }
    // Migrates the file, which must have been of version `before`, and checks
    // that it is of the current version and whole.
    void expectMigratedFrom(qint64 before)
    {
        const Firestore::FileSchema schema = Firestore::migrateFile(storePath());
        EXPECT_EQ(schema.before, before);
        EXPECT_EQ(schema.after, 3);
        EXPECT_EQ(sql("PRAGMA user_version"), "3");
        EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
    }
};

class UpgradeTest : public EarlierFileTest {
protected:
    void SetUp() override { writeVersion1File(storePath()); }
    CollectionReference patients() { return db().collection(QStringLiteral("clinics/c1/patients")); }
    CollectionReference appointments() { return db().collection(QStringLiteral("clinics/c1/appointments")); }
};

TEST_F(UpgradeTest, AVersion1FileIsBroughtUpToDateWithEveryDocumentQueryAndRule)
{
    expectMigratedFrom(1);
    EXPECT_EQ(sql("SELECT value FROM meta WHERE key = 'schemaVersion'"), "3");
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name IN ('documents', 'field_index', 'changes')"), "0");
    EXPECT_EQ(sql("PRAGMA freelist_count"), "0"); // the old tables' pages are given back

    for (const StoredDoc& doc : documents()) {
        const DocumentSnapshot snap = await(db().doc(doc.path()).get());
        ASSERT_TRUE(snap.exists()) << doc.path().toStdString();
        EXPECT_EQ(*snap.data(), doc.data) << doc.path().toStdString();
    }
    EXPECT_EQ(errorCode([&] { await(db().doc(kDamaged).get()); }), "data-loss");

    // Equality (its damaged document reported, as before), ordering, range,
    // a whole collection, and the collections beneath a document.
    const QuerySnapshot anns = await(patients().where("name", Value("Ann")).get());
    EXPECT_EQ(ids(anns), (QStringList{"p1", "p3"}));
    EXPECT_EQ(anns.unreadablePaths(), QStringList{kDamaged});
    EXPECT_EQ(ids(await(patients().orderBy("age", true).get())), (QStringList{"p3", "p2", "p1"}));
    EXPECT_EQ(ids(await(appointments().whereAtOrAbove("startAt", at(5)).whereStrictlyBelow("startAt", at(20)).get())),
              (QStringList{"a2", "a1"}));
    const QuerySnapshot all = await(patients().get());
    EXPECT_EQ(ids(all), (QStringList{"p1", "p2", "p3", "p4"}));
    EXPECT_EQ(all.unreadablePaths(), QStringList{kDamaged});
    EXPECT_EQ(ids(await(db().collection("clinics/c1/patients/p1/visits").get())), (QStringList{"v1", "v2"}));
    EXPECT_EQ(await(db().collectionPathsUnder("clinics/c1")),
              (QStringList{"clinics/c1/appointments", "clinics/c1/patients", "clinics/c1/patients/p1/visits"}));
    EXPECT_EQ(await(db().collectionPathsUnder("clinics/c2")), QStringList{"clinics/c2/appointments"});

    // The learned rules hold: a new field gets its index from its first
    // query, and a write indexes only the fields that have one.
    EXPECT_EQ(sql("SELECT count(*) FROM index_rules"), "2");
    EXPECT_EQ(ids(await(appointments().where("patientId", Value("p1")).get())), (QStringList{"a1", "a3"}));
    await(appointments().doc("a4").set({{"startAt", at(7)}, {"reason", Value("new")}, {"patientId", Value("p9")}}));
    EXPECT_EQ(sql("SELECT count(*) FROM " + indexRowsTable() + " WHERE collection = 'clinics/c1/appointments'" +
                  " AND field = 'reason'"),
              "0");
    EXPECT_EQ(sql("SELECT count(*) FROM " + indexRowsTable() + " WHERE collection = 'clinics/c1/appointments'" +
                  " AND id = 'a4'"),
              "2");
    EXPECT_EQ(ids(await(appointments().orderBy("startAt").get())), (QStringList{"a2", "a4", "a1", "a3"}));

    // Commits carry on after the file's last one: in time and in change numbers.
    await(db().doc("clinics/c1/patients/p5").set({{"createdAt", Value::serverTimestamp()}}));
    const Value created = await(db().doc("clinics/c1/patients/p5").get()).get("createdAt");
    EXPECT_GT(created.toTimestamp().toMicrosecondsSinceEpoch(), kLastCommitMicros);
    EXPECT_EQ(sql("SELECT max(seq + count - 1) FROM commit_log"), QString::number(kChangeRows + 2));

    // The damaged document can still be replaced.
    await(db().doc(kDamaged).set({{"name", Value("Dee")}}));
    EXPECT_TRUE(await(patients().where("name", Value("Ann")).get()).unreadablePaths().isEmpty());

    // Opened again, it is up to date and nothing is rewritten.
    closeStore();
    const QByteArray before = readBytes(storePath());
    const Firestore::FileSchema again = Firestore::migrateFile(storePath());
    EXPECT_EQ(again.before, 3);
    EXPECT_EQ(again.after, 3);
    EXPECT_EQ(readBytes(storePath()), before);
    EXPECT_EQ(await(db().doc("clinics/c1/patients/p2").get()).get("age"), Value(41));
}

TEST_F(UpgradeTest, AFailedUpgradeLeavesTheVersion1FileAsItWas)
{
    // A table in the way makes the upgrade fail part way through.
    rawSql(storePath(), "CREATE TABLE collections(x)");
    QString message;
    try {
        (void)Firestore::open(storePath());
        ADD_FAILURE() << "opened";
    } catch (const DatabaseException& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains("earlier version")) << message.toStdString();
    EXPECT_TRUE(message.contains("left as it was")) << message.toStdString();

    // Still version 1, whole, and readable the way version 1 reads it.
    EXPECT_EQ(sql("PRAGMA user_version"), "1");
    EXPECT_EQ(sql("SELECT value FROM meta WHERE key = 'schemaVersion'"), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name IN ('docs', 'doc_index', 'commit_log', 'fields')"),
              "0");
    EXPECT_EQ(sql("SELECT count(*) FROM documents"), QString::number(documents().size() + 1));
    EXPECT_EQ(sql("SELECT count(*) FROM changes"), QString::number(kChangeRows - 4));
    EXPECT_EQ(sql("SELECT hex(data) FROM documents WHERE collection = 'clinics/c1/patients' AND id = 'p2'"),
              QString::fromLatin1(encodeDocument(documents()[2].data).toHex().toUpper()));
    EXPECT_EQ(sql("SELECT count(*) FROM field_index WHERE collection = 'clinics/c1/patients' AND field = 'name'"), "5");

    // Once the way is clear it is brought up to date.
    rawSql(storePath(), "DROP TABLE collections");
    const Firestore::FileSchema schema = Firestore::migrateFile(storePath());
    EXPECT_EQ(schema.before, 1);
    EXPECT_EQ(ids(await(patients().where("name", Value("Ann")).get())), (QStringList{"p1", "p3"}));
}

TEST_F(UpgradeTest, AReaderOfAnotherConnectionKeepsItsViewWhileTheFileIsUpgraded)
{
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storePath()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const auto count = [reader](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(reader, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return qint64(-1);
        const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -2;
        sqlite3_finalize(stmt);
        return n;
    };
    exec(reader, "BEGIN");
    ASSERT_EQ(count("SELECT count(*) FROM documents"), qint64(documents().size() + 1));

    EXPECT_EQ(Firestore::migrateFile(storePath()).before, 1);
    // Within its read transaction, the reader still sees version 1 whole.
    EXPECT_EQ(count("SELECT count(*) FROM documents"), qint64(documents().size() + 1));
    exec(reader, "COMMIT");
    // After it, the new version.
    EXPECT_LT(count("SELECT count(*) FROM documents"), 0); // no such table
    EXPECT_EQ(count("SELECT count(*) FROM docs"), qint64(documents().size() + 1));
    sqlite3_close(reader);
    EXPECT_EQ(ids(await(patients().where("name", Value("Ann")).get())), (QStringList{"p1", "p3"}));
}

TEST_F(UpgradeTest, ProcessesOpeningTheFileAtOnceUpgradeItOnce)
{
    // Each process finds version 1; the first to take the write lock brings
    // the file up to date, and the others find it done.
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = 0; i < 3; ++i) {
        auto helper = std::make_unique<QProcess>();
        helper->start(QStringLiteral(OLVEX_STORE_HELPER),
                      {QStringLiteral("set"), storePath(), QStringLiteral("clinics/c1/patients/h%1").arg(i),
                       QStringLiteral("name"), QStringLiteral("helper %1").arg(i)});
        helpers.push_back(std::move(helper));
    }
    for (auto& helper : helpers) {
        ASSERT_TRUE(helper->waitForFinished(60000));
        EXPECT_EQ(helper->exitCode(), 0) << helper->readAllStandardError().toStdString();
    }
    EXPECT_EQ(Firestore::migrateFile(storePath()).before, 3);
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sql("SELECT count(*) FROM docs"), QString::number(documents().size() + 4));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(await(db().doc(QStringLiteral("clinics/c1/patients/h%1").arg(i)).get()).get("name"),
                  Value(QStringLiteral("helper %1").arg(i)));
    for (const StoredDoc& doc : documents())
        EXPECT_EQ(*await(db().doc(doc.path()).get()).data(), doc.data) << doc.path().toStdString();
}

class UpgradeFrom2Test : public EarlierFileTest { };

TEST_F(UpgradeFrom2Test, AVersion2FileKeepsItsDocumentsAndItsChangeNumbersAndTimeCarryOn)
{
    // A file as version 2 left it: the same tables but for its log, which
    // held a row per changed document, the time in the last row of a commit.
    const qint64 lastCommit = QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch() * 1000;
    {
        Firestore store = Firestore::open(storePath());
        WriteBatch batch = store.batch();
        for (const char* id : {"p1", "p2", "p3"})
            batch.set(store.doc(QStringLiteral("clinics/c1/patients/") + QLatin1String(id)),
                      {{"name", Value(QString::fromLatin1(id))}});
        await(batch.commit());
    }
    sql("DROP TABLE commit_log");
    sql("CREATE TABLE change_log(seq INTEGER PRIMARY KEY, micros INTEGER, path TEXT NOT NULL)");
    sql(QStringLiteral("INSERT INTO change_log VALUES (1, NULL, 'clinics/c1/patients/p1'),"
                       " (2, NULL, 'clinics/c1/patients/p2'), (700, %1, 'clinics/c1/patients/p3')")
            .arg(lastCommit));
    sql("UPDATE meta SET value = 2 WHERE key = 'schemaVersion'");
    sql("PRAGMA user_version = 2");

    expectMigratedFrom(2);
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'change_log'"), "0");
    EXPECT_EQ(ids(await(db().collection("clinics/c1/patients").where("name", Value("p2")).get())), QStringList{"p2"});

    // A listener of this version hears of the next commits; their numbers
    // follow the old log's newest, and their time comes after its time.
    Recorder<QuerySnapshot> rec(db().collection("clinics/c1/patients").snapshots());
    ASSERT_TRUE(rec.waitForCount(1));
    WriteBatch batch = db().batch();
    batch.set(db().doc("clinics/c1/patients/p4"), {{"at", Value::serverTimestamp()}});
    batch.remove(db().doc("clinics/c1/patients/p1"));
    await(batch.commit());
    ASSERT_TRUE(rec.waitForCount(2));
    EXPECT_EQ(ids(rec.events.last()), (QStringList{"p2", "p3", "p4"}));
    EXPECT_EQ(sql("SELECT seq || ' ' || count FROM commit_log"), "701 2");
    EXPECT_GT(await(db().doc("clinics/c1/patients/p4").get()).get("at").toTimestamp().toMicrosecondsSinceEpoch(),
              lastCommit);
}
