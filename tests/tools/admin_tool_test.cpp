// olvex-admin run as a child process over a temporary store.

#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"

#include "platform/database/version1_store.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using platform::AuthClient;
using platform::AuthException;
using platform::Firestore;
using platform::Value;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class AdminToolTest : public ::testing::Test {
protected:
    // Stops the test at once if the temporary directory could not be made, because the store path,
    // the outbox and the session file are all built from it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The same path goes to every tool run through --store and to the in-process store() handle,
    // so what the child process writes is read back here from the very same file.
    QString storePath() const { return m_dir.filePath(QStringLiteral("olvex-local.olvexdb")); }

    // Each child inherits the system environment with the store directory, project id and mail
    // outbox redirected into the temporary directory. The outbox is the same folder later handed
    // to AuthClient, so reset mails from either side land in one place the test can list.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVEX_STORE_DIR"), m_dir.path());
        env.insert(QStringLiteral("OLVEX_CLOUD_PROJECT_ID"), QStringLiteral("olvex-local"));
        env.insert(QStringLiteral("OLVEX_MAIL_OUTBOX"), m_dir.filePath(QStringLiteral("outbox")));
        return env;
    }

    // Runs the tool to completion, always prefixing --store and the path before args. The input
    // bytes are written to standard input and the channel is closed, so a tool that reads a
    // password sees end of input rather than waiting. Start and finish timeouts are soft
    // expectations, so an Outcome is still returned after a hang.
    Outcome admin(const QStringList& args, const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(OLVEX_ADMIN_PATH), QStringList{QStringLiteral("--store"), storePath()} + args);
        EXPECT_TRUE(process.waitForStarted(30000));
        // An empty input writes nothing, but closing the write channel still gives end of input,
        // which the no-password and empty-reset cases depend on.
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000)) << args.join(' ').toStdString();
        // A crash or kill becomes -1, so no test that expects 0, 1 or 2 can pass on an abnormal
        // exit.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Opens the store only on first use and then reuses that handle. In the migrate test the first
    // open comes after the tool has already created and upgraded the file.
    Firestore store()
    {
        if (!m_store.isValid())
            m_store = Firestore::open(storePath());
        return m_store;
    }

    // Reads one document synchronously; an empty optional means the document is absent, which is
    // what the has_value checks test.
    std::optional<platform::ValueMap> document(const QString& path)
    {
        return olvex_test::await(store().doc(path).get()).data();
    }

    // Declared before m_store, so members are destroyed in reverse order and the store handle
    // closes before the directory and its files are removed.
    QTemporaryDir m_dir;
    Firestore m_store;
};

TEST_F(AdminToolTest, DocumentsRoundTripIntegersDoublesTimestampsAndSentinels)
{
    // Plain 3 and 3.0 must stay integer and double. "$timestamp" is parsed into a Timestamp, and
    // "$serverTimestamp" is replaced by a timestamp when written. The Arabic name and the mixed
    // array also check UTF-8 and null handling.
    const Outcome set = admin({QStringLiteral("doc"), QStringLiteral("set"), QStringLiteral("clinics/c1"),
                               QStringLiteral(R"({"count": 3, "ratio": 3.0, "name": "سارة",
                                   "at": {"$timestamp": "2025-03-14T06:00:00.123456Z"},
                                   "stamp": {"$serverTimestamp": true}, "tags": [1, 2.5, null]})")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();

    const auto stored = document(QStringLiteral("clinics/c1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->value("count").isInteger());
    EXPECT_TRUE(stored->value("ratio").isDouble());
    EXPECT_TRUE(stored->value("stamp").isTimestamp());
    // The .123456 fraction becomes 123456000 nanoseconds in the second field, so microsecond
    // precision survives the parse.
    EXPECT_EQ(stored->value("at"), Value(platform::Timestamp{1741932000, 123456000}));

    const Outcome get = admin({QStringLiteral("doc"), QStringLiteral("get"), QStringLiteral("clinics/c1")});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    // Raw substring checks pin the output format: the integer prints without a decimal point while
    // the double keeps ".0", so the integer/double split survives a get as well as a set.
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("count":3,)")));
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("ratio":3.0,)")));
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("at":{"$timestamp":"2025-03-14T06:00:00.123456Z"})")));
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("name":"سارة")")));
    EXPECT_TRUE(get.out.contains(QStringLiteral(R"("tags":[1,2.5,null])")));

    // "$delete" removes a field during update while count is overwritten in the same call.
    const Outcome update = admin({QStringLiteral("doc"), QStringLiteral("update"), QStringLiteral("clinics/c1"),
                                  QStringLiteral(R"({"ratio": {"$delete": true}, "count": 4})")});
    ASSERT_EQ(update.exitCode, 0) << update.err.toStdString();
    const auto updated = document(QStringLiteral("clinics/c1"));
    EXPECT_FALSE(updated->contains("ratio"));
    EXPECT_EQ(updated->value("count"), Value(4));

    ASSERT_EQ(admin({QStringLiteral("doc"), QStringLiteral("delete"), QStringLiteral("clinics/c1")}).exitCode, 0);
    // A missing document gives exit 1, kept apart from the exit 2 that the next test uses for
    // malformed commands.
    EXPECT_EQ(admin({QStringLiteral("doc"), QStringLiteral("get"), QStringLiteral("clinics/c1")}).exitCode, 1);
}

TEST_F(AdminToolTest, BadArgumentsFailClearlyAndWriteNothing)
{
    // Writes a document first, so the test can prove that none of the refused commands below
    // changed or added anything.
    ASSERT_EQ(admin({QStringLiteral("doc"), QStringLiteral("set"), QStringLiteral("clinics/keep"),
                     QStringLiteral(R"({"v": 1})")})
                  .exitCode,
              0);
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Exit 2 marks input refused before touching the store: bad or trailing JSON, a non-object, an
    // unparsable timestamp, 101 nested objects, a collection path, an empty segment, a number with
    // a leading zero, a path under _auth, bad query options, an unknown or missing command. Exit 1
    // marks a valid command the store state refuses: updating a missing document.
    const Case cases[] = {
        {{"doc", "set", "clinics/c2", R"({"a": })"}, 2},
        {{"doc", "set", "clinics/c2", R"({"a": 1} x)"}, 2},
        {{"doc", "set", "clinics/c2", "[1, 2]"}, 2},
        {{"doc", "set", "clinics/c2", R"({"at": {"$timestamp": "yesterday"}})"}, 2},
        // Deeper than the store keeps documents.
        {{"doc", "set", "clinics/c2", QString(QStringLiteral("{\"a\":")).repeated(101) + "1" + QString(101, '}')}, 2},
        {{"doc", "set", "clinics", R"({"a": 1})"}, 2},
        {{"doc", "set", "clinics//c2", R"({"a": 1})"}, 2},
        {{"doc", "update", "clinics/c2", R"({"a": 1})"}, 1},
        {{"doc", "update", "clinics/keep", R"({"v": 01})"}, 2},
        {{"doc", "get", "_auth/users/accounts/x"}, 2},
        {{"query", "_auth/users/accounts"}, 2},
        {{"query", "clinics", "--from", "1"}, 2},
        {{"query", "clinics", "--where", "v"}, 2},
        {{"frobnicate"}, 2},
        {{}, 2},
    };
    // Every case must also write something to standard error, so no refusal is silent.
    for (const Case& c : cases) {
        const Outcome outcome = admin(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(outcome.err.isEmpty()) << c.args.join(' ').toStdString();
    }
    // After every refusal the collection still holds exactly one document with its first value, so
    // no failed command left a partial write.
    EXPECT_FALSE(document(QStringLiteral("clinics/c2")).has_value());
    EXPECT_EQ(document(QStringLiteral("clinics/keep"))->value("v"), Value(1));
    EXPECT_EQ(olvex_test::await(store().collection(QStringLiteral("clinics")).get()).size(), 1);
}

// QProcess takes arguments as QString, so raw invalid bytes cannot reach the tool that way. The
// lambda instead runs /bin/sh, whose printf turns octal escapes into raw bytes.
TEST_F(AdminToolTest, ArgumentsThatAreNotUtf8AreRefusedRatherThanRepaired)
{
    // "c/a\xff" and "c/a\xfe" would both become "c/a\uFFFD" and overwrite each other.
    auto rawAdmin = [&](const char* id, const char* json) {
        QProcess shell;
        shell.setProcessEnvironment(environment());
        // After -c the script sees the tool path as $0 and the store path as $1, and exec replaces
        // the shell, so the shell's exit code is the tool's. Because id and json are pasted into a
        // single-quoted printf format, they must hold no single quote and no percent sign.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec \"$0\" --store \"$1\" doc set \"$(printf '%1')\" \"$(printf '%2')\"")
                         .arg(QLatin1String(id), QLatin1String(json)),
                     QStringLiteral(OLVEX_ADMIN_PATH), storePath()});
        // There is no waitForStarted or stdin write here; a failure to start only shows up as a
        // timeout or a wrong exit code.
        EXPECT_TRUE(shell.waitForFinished(60000));
        return Outcome{shell.exitCode(), QString::fromUtf8(shell.readAllStandardOutput()),
                       QString::fromUtf8(shell.readAllStandardError())};
    };
    // Each of the three byte sequences must be refused with exit 2 and a message naming the
    // encoding, not stored under a replacement character.
    for (const char* id : {"c/a\\377", "c/a\\376", "c/a\\355\\240\\200"}) { // the last: an encoded lone surrogate
        const Outcome outcome = rawAdmin(id, R"({"v": 1})");
        EXPECT_EQ(outcome.exitCode, 2) << id;
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("not valid UTF-8"))) << outcome.err.toStdString();
    }
    // Invalid bytes inside a JSON string value are refused the same way as in the path.
    EXPECT_EQ(rawAdmin("c/ok", "{\"v\": \"\\377\"}").exitCode, 2); // in the document too
    // Collection c must still be empty, which shows that none of the four refused writes reached
    // the store.
    EXPECT_TRUE(olvex_test::await(store().collection(QStringLiteral("c")).get()).isEmpty());
    // Proper UTF-8 passes as it is.
    EXPECT_EQ(rawAdmin("c/\\330\\263", R"({"v": 1})").exitCode, 0);
    // The two escaped bytes must arrive as this single character, so valid multi-byte UTF-8 in a
    // path is stored unchanged.
    EXPECT_EQ(document(QStringLiteral("c/") + QChar(0x0633))->value("v"), Value(1));
}

TEST_F(AdminToolTest, MigrateSaysWhetherItCreatedUpgradedOrFoundTheStoreFileUpToDate)
{
    // Run on a store file that does not exist yet, migrate must report that it created the file at
    // version 3.
    const Outcome created = admin({QStringLiteral("migrate")});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    EXPECT_TRUE(created.out.contains(QStringLiteral("schema before: none; after: version 3 (created the store file)")))
        << created.out.toStdString();
    // A second run on the same file must report no change.
    const Outcome again = admin({QStringLiteral("migrate")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("schema before: version 3; after: version 3 (already up to date)")))
        << again.out.toStdString();

    // Removes the version-3 file and its -wal and -shm companions, so nothing from it sits beside
    // the version-1 file written next. Only the main file's removal is asserted, since the
    // companions may not exist.
    ASSERT_TRUE(QFile::remove(storePath()));
    QFile::remove(storePath() + QStringLiteral("-wal"));
    QFile::remove(storePath() + QStringLiteral("-shm"));
    // The version-1 file holds clinics/c1/patients/p2 with age 41, which is checked after the
    // upgrade to show that data survives migration.
    version1_store::writeVersion1File(storePath());
    const Outcome upgraded = admin({QStringLiteral("migrate")});
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err.toStdString();
    EXPECT_TRUE(
        upgraded.out.contains(QStringLiteral("schema before: version 1; after: version 3 (upgraded the store file)")))
        << upgraded.out.toStdString();
    // canonicalPath resolves symbolic links in the temporary path, so the output must name the
    // store directory in that resolved form.
    EXPECT_TRUE(upgraded.out.contains(QDir(m_dir.path()).canonicalPath())) << upgraded.out.toStdString();
    EXPECT_EQ(document(QStringLiteral("clinics/c1/patients/p2"))->value(QStringLiteral("age")), Value(41));
    // A third run on the upgraded file must again find nothing to do.
    const Outcome checked = admin({QStringLiteral("migrate")});
    EXPECT_TRUE(checked.out.contains(QStringLiteral("(already up to date)"))) << checked.out.toStdString();
}

TEST_F(AdminToolTest, QueryFiltersOrdersAndRangesOnTheOrderField)
{
    // Group a has a1..a5 with scores 1,2,3,5,4, and b1 is in group b with score 2. In group a,
    // --from 2 --before 5 on score is half-open [2,5): a2(2), a3(3), a5(4). a4 with score 5 is
    // excluded, and b1 is removed by the group filter.
    const QList<std::tuple<QString, QString, int>> rows{{"a1", "a", 1}, {"a2", "a", 2}, {"a3", "a", 3},
                                                        {"a4", "a", 5}, {"b1", "b", 2}, {"a5", "a", 4}};
    for (const auto& [id, group, score] : rows) {
        ASSERT_EQ(admin({QStringLiteral("doc"), QStringLiteral("set"), QStringLiteral("items/") + id,
                         QStringLiteral(R"({"group": "%1", "score": %2})").arg(group).arg(score)})
                      .exitCode,
                  0);
    }
    // The tool prints one JSON object per line; each line's "id" is collected in order. A line
    // that does not parse gives an empty id and so fails the comparison.
    auto ids = [](const Outcome& outcome) {
        QStringList found;
        for (const QString& line : outcome.out.split('\n', Qt::SkipEmptyParts))
            found.append(QJsonDocument::fromJson(line.toUtf8()).object().value("id").toString());
        return found;
    };
    struct Case {
        QStringList args;
        QStringList expected;
    };
    // --desc reverses the same range. An unquoted score=2 compares as a number and matches one row
    // in each group. --before 2 alone keeps only a1, whose score of 1 is below 2.
    const Case cases[] = {
        {{"--where", R"(group="a")", "--order", "score", "--from", "2", "--before", "5"}, {"a2", "a3", "a5"}},
        {{"--where", R"(group="a")", "--order", "score", "--from", "2", "--before", "5", "--desc"}, {"a5", "a3", "a2"}},
        {{"--where", "score=2"}, {"a2", "b1"}},
        {{"--order", "score", "--before", "2"}, {"a1"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = admin(QStringList{QStringLiteral("query"), QStringLiteral("items")} + c.args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(ids(outcome), c.expected) << c.args.join(' ').toStdString();
    }
}

TEST_F(AdminToolTest, WatchPrintsAChangeMadeByAnotherProcess)
{
    // Runs once watching the single document and once watching its whole collection. Each pass
    // first resets the name to "Before", so the watcher's first line is the current state.
    for (const QString& path : {QStringLiteral("clinics/c1"), QStringLiteral("clinics")}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_EQ(admin({QStringLiteral("doc"), QStringLiteral("set"), QStringLiteral("clinics/c1"),
                         QStringLiteral(R"({"name": "Before"})")})
                      .exitCode,
                  0);
        QProcess watcher;
        watcher.setProcessEnvironment(environment());
        QStringList lines;
        // Only complete lines are taken; a partial line stays buffered in the QProcess until its
        // newline arrives.
        QObject::connect(&watcher, &QProcess::readyReadStandardOutput, &watcher, [&] {
            while (watcher.canReadLine())
                lines.append(QString::fromUtf8(watcher.readLine()).trimmed());
        });
        watcher.start(QStringLiteral(OLVEX_ADMIN_PATH),
                      {QStringLiteral("--store"), storePath(), QStringLiteral("watch"), path});
        // Waits for exactly the initial snapshot before updating, so the update cannot be printed
        // first or race the watcher's start.
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return lines.size() == 1; }, 60000));
        EXPECT_TRUE(lines[0].contains(QStringLiteral("Before")));

        // The name ends with the path's last segment, giving "After c1" and then "After clinics",
        // so the second pass cannot pass on the first pass's value.
        const QString name = QStringLiteral("After ") + path.section('/', -1);
        ASSERT_EQ(admin({QStringLiteral("doc"), QStringLiteral("update"), QStringLiteral("clinics/c1"),
                         QStringLiteral(R"({"name": "%1"})").arg(name)})
                      .exitCode,
                  0);
        // processEventsUntil keeps the event loop running, which is what lets the readyRead
        // handler above append lines.
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return lines.size() >= 2; }, 60000));
        EXPECT_TRUE(lines[1].contains(name));
        // The change line must itself be valid JSON, not just contain the new name.
        EXPECT_FALSE(QJsonDocument::fromJson(lines[1].toUtf8()).isNull()) << lines[1].toStdString();
        // Watch never exits on its own, so it is killed and reaped before the QProcess object is
        // destroyed at the end of the loop body.
        watcher.kill();
        watcher.waitForFinished();
    }
}

TEST_F(AdminToolTest, UsersAreAddedWithAPasswordFromStandardInput)
{
    const QString password = QStringLiteral("a long secret 9");
    // The password reaches the tool only through standard input and must not appear in either
    // output stream.
    const Outcome added =
        admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--email"),
               QStringLiteral("Dr.Lina@Clinic.Example"), QStringLiteral("--uid"), QStringLiteral("lina"),
               QStringLiteral("--display-name"), QStringLiteral("Lina Haddad")},
              password.toUtf8() + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_FALSE(added.out.contains(password));
    EXPECT_FALSE(added.err.contains(password));

    const auto profile = document(QStringLiteral("users/lina"));
    ASSERT_TRUE(profile.has_value());
    // A mixed-case address is stored in lower case, which is why sign-in below uses the lower-case
    // form.
    EXPECT_EQ(profile->value("email"), Value("dr.lina@clinic.example"));
    EXPECT_EQ(profile->value("displayName"), Value("Lina Haddad"));
    EXPECT_EQ(profile->value("active"), Value(true));

    // AuthClient shares the test's store handle and takes the session file path followed by the
    // same outbox folder the tool's environment uses.
    AuthClient client(store(), {m_dir.filePath(QStringLiteral("session")), m_dir.filePath(QStringLiteral("outbox"))});
    olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), password));
    EXPECT_EQ(client.currentUser()->uid, QStringLiteral("lina"));

    struct Case {
        QStringList args;
        QByteArray input;
        int exitCode;
    };
    // Exit 1 means refused by account state or password policy: the address is taken, the password
    // is empty or too short. Exit 2 means a malformed argument: an invalid address, or a uid
    // holding a slash.
    const Case cases[] = {
        {{"user", "add", "--email", "dr.lina@clinic.example"}, "another secret 1\n", 1}, // address taken
        {{"user", "add", "--email", "new@clinic.example"}, "", 1},                       // no password
        {{"user", "add", "--email", "new@clinic.example"}, "short\n", 1},                // too short
        {{"user", "add", "--email", "not-an-address"}, "another secret 1\n", 2},
        {{"user", "add", "--email", "new@clinic.example", "--uid", "a/b"}, "another secret 1\n", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admin(c.args, c.input).exitCode, c.exitCode) << c.args.join(' ').toStdString();
    // None of the refused additions created a profile, so only the first user exists.
    EXPECT_EQ(olvex_test::await(store().collection(QStringLiteral("users")).get()).size(), 1);

    // Disabled, the account cannot sign in; a reset from the outbox sets a new password.
    ASSERT_EQ(admin({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("--email"),
                     QStringLiteral("dr.lina@clinic.example")})
                  .exitCode,
              0);
    // The sign-in must throw user-disabled. ADD_FAILURE records the case where the await returns
    // normally.
    try {
        olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), password));
        ADD_FAILURE() << "a disabled account signed in";
    } catch (const AuthException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("user-disabled"));
    }
    ASSERT_EQ(admin({QStringLiteral("user"), QStringLiteral("enable"), QStringLiteral("--email"),
                     QStringLiteral("dr.lina@clinic.example")})
                  .exitCode,
              0);
    // The reset mail is written after the call answers, so the outbox is polled for up to 10 s
    // instead of read at once.
    olvex_test::await(client.sendPasswordResetEmail(QStringLiteral("dr.lina@clinic.example")));
    // The mail is written just after the answer.
    const QDir outbox(m_dir.filePath(QStringLiteral("outbox")));
    ASSERT_TRUE(olvex_test::processEventsUntil(
        [&] { return !outbox.entryList({QStringLiteral("*.eml")}, QDir::Files).isEmpty(); }, 10000));
    const QStringList mails = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files);
    // Exactly one mail is expected, since only one reset was requested in this fresh directory.
    ASSERT_EQ(mails.size(), 1);
    QFile mail(QDir(m_dir.filePath(QStringLiteral("outbox"))).filePath(mails.first()));
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(mail.readAll());
    // The code is the first non-blank word after the fixed phrase, and the mail must not tell the
    // reader to pass it with --token.
    const QString token =
        QRegularExpression(QStringLiteral("reset code when it asks for it:\\s+(\\S+)")).match(text).captured(1);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(text.contains(QStringLiteral("--token")));
    const QString renewed = QStringLiteral("renewed secret 22");
    // The code comes from standard input, like the password, never from the command line.
    EXPECT_EQ(admin({QStringLiteral("user"), QStringLiteral("reset"), QStringLiteral("--token"), token},
                    renewed.toUtf8() + "\n")
                  .exitCode,
              2);
    // Standard input holds the code on the first line and the new password on the second; passing
    // --token on the command line is refused with exit 2.
    EXPECT_EQ(admin({QStringLiteral("user"), QStringLiteral("reset")}, token.toUtf8() + "\n" + renewed.toUtf8() + "\n")
                  .exitCode,
              0);
    // Reusing the same code fails with exit 1, so a reset code works once. Empty input also fails
    // with exit 1.
    EXPECT_EQ(
        admin({QStringLiteral("user"), QStringLiteral("reset")}, token.toUtf8() + "\nthird secret 333\n").exitCode, 1);
    EXPECT_EQ(admin({QStringLiteral("user"), QStringLiteral("reset")}, "").exitCode, 1);
    // The new password works, which shows the reset reached the same account the client uses.
    olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), renewed));

    // A lock-out after failed sign-ins can be ended by the administrator.
    for (int i = 0; i < AuthClient::kMaxFailedSignIns; ++i) {
        // Each wrong password throws and the error is ignored. Only the count of failures matters,
        // which reaches kMaxFailedSignIns.
        try {
            olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), "wrong"));
        } catch (const AuthException&) {
        }
    }
    // Once locked, even the correct password is refused with too-many-requests and a retry delay
    // above 840 s. value_or(0) makes a missing delay fail the check.
    try {
        olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), renewed));
        ADD_FAILURE() << "a locked-out address signed in";
    } catch (const AuthException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("too-many-requests"));
        EXPECT_GT(e.retryAfterSeconds().value_or(0), 14 * 60);
    }
    // The address is given in a different mix of cases and still matches, and the tool must report
    // that it cleared the lock.
    const Outcome unlock = admin({QStringLiteral("user"), QStringLiteral("unlock"), QStringLiteral("--email"),
                                  QStringLiteral("Dr.Lina@clinic.example")});
    EXPECT_EQ(unlock.exitCode, 0) << unlock.err.toStdString();
    EXPECT_TRUE(unlock.out.contains(QStringLiteral("Cleared"))) << unlock.out.toStdString();
    olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("dr.lina@clinic.example"), renewed));
}

TEST_F(AdminToolTest, ClinicAndMembershipAreProvisioned)
{
    // Creates the user that the member cases refer to by uid.
    ASSERT_EQ(admin({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--email"),
                     QStringLiteral("sami@clinic.example"), QStringLiteral("--uid"), QStringLiteral("sami")},
                    "sami's secret 1\n")
                  .exitCode,
              0);
    // Every optional clinic field is given here, including an Arabic name and a named time zone.
    const Outcome clinic = admin({QStringLiteral("clinic"), QStringLiteral("add"), QStringLiteral("--id"),
                                  QStringLiteral("smile"), QStringLiteral("--name"), QStringLiteral("Smile Dental"),
                                  QStringLiteral("--name-ar"), QStringLiteral("عيادة سمايل"), QStringLiteral("--type"),
                                  QStringLiteral("dental"), QStringLiteral("--timezone"), QStringLiteral("Asia/Amman"),
                                  QStringLiteral("--phone"), QStringLiteral("+962 6 500 1234")});
    ASSERT_EQ(clinic.exitCode, 0) << clinic.err.toStdString();
    const auto stored = document(QStringLiteral("clinics/smile"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value("name"), Value("Smile Dental"));
    EXPECT_EQ(stored->value("clinicType"), Value("dental"));
    EXPECT_EQ(stored->value("timezone"), Value("Asia/Amman"));
    EXPECT_EQ(stored->value("active"), Value(true));
    // workingHours comes back with seven entries although none were passed.
    EXPECT_EQ(stored->value("workingHours").toMap().size(), 7);

    // Each refused command must exit non-zero; the exact code is not fixed here. Afterwards the
    // existing clinic keeps its name and clinics/x was never created, including by the zone and
    // type cases.
    const QStringList refused[] = {
        {"clinic", "add", "--id", "smile", "--name", "Again"},                         // exists
        {"clinic", "add", "--id", "x", "--name", "X", "--timezone", "Mars/Base"},      // no such zone
        {"clinic", "add", "--id", "x", "--name", "X", "--type", "spa"},                // no such type
        {"clinic", "add", "--id", "x/y", "--name", "X"},                               // bad id
        {"member", "add", "--clinic", "smile", "--user", "sami", "--role", "boss"},    // no such role
        {"member", "add", "--clinic", "nowhere", "--user", "sami", "--role", "staff"}, // no clinic
        {"member", "add", "--clinic", "smile", "--user", "nobody", "--role", "staff"}, // no user
    };
    for (const QStringList& args : refused)
        EXPECT_NE(admin(args).exitCode, 0) << args.join(' ').toStdString();
    EXPECT_EQ(document(QStringLiteral("clinics/smile"))->value("name"), Value("Smile Dental"));
    EXPECT_FALSE(document(QStringLiteral("clinics/x")).has_value());

    // With --assign the membership also sets clinicId and defaultClinicId on the user's profile,
    // as the last two checks show.
    const Outcome member = admin({QStringLiteral("member"), QStringLiteral("add"), QStringLiteral("--clinic"),
                                  QStringLiteral("smile"), QStringLiteral("--user"), QStringLiteral("sami"),
                                  QStringLiteral("--role"), QStringLiteral("doctor"), QStringLiteral("--assign")});
    ASSERT_EQ(member.exitCode, 0) << member.err.toStdString();
    const auto membership = document(QStringLiteral("clinics/smile/members/sami"));
    ASSERT_TRUE(membership.has_value());
    EXPECT_EQ(membership->value("role"), Value("doctor"));
    EXPECT_EQ(membership->value("active"), Value(true));
    const auto profile = document(QStringLiteral("users/sami"));
    EXPECT_EQ(profile->value("clinicId"), Value("smile"));
    EXPECT_EQ(profile->value("defaultClinicId"), Value("smile"));
}

TEST_F(AdminToolTest, SeedDemoPrintsAWorkingAccountOnceAndDoesNotDuplicate)
{
    const Outcome first = admin({QStringLiteral("seed-demo")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // The demo credentials are read from a "Sign in with: address / password" line; \S+ means
    // neither may contain whitespace.
    const QRegularExpressionMatch signIn =
        QRegularExpression(QStringLiteral("Sign in with: (\\S+) / (\\S+)")).match(first.out);
    ASSERT_TRUE(signIn.hasMatch()) << first.out.toStdString();
    const QString email = signIn.captured(1);
    const QString password = signIn.captured(2);

    AuthClient client(store(), {m_dir.filePath(QStringLiteral("session")), m_dir.filePath(QStringLiteral("outbox"))});
    olvex_test::await(client.signInWithEmailAndPassword(email, password));
    const QString uid = client.currentUser()->uid;
    const auto profile = document(QStringLiteral("users/") + uid);
    ASSERT_TRUE(profile.has_value());
    // The demo user's default clinic is found through its profile rather than a fixed id.
    const QString clinicId = profile->value("defaultClinicId").toString();
    ASSERT_FALSE(clinicId.isEmpty());
    const auto clinic = document(QStringLiteral("clinics/") + clinicId);
    ASSERT_TRUE(clinic.has_value());
    EXPECT_EQ(clinic->value("timezone"), Value("Asia/Amman"));
    EXPECT_TRUE(clinic->value("followUpTimeLocal").isString());
    EXPECT_EQ(clinic->value("workingHours").toMap().size(), 7);
    EXPECT_EQ(document(QStringLiteral("clinics/%1/members/%2").arg(clinicId, uid))->value("active"), Value(true));

    // The current week in the clinic's zone holds appointments in every status.
    platform::TimeZoneDatabase::initialize();
    const auto zone = platform::TimeZone::named(QStringLiteral("Asia/Amman"));
    const auto now = platform::Clock::nowIn(zone);
    // Weekday 1 is Monday, so a Thursday (4) steps back three days. The day passed can fall
    // outside the month, for example day 2 on a Thursday gives day -1, which inZone must accept
    // for the range to be right.
    const auto monday = platform::DateTime::inZone(zone, now.year(), now.month(), now.day() - (now.weekday() - 1));
    const auto nextMonday = platform::DateTime::inZone(zone, monday.year(), monday.month(), monday.day() + 7);
    // The half-open range [Monday, next Monday) on startAt selects this week's appointments in the
    // clinic's zone.
    const auto week = olvex_test::await(store()
                                            .collection(QStringLiteral("clinics/%1/appointments").arg(clinicId))
                                            .whereAtOrAbove(QStringLiteral("startAt"), Value(monday))
                                            .whereStrictlyBelow(QStringLiteral("startAt"), Value(nextMonday))
                                            .orderBy(QStringLiteral("startAt"))
                                            .get());
    QSet<QString> statuses;
    for (const auto& doc : week.docs())
        statuses.insert(doc.get(QStringLiteral("status")).toString());
    // The set must equal exactly these six, so every status appears this week and no other status
    // does.
    EXPECT_EQ(statuses, (QSet<QString>{"scheduled", "confirmed", "inProgress", "completed", "cancelled", "noShow"}));

    const auto patients =
        olvex_test::await(store().collection(QStringLiteral("clinics/%1/patients").arg(clinicId)).get());
    // At least 24 patients, and every phone must begin with the same prefix.
    EXPECT_GE(patients.size(), 24);
    for (const auto& doc : patients.docs())
        EXPECT_TRUE(doc.get(QStringLiteral("phone")).toString().startsWith(QStringLiteral("+9627")))
            << doc.path().toStdString();
    EXPECT_GT(olvex_test::await(store().collection(QStringLiteral("clinics/%1/feedback").arg(clinicId)).get()).size(),
              0);
    EXPECT_GT(
        olvex_test::await(store().collection(QStringLiteral("clinics/%1/conversations").arg(clinicId)).get()).size(),
        0);

    // The veterinary clinic has animals with their owners.
    bool animals = false;
    // Exactly two clinics are seeded. animals is overwritten for each veterinary clinic, so the
    // result reflects the last one visited and depends on its first patient having an animalName.
    const auto clinics = olvex_test::await(store().collection(QStringLiteral("clinics")).get());
    EXPECT_EQ(clinics.size(), 2);
    for (const auto& doc : clinics.docs()) {
        if (doc.get(QStringLiteral("clinicType")) == Value("veterinary")) {
            const auto vetPatients =
                olvex_test::await(store().collection(doc.path() + QStringLiteral("/patients")).get());
            animals = !vetPatients.isEmpty() && !vetPatients.docs().first().get(QStringLiteral("animalName")).isNull();
        }
    }
    EXPECT_TRUE(animals);

    // A second run changes nothing and cannot show the password again.
    const auto countAll = [&] {
        // Sums the four subcollections of the default clinic, so a second seed that duplicated any
        // of them would raise the total.
        qsizetype total = 0;
        for (const QString& part : {QStringLiteral("patients"), QStringLiteral("appointments"),
                                    QStringLiteral("feedback"), QStringLiteral("conversations")})
            total +=
                olvex_test::await(store().collection(QStringLiteral("clinics/%1/%2").arg(clinicId, part)).get()).size();
        return total;
    };
    const qsizetype before = countAll();
    // The rerun must name the address, hide the password, point to set-password and add nothing.
    // Signing out and back in with the first password shows it was not changed.
    const Outcome second = admin({QStringLiteral("seed-demo")});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(email));
    EXPECT_FALSE(second.out.contains(password));
    EXPECT_TRUE(second.out.contains(QStringLiteral("set-password")));
    EXPECT_EQ(countAll(), before);
    olvex_test::await(client.signOut());
    olvex_test::await(client.signInWithEmailAndPassword(email, password));
}

TEST_F(AdminToolTest, SeedDemoTakesThePasswordFromAFile)
{
    // The file's trailing newline is not part of the password: sign-in below uses the text without
    // it. The owner's address is the one seed-demo uses when the password comes from a file.
    const QString file = m_dir.filePath(QStringLiteral("demo-password"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("demo password 77\n");
    out.close();
    const Outcome seeded = admin({QStringLiteral("seed-demo"), QStringLiteral("--password-file"), file});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err.toStdString();
    AuthClient client(store(), {m_dir.filePath(QStringLiteral("session")), m_dir.filePath(QStringLiteral("outbox"))});
    olvex_test::await(client.signInWithEmailAndPassword(QStringLiteral("owner@demo.olvex.local"),
                                                        QStringLiteral("demo password 77")));
    EXPECT_TRUE(client.currentUser().has_value());
}

} // namespace
