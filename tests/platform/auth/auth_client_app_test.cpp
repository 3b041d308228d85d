/*
 * Checks that the process-wide AuthClient is the client bound to the default CloudApp: it shares
 * the app's Firestore and keeps its session file and mail outbox beside the app's store file.
 */
#include "platform/auth/auth_client.h"
#include "platform/cloud/cloud_app.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::AuthClient;
using platform::CloudApp;
using platform::CloudOptions;

namespace {

TEST(AuthClientApp, OneClientPerAppKeptBesideItsStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With OLVEX_MAIL_OUTBOX cleared, the outbox location comes from the store location, which is
    // what the outboxPath check below expects.
    qputenv("OLVEX_STORE_DIR", dir.path().toUtf8());
    qunsetenv("OLVEX_MAIL_OUTBOX");
    // Both singletons hold process-wide state, so they are reset before and after the test to keep
    // it from carrying into other tests.
    CloudApp::resetForTesting();
    AuthClient::resetForTesting();

    CloudOptions options;
    options.projectId = QStringLiteral("auth-app-test");
    const CloudApp app = CloudApp::initializeApp(options);

    AuthClient& client = AuthClient::instance();
    EXPECT_EQ(&client, &AuthClient::forApp(app));
    EXPECT_EQ(client.firestore(), app.firestore());
    // The session path is the store file path with ".session" appended; the outbox is a folder
    // named outbox in the store file's directory.
    EXPECT_EQ(client.options().sessionFilePath, app.storeFilePath() + QStringLiteral(".session"));
    EXPECT_EQ(client.options().outboxPath, QFileInfo(app.storeFilePath()).absolutePath() + QStringLiteral("/outbox"));
    EXPECT_FALSE(client.currentUser().has_value());

    AuthClient::resetForTesting();
    CloudApp::resetForTesting();
    qunsetenv("OLVEX_STORE_DIR");
}

} // namespace
