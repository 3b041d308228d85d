// The cloud option that puts the application's store on the clinic's
// database server.

#include "postgres_test_support.h"

#include "platform/cloud/cloud_app.h"
#include "support/await.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pg_test;

namespace {

// Each test gets a fresh server database and a temporary folder. The app registry is emptied
// before and after each test, so no app of one test is seen by the next.
class CloudDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_url = freshDatabaseUrl();
        ASSERT_FALSE(m_url.isEmpty()) << "No test server: run these tests through ctest, which starts one.";
        // Store files go into the temporary folder, and the options file points at a file that
        // doesn't exist, so by default no cloud options are read.
        qputenv("OLVEX_STORE_DIR", QFile::encodeName(m_dir.path()));
        qputenv("OLVEX_CLOUD_OPTIONS_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("absent.ini"))));
        // An address left in the environment would otherwise send every test's store to the
        // server.
        qunsetenv("OLVEX_CLOUD_DATABASE_URL");
        CloudApp::resetForTesting();
    }
    void TearDown() override { CloudApp::resetForTesting(); }

    // Writes the given INI text to cloud-options.ini in the temporary folder and makes it the
    // options file the next fromEnvironment reads.
    void writeOptions(const QByteArray& text)
    {
        QFile file(m_dir.filePath(QStringLiteral("cloud-options.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        qputenv("OLVEX_CLOUD_OPTIONS_FILE", QFile::encodeName(file.fileName()));
    }

    QString m_url;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CloudDatabaseTest, TheAddressFromTheEnvironmentPutsTheStoreOnTheServer)
{
    // No options file at all (the default one is in an empty folder).
    qunsetenv("OLVEX_CLOUD_OPTIONS_FILE");
    // Points the config home into the temporary folder, so the user's own configuration can't
    // supply options.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("OLVEX_CLOUD_PROJECT_ID", "clinic-a");
    qputenv("OLVEX_CLOUD_DATABASE_URL", m_url.toUtf8());
    const CloudOptions options = CloudOptions::fromEnvironment();
    EXPECT_EQ(options.databaseUrl, m_url);
    const CloudApp app = CloudApp::initializeApp(options);
    // Both paths are empty when the store lives on the server; the location names the test
    // database instead.
    EXPECT_TRUE(app.storeFilePath().isEmpty());
    EXPECT_TRUE(app.firestore().filePath().isEmpty());
    EXPECT_TRUE(app.firestore().location().contains(QStringLiteral("olvex_test_")))
        << app.firestore().location().toStdString();
    olvex_test::await(app.firestore().doc("clinics/c1").set({{"name", "North"}}));
    // Counting rows on the server directly proves the write went there.
    EXPECT_EQ(rawSql(m_url, QStringLiteral("SELECT count(*) FROM olvex_documents")), QStringLiteral("1"));
    // No store file was made.
    EXPECT_FALSE(QFile::exists(CloudApp::storeFilePathFor(QStringLiteral("clinic-a"))));
    // Unset so the project id doesn't reach later tests.
    qunsetenv("OLVEX_CLOUD_PROJECT_ID");
}

TEST_F(CloudDatabaseTest, TheAddressFromTheOptionsFileAndWithoutOneTheFile)
{
    writeOptions("[cloud]\nprojectId=clinic-b\ndatabaseUrl=\"" + m_url.toUtf8() + "\"\n");
    const CloudApp app = CloudApp::initializeApp(CloudOptions::fromEnvironment());
    olvex_test::await(app.firestore().doc("clinics/c1").set({{"name", "North"}}));
    EXPECT_EQ(rawSql(m_url, QStringLiteral("SELECT count(*) FROM olvex_documents")), QStringLiteral("1"));
    // Clears the first app, so the same project can be initialized again with other options.
    CloudApp::resetForTesting();

    // Without the option the store is the project's file, as before.
    writeOptions("[cloud]\nprojectId=clinic-b\n");
    const CloudApp local = CloudApp::initializeApp(CloudOptions::fromEnvironment());
    EXPECT_EQ(local.storeFilePath(), CloudApp::storeFilePathFor(QStringLiteral("clinic-b")));
    // The document written to the server is absent from the local file, so the two stores are
    // separate.
    EXPECT_FALSE(olvex_test::await(local.firestore().doc("clinics/c1").get()).exists());
}

TEST_F(CloudDatabaseTest, AnAddressWithAPasswordOrNoServerFailsTheStart)
{
    QString withPassword = m_url;
    // Puts a password into the address. Such an address is refused as invalid-argument, and the
    // failed start registers no app.
    withPassword.replace(QStringLiteral("//olvex@"), QStringLiteral("//olvex:hunter2@"));
    CloudOptions options;
    options.projectId = QStringLiteral("clinic-c");
    options.databaseUrl = withPassword;
    EXPECT_EQ(errorCode([&] { (void)CloudApp::initializeApp(options); }), QStringLiteral("invalid-argument"));
    EXPECT_TRUE(CloudApp::apps().isEmpty());

    // The host is the temporary folder, read as a socket directory, and no server listens on port
    // 1, so the connection fails with unavailable and again no app is kept.
    options.databaseUrl = QStringLiteral("postgresql://olvex@/db?host=%1&port=1").arg(m_dir.path());
    EXPECT_EQ(errorCode([&] { (void)CloudApp::initializeApp(options); }), QStringLiteral("unavailable"));
    EXPECT_TRUE(CloudApp::apps().isEmpty());
}
