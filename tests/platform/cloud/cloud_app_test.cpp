/*
 * Checks how CloudOptions::fromEnvironment merges OLVEX_CLOUD_* variables with an optional INI
 * file. It also checks how CloudApp turns options into one default app whose store file lies under
 * the store folder. Every test starts with all option variables unset, OLVEX_STORE_DIR pointing
 * into a fresh temporary folder, and the app registry reset. This keeps the process-wide
 * environment and registry from carrying anything between tests. The options tests cover
 * precedence key by key, errors that carry file and line, and the shipped example file. The app
 * tests cover one-time initialization, project id checks, store location, and stores that cannot
 * be opened.
 */
#include "platform/cloud/cloud_app.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using platform::CloudApp;
using platform::CloudOptions;
using platform::DatabaseException;

namespace {

// Every variable fromEnvironment reads. SetUp and TearDown unset all of them, so values from the
// shell or an earlier test cannot change what fromEnvironment returns.
const char* const kOptionVariables[] = {
    "OLVEX_CLOUD_API_KEY",        "OLVEX_CLOUD_APP_ID",       "OLVEX_CLOUD_MESSAGING_SENDER_ID",
    "OLVEX_CLOUD_PROJECT_ID",     "OLVEX_CLOUD_AUTH_DOMAIN",  "OLVEX_CLOUD_STORAGE_BUCKET",
    "OLVEX_CLOUD_MEASUREMENT_ID", "OLVEX_CLOUD_OPTIONS_FILE",
};

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below is built from this folder, so nothing can run without it.
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : kOptionVariables)
            qunsetenv(name);
        // Only the path is set; the store subfolder is not created here, and
        // TheStoreLivesInTheStoreFolderAndWorks relies on CloudApp to make it.
        qputenv("OLVEX_STORE_DIR", storeDir().toUtf8());
        // Reset on both sides: the registry outlives a test, and a test that stops at a failed
        // ASSERT would otherwise leave its app behind.
        CloudApp::resetForTesting();
    }
    void TearDown() override
    {
        CloudApp::resetForTesting();
        for (const char* name : kOptionVariables)
            qunsetenv(name);
        qunsetenv("OLVEX_STORE_DIR");
    }

    [[nodiscard]] QString storeDir() const { return QDir(m_dir.path()).filePath(QStringLiteral("store")); }
    // WriteOnly truncates, so the same name can be rewritten for each case. The QFile closes when
    // it goes out of scope, so the contents are on disk before the path is returned.
    [[nodiscard]] QString writeFile(const QString& name, const QByteArray& contents) const
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }
    // Only projectId is filled; every other option stays empty, which initializeApp accepts
    // throughout these tests.
    static CloudOptions localOptions(const QString& projectId = QStringLiteral("olvex-local"))
    {
        CloudOptions options;
        options.projectId = projectId;
        return options;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CloudTest, WithoutAnySettingTheLocalProjectIsUsedAndNoKey)
{
    const CloudOptions options = CloudOptions::fromEnvironment();
    // With neither option variables nor a file variable, the project falls back to a built-in name
    // and every other option is empty.
    EXPECT_EQ(options.projectId, QStringLiteral("olvex-local"));
    EXPECT_TRUE(options.apiKey.isEmpty());
    EXPECT_TRUE(options.appId.isEmpty());
    EXPECT_TRUE(options.messagingSenderId.isEmpty());
    EXPECT_TRUE(options.authDomain.isEmpty());
    EXPECT_TRUE(options.storageBucket.isEmpty());
    EXPECT_TRUE(options.measurementId.isEmpty());
}

TEST_F(CloudTest, TheEnvironmentWinsOverTheFileKeyByKey)
{
    const QString file = writeFile(QStringLiteral("options.ini"), "[cloud]\n"
                                                                  "apiKey=file-key\n"
                                                                  "appId=file-app\n"
                                                                  "messagingSenderId=11111111111\n"
                                                                  "projectId=file-project\n"
                                                                  "authDomain=file.auth\n"
                                                                  "storageBucket=file.bucket\n"
                                                                  "measurementId=G-FILE000000\n");
    qputenv("OLVEX_CLOUD_OPTIONS_FILE", file.toUtf8());
    qputenv("OLVEX_CLOUD_API_KEY", "env-key");
    qputenv("OLVEX_CLOUD_PROJECT_ID", "env-project");
    qputenv("OLVEX_CLOUD_MEASUREMENT_ID", ""); // empty counts as unset

    // Only apiKey and projectId come from variables. measurementId falls back to the file because
    // its variable is empty, and the rest come from the file.
    const CloudOptions options = CloudOptions::fromEnvironment();
    EXPECT_EQ(options.apiKey, QStringLiteral("env-key"));
    EXPECT_EQ(options.projectId, QStringLiteral("env-project"));
    EXPECT_EQ(options.appId, QStringLiteral("file-app"));
    EXPECT_EQ(options.messagingSenderId, QStringLiteral("11111111111"));
    EXPECT_EQ(options.authDomain, QStringLiteral("file.auth"));
    EXPECT_EQ(options.storageBucket, QStringLiteral("file.bucket"));
    EXPECT_EQ(options.measurementId, QStringLiteral("G-FILE000000"));
}

TEST_F(CloudTest, AllOptionsCanComeFromTheEnvironment)
{
    qputenv("OLVEX_CLOUD_OPTIONS_FILE", QDir(m_dir.path()).filePath(QStringLiteral("absent.ini")).toUtf8());
    // Pairs each variable with the member it fills, so one loop sets all seven variables and
    // another checks all seven members.
    const struct {
        const char* variable;
        QString CloudOptions::*member;
    } cases[] = {
        {"OLVEX_CLOUD_API_KEY", &CloudOptions::apiKey},
        {"OLVEX_CLOUD_APP_ID", &CloudOptions::appId},
        {"OLVEX_CLOUD_MESSAGING_SENDER_ID", &CloudOptions::messagingSenderId},
        {"OLVEX_CLOUD_PROJECT_ID", &CloudOptions::projectId},
        {"OLVEX_CLOUD_AUTH_DOMAIN", &CloudOptions::authDomain},
        {"OLVEX_CLOUD_STORAGE_BUCKET", &CloudOptions::storageBucket},
        {"OLVEX_CLOUD_MEASUREMENT_ID", &CloudOptions::measurementId},
    };
    for (const auto& c : cases)
        qputenv(c.variable, QByteArray("value-of-") + c.variable);
    // Every option is set, so the (missing) file is not needed.
    const CloudOptions options = CloudOptions::fromEnvironment();
    for (const auto& c : cases)
        EXPECT_EQ(options.*c.member, QStringLiteral("value-of-") + QLatin1String(c.variable)) << c.variable;
}

TEST_F(CloudTest, ANamedOptionsFileThatCannotBeReadIsAFailure)
{
    qputenv("OLVEX_CLOUD_OPTIONS_FILE", QDir(m_dir.path()).filePath(QStringLiteral("absent.ini")).toUtf8());
    // Here no variable supplies any option, so the named file is needed, and a missing file must
    // throw rather than be skipped.
    EXPECT_THROW((void)CloudOptions::fromEnvironment(), std::runtime_error);
    qputenv("OLVEX_CLOUD_OPTIONS_FILE", m_dir.path().toUtf8()); // a folder
    EXPECT_THROW((void)CloudOptions::fromEnvironment(), std::runtime_error);
}

TEST_F(CloudTest, TheExampleFileShowsEachOptionInItsForm)
{
    // The relative path is joined to the source folder macro by adjacent string literals, so the
    // example is read straight from the sources.
    qputenv("OLVEX_CLOUD_OPTIONS_FILE", OLVEX_SOURCE_DIR "/config/cloud-options.example.ini");
    const CloudOptions options = CloudOptions::fromEnvironment();
    auto matches = [](const QString& pattern, const QString& value) {
        // The pattern is wrapped in ^(?:...)$, so the whole value must fit it, not just some part
        // of it.
        return QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern)).match(value).hasMatch();
    };
    EXPECT_TRUE(matches(QStringLiteral("[A-Za-z0-9]{4}[A-Za-z0-9_-]{35}"), options.apiKey))
        << options.apiKey.toStdString();
    EXPECT_TRUE(matches(QStringLiteral("1:[0-9]{11}:web:[0-9a-f]{22}"), options.appId)) << options.appId.toStdString();
    EXPECT_TRUE(matches(QStringLiteral("[0-9]{11}"), options.messagingSenderId));
    EXPECT_TRUE(matches(QStringLiteral("quorvane-[a-z0-9]{5}"), options.projectId)) << options.projectId.toStdString();
    // authDomain and storageBucket must both begin with the project id followed by a dot.
    EXPECT_TRUE(options.authDomain.startsWith(options.projectId + QLatin1Char('.')));
    EXPECT_TRUE(options.storageBucket.startsWith(options.projectId + QLatin1Char('.')));
    EXPECT_TRUE(matches(QStringLiteral("G-[A-Z0-9]{10}"), options.measurementId));
    // The example can be used as it is.
    EXPECT_NO_THROW((void)CloudApp::initializeApp(options));
}

TEST_F(CloudTest, NoRealOptionValueIsInTheSources)
{
    // A web API key is one 39-character token; the example file's one says
    // that it is a placeholder. App ids and analytics ids carry only zeros.
    const QRegularExpression apiKey(
        QStringLiteral("(?<![A-Za-z0-9_-])[A-Za-z0-9]{4}[A-Za-z0-9_-]{35}(?![A-Za-z0-9_-])"));
    // The app id pattern here is looser than the example check (six or more digits, eight or more
    // hex digits), so shortened ids are found too.
    const QRegularExpression appId(QStringLiteral("1:[0-9]{6,}:web:[0-9a-f]{8,}"));
    const QRegularExpression measurement(QStringLiteral("G-[A-Z0-9]{10}"));
    int scanned = 0;
    // Walks every file under both folders, subfolders included.
    for (const QString& folder : {QStringLiteral("platform/cloud"), QStringLiteral("config")}) {
        QDirIterator it(QStringLiteral(OLVEX_SOURCE_DIR "/") + folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // An unreadable file stops the test instead of being skipped unchecked.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            ++scanned;
            for (auto m = apiKey.globalMatch(text); m.hasNext();) {
                const QString token = m.next().captured();
                // Any token shaped like a key passes only if it contains the word placeholder.
                EXPECT_TRUE(token.contains(QStringLiteral("placeholder")))
                    << file.fileName().toStdString() << ": " << token.toStdString();
            }
            for (auto m = appId.globalMatch(text); m.hasNext();) {
                const QString token = m.next().captured();
                // A found app id passes only if both of its number fields are all zeros.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^1:0+:web:0+$")).match(token).hasMatch())
                    << file.fileName().toStdString() << ": " << token.toStdString();
            }
            for (auto m = measurement.globalMatch(text); m.hasNext();) {
                const QString token = m.next().captured();
                // A found analytics id passes only if it is exactly the all-zero one.
                EXPECT_EQ(token, QStringLiteral("G-0000000000")) << file.fileName().toStdString();
            }
        }
    }
    // At least three files must have been read, so a scan that finds nothing cannot pass.
    EXPECT_GE(scanned, 3);
}

TEST_F(CloudTest, TheDefaultAppIsCreatedOnce)
{
    EXPECT_TRUE(CloudApp::apps().isEmpty());
    // Before any initializeApp, the registry is empty and defaultApp throws logic_error.
    EXPECT_THROW((void)CloudApp::defaultApp(), std::logic_error);

    const CloudApp app = CloudApp::initializeApp(localOptions());
    ASSERT_EQ(CloudApp::apps().size(), 1);
    EXPECT_EQ(CloudApp::apps().front().options(), localOptions());
    EXPECT_EQ(CloudApp::defaultApp().options(), localOptions());
    // The default app and the returned app share one store rather than opening a second one.
    EXPECT_EQ(CloudApp::defaultApp().firestore(), app.firestore());

    // A second initializeApp throws whether its options match the first or not, and the registry
    // stays at one app.
    EXPECT_THROW((void)CloudApp::initializeApp(localOptions()), std::logic_error);
    EXPECT_THROW((void)CloudApp::initializeApp(localOptions(QStringLiteral("other"))), std::logic_error);
    EXPECT_EQ(CloudApp::apps().size(), 1);

    CloudApp::resetForTesting();
    EXPECT_TRUE(CloudApp::apps().isEmpty());
}

TEST_F(CloudTest, TheStoreLivesInTheStoreFolderAndWorks)
{
    EXPECT_EQ(CloudApp::storeDirectory(), storeDir());
    const CloudApp app = CloudApp::initializeApp(localOptions(QStringLiteral("quorvane-ab12c")));
    // The file name is the project id plus ".olvexdb" inside the store folder; for example,
    // quorvane-ab12c becomes <store>/quorvane-ab12c.olvexdb.
    EXPECT_EQ(app.storeFilePath(), QDir(storeDir()).filePath(QStringLiteral("quorvane-ab12c.olvexdb")));
    EXPECT_EQ(CloudApp::storeFilePathFor(QStringLiteral("quorvane-ab12c")), app.storeFilePath());
    ASSERT_TRUE(app.firestore().isValid());
    // Compared as absolute paths, so relative and absolute spellings of the same file are equal.
    EXPECT_EQ(QFileInfo(app.firestore().filePath()).absoluteFilePath(),
              QFileInfo(app.storeFilePath()).absoluteFilePath());
    // The file exists as soon as initializeApp returns, before any write.
    EXPECT_TRUE(QFileInfo::exists(app.storeFilePath()));

    olvex_test::await(
        app.firestore().doc(QStringLiteral("clinics/c1")).set({{QStringLiteral("name"), QStringLiteral("Demo")}}));
    // Read back through defaultApp, so data written through one handle is seen through the other.
    const auto snapshot = olvex_test::await(CloudApp::defaultApp().firestore().doc(QStringLiteral("clinics/c1")).get());
    EXPECT_EQ(snapshot.get(QStringLiteral("name")), platform::Value(QStringLiteral("Demo")));
}

TEST_F(CloudTest, WithoutAStoreFolderTheUsersDataFolderIsUsed)
{
    qunsetenv("OLVEX_STORE_DIR");
    // Without the variable, the store folder falls back to the writable AppDataLocation.
    EXPECT_EQ(CloudApp::storeDirectory(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

TEST_F(CloudTest, AProjectIdThatIsNotAPlainFileNameIsRefused)
{
    // Refused ids: empty, containing separators, uppercase, a dot, a space, a trailing newline, or
    // 65 characters long.
    const QString bad[] = {QString(),
                           QStringLiteral("../escape"),
                           QStringLiteral("a/b"),
                           QStringLiteral("a\\b"),
                           QStringLiteral("Upper"),
                           QStringLiteral("dot.ted"),
                           QStringLiteral("space d"),
                           QStringLiteral("olvex-local\n"),
                           QString(65, QLatin1Char('a'))};
    for (const QString& id : bad) {
        EXPECT_THROW((void)CloudApp::initializeApp(localOptions(id)), std::invalid_argument) << id.toStdString();
        // storeFilePathFor checks ids the same way initializeApp does.
        EXPECT_THROW((void)CloudApp::storeFilePathFor(id), std::invalid_argument) << id.toStdString();
        EXPECT_TRUE(CloudApp::apps().isEmpty());
    }
    // Rejected ids create no file, so the check comes before anything touches the disk.
    EXPECT_TRUE(QDir(storeDir()).entryList(QDir::Files).isEmpty());

    // 64 characters is accepted, so 64 is the longest allowed id.
    EXPECT_NO_THROW((void)CloudApp::initializeApp(localOptions(QString(64, QLatin1Char('a')))));
}

TEST_F(CloudTest, AStoreThatCannotBeOpenedFailsTheStartAndALaterTryWorks)
{
    // The store folder cannot be made: its parent is a plain file.
    const QString blocker = writeFile(QStringLiteral("blocker"), "x");
    // The store folder cannot be created because its parent is a plain file, which initializeApp
    // reports with code "unavailable".
    qputenv("OLVEX_STORE_DIR", QDir(blocker).filePath(QStringLiteral("store")).toUtf8());
    try {
        (void)CloudApp::initializeApp(localOptions());
        FAIL() << "expected a DatabaseException";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }
    // A failed start registers no app, so a later initializeApp is not refused as a second one.
    EXPECT_TRUE(CloudApp::apps().isEmpty());

    // A file that is not a store is reported and left as it was.
    qputenv("OLVEX_STORE_DIR", storeDir().toUtf8());
    ASSERT_TRUE(QDir().mkpath(storeDir()));
    // 4096 bytes of 'g' are not a store. Reading them back afterwards shows the failed open
    // neither rewrote nor truncated the file.
    const QByteArray garbage(4096, 'g');
    const QString storeFile = QDir(storeDir()).filePath(QStringLiteral("olvex-local.olvexdb"));
    {
        QFile file(storeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    EXPECT_THROW((void)CloudApp::initializeApp(localOptions()), DatabaseException);
    EXPECT_TRUE(CloudApp::apps().isEmpty());
    {
        QFile file(storeFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), garbage);
    }

    ASSERT_TRUE(QFile::remove(storeFile));
    // Once the file is gone, the same options start normally; neither failed attempt left an app
    // behind.
    EXPECT_NO_THROW((void)CloudApp::initializeApp(localOptions()));
    EXPECT_EQ(CloudApp::apps().size(), 1);
}

TEST_F(CloudTest, AnOptionsFileThatIsNotValidIsAnErrorWithItsLineNotAnotherStore)
{
    // Each of these once opened "olvex-local": an empty clinic with no accounts.
    const struct {
        const char* contents;
        int line;
    } cases[] = {
        {"[cloud]\nprojectId=clinic-a, b\n", 2},
        {"[cloud]\nthis is not an option\nprojectId=clinic-a\n", 2},
        {"projectId=clinic-a\n", 1},
        {"; only a comment\n", 0},
        {"[cloud]\nprojectID=clinic-a\n", 2},
        {"[cloud]\nprojectId=clinic-a\nprojectId=clinic-b\n", 3},
        {"[cloud]\nprojectId=Clinic A\n", 2},
        {"[cloud]\nprojectId=../elsewhere\n", 2},
        {"[cloud]\nprojectId=clinic-a\n[other]\nkey=value\n", 3},
        {"[cloud]\napiKey=abc\n", 0}, // no project id where the environment gives none
        {"[cloud]\nprojectId=clinic-\xff\n", 0},
    };
    for (const auto& c : cases) {
        const QString file = writeFile(QStringLiteral("options.ini"), c.contents);
        qputenv("OLVEX_CLOUD_OPTIONS_FILE", file.toUtf8());
        try {
            (void)CloudOptions::fromEnvironment();
            // ADD_FAILURE rather than FAIL, so the loop goes on with the remaining cases.
            ADD_FAILURE() << "accepted: " << c.contents;
        } catch (const platform::CloudOptionsError& e) {
            EXPECT_EQ(e.filePath(), file) << c.contents;
            EXPECT_EQ(e.line(), c.line) << c.contents << e.what();
            // The message itself must name the file, not only the error's fields.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(file)) << e.what();
        }
    }
    // A present but broken file is an error even when the environment gives every option it holds.
    qputenv("OLVEX_CLOUD_PROJECT_ID", "clinic-a");
    (void)writeFile(QStringLiteral("options.ini"), "[cloud]\nprojectId=clinic-a, b\n");
    // The variable supplies the project id, yet the broken file still throws.
    EXPECT_THROW((void)CloudOptions::fromEnvironment(), platform::CloudOptionsError);

    // Comments, blanks, spacing, quotes and line endings of another system are fine.
    qunsetenv("OLVEX_CLOUD_PROJECT_ID");
    (void)writeFile(QStringLiteral("options.ini"), "; options\r\n\r\n[cloud]\r\n  projectId = clinic-a  \r\n# x\r\n"
                                                   "apiKey=\"quoted, with a comma\"\r\nappId=\r\n");
    // Surrounding spaces are trimmed, quotes are removed but the comma inside them is kept, CRLF
    // endings and ';' and '#' comment lines are skipped, and an empty value stays empty.
    const CloudOptions options = CloudOptions::fromEnvironment();
    EXPECT_EQ(options.projectId, QStringLiteral("clinic-a"));
    EXPECT_EQ(options.apiKey, QStringLiteral("quoted, with a comma"));
    EXPECT_TRUE(options.appId.isEmpty());
}
