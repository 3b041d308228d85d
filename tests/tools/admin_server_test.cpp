// olvex-admin run as a child process against the clinic's database server
// (a database of its own on the throw-away server CTest starts), and copying
// a clinic between a store file and a server.

#include "platform/database_server/postgres_test_support.h"

#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"

#include "support/await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::AuthClient;
using platform::Firestore;
using platform::Timestamp;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// Result of one tool run: exitCode is -1 after a crash, otherwise the process's exit code; out and
// err hold everything it wrote, decoded as UTF-8.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets its own temporary folder for store files, configuration, outbox and sessions, and
// its own URL from pg_test::newDatabaseUrl, so documents never carry over between tests.
class AdminToolServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_url = pg_test::newDatabaseUrl();
        // An empty URL means no server was started; a fatal assertion in SetUp keeps the test body
        // from running.
        ASSERT_FALSE(m_url.isEmpty()) << "No test server: run these tests through ctest, which starts one.";
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs the tool with every file location pointed into the temporary folder and any database
    // URL or options file from the outer environment removed, so a run reaches only the server its
    // arguments name; extraEnv is applied last and can put such a variable back. input goes to
    // stdin, which is then closed, so a tool reading a password line sees end of input after it.
    Outcome admin(const QStringList& args, const QByteArray& input = {},
                  const QList<QPair<QString, QString>>& extraEnv = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVEX_STORE_DIR"), m_dir.path());
        // With this project id the default store file is olvex-local.olvexdb in the temporary
        // folder, which the tests check for.
        env.insert(QStringLiteral("OLVEX_CLOUD_PROJECT_ID"), QStringLiteral("olvex-local"));
        // No options file: the default one would be in an empty folder.
        env.remove(QStringLiteral("OLVEX_CLOUD_OPTIONS_FILE"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("OLVEX_MAIL_OUTBOX"), path(QStringLiteral("outbox")));
        // Removed so that only an extraEnv entry can select a server through the cloud option.
        env.remove(QStringLiteral("OLVEX_CLOUD_DATABASE_URL"));
        for (const auto& [key, value] : extraEnv)
            env.insert(key, value);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(OLVEX_ADMIN_PATH), args);
        // EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
        // value; the failure is recorded and whatever output exists is still returned.
        EXPECT_TRUE(process.waitForStarted(30000));
        process.write(input);
        process.closeWriteChannel();
        // The joined arguments name the run that hung in the failure message.
        EXPECT_TRUE(process.waitForFinished(120000)) << args.join(' ').toStdString();
        // A crash reports -1, so it never matches an expected exit code of 0, 1 or 2.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Connects on first use and reuses the connection afterwards, so a test that only runs the
    // tool opens none.
    Firestore server()
    {
        if (!m_server.isValid())
            m_server = Firestore::connect(m_url);
        return m_server;
    }

    // Gives the document's fields, or no value when the document does not exist, which the
    // has_value checks below rely on.
    static std::optional<ValueMap> document(const Firestore& store, const QString& docPath)
    {
        return olvex_test::await(store.doc(docPath).get()).data();
    }

    // Every document of the store, by path: the given documents, then every
    // collection the store lists beneath them.
    static QMap<QString, ValueMap> documentsUnder(const Firestore& store, const QStringList& roots)
    {
        QMap<QString, ValueMap> found;
        for (const QString& root : roots) {
            // The root document may be missing while documents exist beneath it; it is then simply
            // absent from the map.
            if (auto data = document(store, root))
                found.insert(root, *data);
            // The copy test's count of 457 needs this list to include nested collections such as
            // conversations/c1/messages, since only the listed collections are read, with no
            // further descent.
            const QStringList collections = olvex_test::await(store.collectionPathsUnder(root));
            for (const QString& collection : collections) {
                const platform::QuerySnapshot snap = olvex_test::await(store.collection(collection).get());
                for (const auto& doc : snap.docs())
                    found.insert(doc.path(), *doc.data());
            }
        }
        return found;
    }

    // Counts the server's document rows in SQL, bypassing the tool, so a refused command can be
    // shown to have written nothing; gives -1 when the query returns no value.
    qsizetype serverRows()
    {
        return pg_test::rawSql(m_url, QStringLiteral("SELECT count(*) FROM olvex_documents"))
            .value_or(QStringLiteral("-1"))
            .toLongLong();
    }

    QTemporaryDir m_dir;
    QString m_url;
    Firestore m_server;
};

// One document with every value kind and the cases a copy could lose: the lowest 64-bit integer,
// 3.0 beside the integer 3, NaN, infinity, negative zero, an embedded NUL among non-ASCII
// characters, an empty string, nanosecond and pre-1970 timestamps, nested lists and maps, and an
// empty map key.
ValueMap everyKindOfValue()
{
    return {{"null", Value()},
            {"yes", true},
            {"count", 3},
            {"big", std::numeric_limits<qint64>::min()},
            {"ratio", 3.0},
            {"negativeZero", -0.0},
            {"notANumber", std::numeric_limits<double>::quiet_NaN()},
            {"infinite", std::numeric_limits<double>::infinity()},
            {"name", QStringLiteral("سارة \u0000 Ünïcode 🦷")},
            {"empty", QString()},
            {"at", Timestamp{1741932000, 123456789}},
            {"beforeEpoch", Timestamp{-86400, 1000}},
            {"list", ValueList{1, 2.5, Value(), QStringLiteral("x"), ValueList{true}}},
            {"map", ValueMap{{"nested", ValueMap{{"deep", Timestamp{1, 2000}}}}, {"", 1}}}};
}

} // namespace

TEST_F(AdminToolServerTest, CommandsWorkOnTheServerGivenOnTheCommandLineOrByTheCloudOption)
{
    // In the first part every command names the server explicitly with --database.
    const QStringList db{QStringLiteral("--database"), m_url};
    // $timestamp and $serverTimestamp are special JSON forms: the microseconds of "at" become
    // 123456000 nanoseconds, and "stamp" is stored as a timestamp filled in on writing.
    const Outcome set = admin(db + QStringList{"doc", "set", "clinics/c1/items/a", R"({"group": "x", "score": 2,
                                               "at": {"$timestamp": "2025-03-14T06:00:00.123456Z"},
                                               "stamp": {"$serverTimestamp": true}})"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    ASSERT_EQ(admin(db + QStringList{"doc", "set", "clinics/c1/items/b", R"({"group": "x", "score": 1})"}).exitCode, 0);
    ASSERT_EQ(admin(db + QStringList{"doc", "set", "clinics/c1/items/c", R"({"group": "y", "score": 0})"}).exitCode, 0);
    const auto stored = document(server(), QStringLiteral("clinics/c1/items/a"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->value("stamp").isTimestamp());
    EXPECT_EQ(stored->value("at"), Value(Timestamp{1741932000, 123456000}));

    const Outcome get = admin(db + QStringList{"doc", "get", "clinics/c1/items/a"});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("at":{"$timestamp":"2025-03-14T06:00:00.123456Z"})")));
    // The filter keeps a (score 2) and b (score 1), and ordering by score ascending puts b first;
    // c is dropped because its group is y.
    const Outcome query =
        admin(db + QStringList{"query", "clinics/c1/items", "--where", R"(group="x")", "--order", "score"});
    ASSERT_EQ(query.exitCode, 0) << query.err.toStdString();
    QStringList ids;
    // The output is one JSON object per line, each carrying the document's id.
    for (const QString& line : query.out.split('\n', Qt::SkipEmptyParts))
        ids.append(QJsonDocument::fromJson(line.toUtf8()).object().value("id").toString());
    EXPECT_EQ(ids, (QStringList{"b", "a"}));

    // An account made on the server signs in there.
    const QString password = QStringLiteral("a long secret 9");
    // The password is read from stdin as one line; the email given in mixed case is stored
    // lowercased, and sign-in uses that form.
    const Outcome added = admin(db + QStringList{"user", "add", "--email", "Lina@Clinic.Example", "--uid", "lina"},
                                password.toUtf8() + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_EQ(document(server(), QStringLiteral("users/lina"))->value("email"), Value("lina@clinic.example"));
    // Signing in through AuthClient on the same server shows the credentials the tool stored work
    // outside the tool.
    AuthClient client(server(), {path(QStringLiteral("session")), path(QStringLiteral("outbox"))});
    olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("lina@clinic.example"), password));
    EXPECT_EQ(client.currentUser()->uid, QStringLiteral("lina"));
    const Outcome member = admin(db + QStringList{"clinic", "add", "--id", "c1", "--name", "North"});
    EXPECT_EQ(member.exitCode, 0) << member.err.toStdString();
    EXPECT_EQ(admin(db + QStringList{"member", "add", "--clinic", "c1", "--user", "lina", "--role", "owner"}).exitCode,
              0);
    EXPECT_EQ(document(server(), QStringLiteral("clinics/c1/members/lina"))->value("role"), Value("owner"));

    // Without --store or --database the tool follows the application: the
    // server of the cloud option, and no store file is made.
    const Outcome byOption =
        admin({"doc", "get", "clinics/c1/items/b"}, {}, {{QStringLiteral("OLVEX_CLOUD_DATABASE_URL"), m_url}});
    ASSERT_EQ(byOption.exitCode, 0) << byOption.err.toStdString();
    EXPECT_TRUE(byOption.out.contains(QStringLiteral(R"("score":1)")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("olvex-local.olvexdb"))));
    // Without the option, the default file, as before.
    EXPECT_EQ(admin({"doc", "set", "clinics/f/items/z", R"({"v": 1})"}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("olvex-local.olvexdb"))));
    // The document written through the default file must not have reached the server.
    EXPECT_FALSE(document(server(), QStringLiteral("clinics/f/items/z")).has_value());

    // Both at once is refused before anything is opened or written.
    const qsizetype rows = serverRows();
    const Outcome both = admin({"--store", path(QStringLiteral("other.olvexdb")), "--database", m_url, "doc", "set",
                                "clinics/c2", R"({"v": 1})"});
    // Exit code 2 marks arguments refused before anything runs, apart from 1 for an operation that
    // failed, as the later cases also show.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.err.contains(QStringLiteral("not both"))) << both.err.toStdString();
    EXPECT_EQ(serverRows(), rows);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("other.olvexdb"))));
}

TEST_F(AdminToolServerTest, MigrateCreatesTheTablesAndAgainFindsThemUpToDate)
{
    // to_regclass gives NULL for a missing table, which the test expects as no value: the database
    // starts without the schema.
    EXPECT_FALSE(pg_test::rawSql(m_url, QStringLiteral("SELECT to_regclass('olvex_meta')::text")).has_value());
    const Outcome first = admin({"--database", m_url, "migrate"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("schema before: none; after: version 1"))) << first.out.toStdString();
    EXPECT_EQ(pg_test::rawSql(m_url, QStringLiteral("SELECT value FROM olvex_meta WHERE key = 'schemaVersion'")),
              QStringLiteral("1"));
    // A document written between the two runs shows that the second migrate leaves data in place.
    olvex_test::await(server().doc(QStringLiteral("clinics/kept")).set({{"v", 1}}));

    const Outcome again = admin({"--database", m_url, "migrate"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("schema before: version 1; after: version 1 (already up to date)")))
        << again.out.toStdString();
    EXPECT_EQ(document(server(), QStringLiteral("clinics/kept"))->value("v"), Value(1));
    // The address is named by role, server and database only.
    EXPECT_TRUE(again.out.contains(m_url.section('/', 3).section('?', 0, 0))) << again.out.toStdString();

    // Tables of a newer version are refused and left alone.
    pg_test::rawSql(m_url, QStringLiteral("UPDATE olvex_meta SET value = '2' WHERE key = 'schemaVersion'"));
    const Outcome newer = admin({"--database", m_url, "migrate"});
    // A recorded version above the one the tool knows is an operation failure (1), not a usage
    // error.
    EXPECT_EQ(newer.exitCode, 1);
    EXPECT_TRUE(newer.err.contains(QStringLiteral("failed-precondition"))) << newer.err.toStdString();

    // A store file is made by its first opening, and checked by the next.
    const QString file = path(QStringLiteral("new.olvexdb"));
    const Outcome created = admin({"--store", file, "migrate"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    EXPECT_TRUE(created.out.contains(QStringLiteral("created"))) << created.out.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    const Outcome checked = admin({"--store", file, "migrate"});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("up to date"))) << checked.out.toStdString();
}

TEST_F(AdminToolServerTest, CopyFromAFileToTheServerAndBackKeepsEveryDocumentAndValue)
{
    const QString source = path(QStringLiteral("source.olvexdb"));
    const QString password = QStringLiteral("sami's secret 1");
    ASSERT_EQ(admin({"--store", source, "user", "add", "--email", "sami@clinic.example", "--uid", "sami"},
                    password.toUtf8() + "\n")
                  .exitCode,
              0);
    ASSERT_EQ(admin({"--store", source, "clinic", "add", "--id", "smile", "--name", "Smile"}).exitCode, 0);
    ASSERT_EQ(admin({"--store", source, "member", "add", "--clinic", "smile", "--user", "sami", "--role", "doctor",
                     "--assign"})
                  .exitCode,
              0);
    {
        // The block destroys this handle before the file is opened again and read by the tool.
        const Firestore file = Firestore::open(source);
        olvex_test::await(file.doc("clinics/smile/patients/p1").set(everyKindOfValue()));
        // The timestamp is filled in when written to the file; the round trip must keep that
        // stored time instead of stamping a new one.
        olvex_test::await(file.doc("clinics/smile/patients/p2").set({{"stamp", Value::serverTimestamp()}}));
        olvex_test::await(file.doc("clinics/smile/conversations/c1/messages/m1").set({{"text", "hi"}}));
        olvex_test::await(file.doc("clinics/smile/members/sami/notificationReads/f1").set({{"read", true}}));
        // Beneath a document that does not exist.
        olvex_test::await(file.doc("clinics/smile/ghost/g/deeper/d1").set({{"v", 1}}));
        // 450 documents: more than one batch.
        platform::WriteBatch batch = file.batch();
        for (int i = 0; i < 450; ++i)
            batch.set(file.doc(QStringLiteral("clinics/smile/appointments/a%1").arg(i, 3, 10, QLatin1Char('0'))),
                      {{"n", i}});
        olvex_test::await(batch.commit());
        // Neither another clinic nor a look-alike id is part of the copy.
        olvex_test::await(file.doc("clinics/other").set({{"v", 1}}));
        olvex_test::await(file.doc("clinics/smile2/patients/p1").set({{"v", 1}}));
        olvex_test::await(file.doc("users/stranger").set({{"v", 1}}));
    }
    const Firestore file = Firestore::open(source);
    // Besides the clinic and its member, the 455 counted are p1, p2, m1, f1, d1 and the 450
    // appointments; the look-alike paths lie outside the root.
    const QMap<QString, ValueMap> original = documentsUnder(file, {QStringLiteral("clinics/smile")});
    ASSERT_EQ(original.size(), 457); // the clinic, its member and 455 more

    // copy takes neither --store nor --database: source and target are named by the --from and
    // --to options.
    const Outcome up = admin({"copy", "--clinic", "smile", "--from-store", source, "--to-database", m_url});
    ASSERT_EQ(up.exitCode, 0) << up.err.toStdString();
    EXPECT_TRUE(up.out.contains(QStringLiteral("Verified"))) << up.out.toStdString();
    // The server's subtree must equal the file's field by field, special values included.
    EXPECT_EQ(documentsUnder(server(), {QStringLiteral("clinics/smile")}), original);
    // The member's profile outside the clinic's path is copied too, while other users, other
    // clinics and the smile2 prefix stay behind.
    EXPECT_EQ(document(server(), QStringLiteral("users/sami")), document(file, QStringLiteral("users/sami")));
    EXPECT_FALSE(document(server(), QStringLiteral("clinics/other")).has_value());
    EXPECT_FALSE(document(server(), QStringLiteral("clinics/smile2/patients/p1")).has_value());
    EXPECT_FALSE(document(server(), QStringLiteral("users/stranger")).has_value());
    // The member signs in on the server with the password of the file.
    AuthClient onServer(server(), {path(QStringLiteral("session-a")), path(QStringLiteral("outbox"))});
    olvex_test::await(onServer.signInWithEmailAndPassword(QStringLiteral("sami@clinic.example"), password));
    EXPECT_EQ(onServer.currentUser()->uid, QStringLiteral("sami"));

    const QString back = path(QStringLiteral("back.olvexdb"));
    // The reverse copy goes to a store file that does not yet exist.
    const Outcome down = admin({"copy", "--clinic", "smile", "--from-database", m_url, "--to-store", back});
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    const Firestore copy = Firestore::open(back);
    const QMap<QString, ValueMap> returned = documentsUnder(copy, {QStringLiteral("clinics/smile")});
    EXPECT_EQ(returned, original);
    // Stored times are kept, never stamped again; NaN and -0.0 come back as such.
    const ValueMap p1 = returned.value(QStringLiteral("clinics/smile/patients/p1"));
    EXPECT_EQ(p1.value("at"), Value(Timestamp{1741932000, 123456789}));
    // NaN never compares equal and -0.0 equals 0.0 as doubles, so both are checked on the doubles
    // themselves.
    EXPECT_TRUE(std::isnan(p1.value("notANumber").toDouble()));
    EXPECT_TRUE(std::signbit(p1.value("negativeZero").toDouble()));
    // count must stay an integer rather than come back as 3.0.
    EXPECT_TRUE(p1.value("count").isInteger());
    EXPECT_EQ(returned.value(QStringLiteral("clinics/smile/patients/p2")).value("stamp"),
              original.value(QStringLiteral("clinics/smile/patients/p2")).value("stamp"));
    EXPECT_EQ(document(copy, QStringLiteral("users/sami")), document(file, QStringLiteral("users/sami")));
    // The account copied back into a file signs in there with the original password as well.
    AuthClient onCopy(copy, {path(QStringLiteral("session-b")), path(QStringLiteral("outbox"))});
    olvex_test::await(onCopy.signInWithEmailAndPassword(QStringLiteral("sami@clinic.example"), password));
    EXPECT_EQ(onCopy.currentUser()->uid, QStringLiteral("sami"));
}

TEST_F(AdminToolServerTest, CopyIsRefusedWithNothingWrittenWhenTheTargetHoldsTheClinicOrOtherAccounts)
{
    const QString source = path(QStringLiteral("source.olvexdb"));
    ASSERT_EQ(admin({"--store", source, "user", "add", "--email", "sami@clinic.example", "--uid", "sami"},
                    "sami's secret 1\n")
                  .exitCode,
              0);
    ASSERT_EQ(admin({"--store", source, "clinic", "add", "--id", "smile", "--name", "Smile"}).exitCode, 0);
    ASSERT_EQ(
        admin({"--store", source, "member", "add", "--clinic", "smile", "--user", "sami", "--role", "staff"}).exitCode,
        0);
    // The temporary handle is opened, written and destroyed within this one statement, before the
    // tool runs.
    olvex_test::await(Firestore::open(source).doc("clinics/smile/patients/p1").set({{"v", 1}}));

    // Only one document beneath the clinic is there: that is enough to refuse.
    olvex_test::await(server().doc("clinics/smile/conversations/c9/messages/m1").set({{"v", 9}}));
    // Taken before the copy, so any row the refused copy wrote would show as a difference.
    const qsizetype before = serverRows();
    const Outcome refused = admin({"copy", "--clinic", "smile", "--from-store", source, "--to-database", m_url});
    EXPECT_EQ(refused.exitCode, 1);
    // Refused with exit 1, and below the row count, the member's profile and the clinic document
    // are all checked unchanged.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("nothing was copied"))) << refused.err.toStdString();
    EXPECT_EQ(serverRows(), before);
    EXPECT_FALSE(document(server(), QStringLiteral("users/sami")).has_value());
    EXPECT_FALSE(document(server(), QStringLiteral("clinics/smile")).has_value());

    // A member's profile that differs on the target is not overwritten.
    olvex_test::await(server().doc("clinics/smile/conversations/c9/messages/m1").remove());
    olvex_test::await(server().doc("users/sami").set({{"email", "someone-else@clinic.example"}}));
    const qsizetype rows = serverRows();
    const Outcome conflict = admin({"copy", "--clinic", "smile", "--from-store", source, "--to-database", m_url});
    EXPECT_EQ(conflict.exitCode, 1);
    // The error names the conflicting document's path.
    EXPECT_TRUE(conflict.err.contains(QStringLiteral("users/sami"))) << conflict.err.toStdString();
    EXPECT_EQ(serverRows(), rows);
    EXPECT_EQ(document(server(), QStringLiteral("users/sami"))->value("email"), Value("someone-else@clinic.example"));
    // The refusal comes before any of the clinic's documents are written.
    EXPECT_FALSE(document(server(), QStringLiteral("clinics/smile/patients/p1")).has_value());

    // A clinic the source does not hold, or the same store twice.
    EXPECT_EQ(admin({"copy", "--clinic", "nowhere", "--from-store", source, "--to-database", m_url}).exitCode, 1);
    // Copying a store onto itself, or a server onto itself, is a usage error (2), unlike an
    // unknown clinic (1).
    EXPECT_EQ(admin({"copy", "--clinic", "smile", "--from-store", source, "--to-store", source}).exitCode, 2);
    EXPECT_EQ(admin({"copy", "--clinic", "smile", "--from-database", m_url, "--to-database", m_url}).exitCode, 2);
    EXPECT_EQ(serverRows(), rows);
}

TEST_F(AdminToolServerTest, BadOrUnreachableAddressesFailClearlyWithoutShowingASecret)
{
    QTemporaryDir empty;
    // The host is an empty folder, so no server socket is found there; connect_timeout=2 keeps
    // each attempt short.
    const QString nowhere = QStringLiteral("postgresql://olvex@/db?host=%1&port=1&connect_timeout=2").arg(empty.path());
    const QString withPassword = m_url;
    // A copy of the working URL with a password put after the user name; that password must never
    // appear in any output.
    const QString secretUrl =
        QString(withPassword).replace(QStringLiteral("olvex@"), QStringLiteral("olvex:hunter2pw@"));
    struct Case {
        QStringList args;
        QList<QPair<QString, QString>> env;
        int exitCode;
        QString says;
    };
    // Exit 2 for arguments refused before connecting; 1 for failures while running and for a bad
    // cloud option, where the configuration is at fault.
    const Case cases[] = {
        {{"--database", nowhere, "doc", "get", "clinics/c1"}, {}, 1, "unavailable"},
        {{"--database", nowhere, "migrate"}, {}, 1, "unavailable"},
        {{"--database", secretUrl, "doc", "get", "clinics/c1"}, {}, 2, "must not hold a password"},
        {{"--database", secretUrl, "migrate"}, {}, 2, "must not hold a password"},
        {{"--database", "postgresql://[broken", "doc", "get", "clinics/c1"}, {}, 2, "not valid"},
        {{"--database", "", "doc", "get", "clinics/c1"}, {}, 2, "--database"},
        {{"copy", "--clinic", "c1", "--from-database", secretUrl, "--to-store", "x.olvexdb"}, {}, 2, "password"},
        {{"copy", "--clinic", "c1", "--from-store", "a.olvexdb"}, {}, 2, "target"},
        {{"copy", "--clinic", "c1", "--from-store", "a", "--from-database", m_url, "--to-store", "b"},
         {},
         2,
         "not both"},
        // From the cloud option: the configuration is at fault, not the command line.
        {{"doc", "get", "clinics/c1"}, {{QStringLiteral("OLVEX_CLOUD_DATABASE_URL"), secretUrl}}, 1, "password"},
        {{"doc", "get", "clinics/c1"}, {{QStringLiteral("OLVEX_CLOUD_DATABASE_URL"), nowhere}}, 1, "unavailable"},
    };
    // Each case is a separate run, and the password check covers both output streams.
    for (const Case& c : cases) {
        const Outcome outcome = admin(c.args, {}, c.env);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n" << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.says)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("hunter2pw")) || outcome.out.contains("hunter2pw"));
    }
    // No case may fall back to creating the default store file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("olvex-local.olvexdb"))));
}

TEST_F(AdminToolServerTest, ACopyThatFailsPartWayRemovesWhatItHadWritten)
{
    const QString source = path(QStringLiteral("source.olvexdb"));
    {
        const Firestore file = Firestore::open(source);
        olvex_test::await(file.doc("clinics/smile").set({{"name", "Smile"}}));
        platform::WriteBatch batch = file.batch();
        // With the clinic document this makes 451 documents to copy.
        for (int i = 0; i < 450; ++i)
            batch.set(file.doc(QStringLiteral("clinics/smile/appointments/a%1").arg(i, 3, 10, QLatin1Char('0'))),
                      {{"n", i}});
        olvex_test::await(batch.commit());
    }
    // The server refuses one document of the second batch, after the first
    // batch has been committed.
    olvex_test::await(server().doc("clinics/elsewhere").set({{"v", 1}}));
    // The trigger rejects the insert of id a420 only. With 451 documents and a first batch of 400,
    // as the expected "after 400 of 451" shows, the first batch commits and the second fails on
    // a420.
    pg_test::rawSql(m_url, QStringLiteral(R"SQL(
CREATE FUNCTION refuse_one() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF convert_from(NEW.id, 'UTF8') = 'a420' THEN RAISE EXCEPTION 'refused for the test'; END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER refuse_one BEFORE INSERT ON olvex_documents FOR EACH ROW EXECUTE FUNCTION refuse_one();
)SQL"));
    const Outcome failed = admin({"copy", "--clinic", "smile", "--from-store", source, "--to-database", m_url});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("after 400 of 451"))) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(QStringLiteral("nothing was copied"))) << failed.err.toStdString();
    // One row, clinics/elsewhere: the 400 documents already committed were removed again.
    EXPECT_EQ(serverRows(), 1);
    EXPECT_TRUE(document(server(), QStringLiteral("clinics/elsewhere")).has_value());

    // Once the server takes it, the same copy goes through.
    pg_test::rawSql(m_url, QStringLiteral("DROP TRIGGER refuse_one ON olvex_documents"));
    const Outcome copied = admin({"copy", "--clinic", "smile", "--from-store", source, "--to-database", m_url});
    EXPECT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    // 452 rows are clinics/elsewhere, the clinic document and its 450 appointments.
    EXPECT_EQ(serverRows(), 452);
}
