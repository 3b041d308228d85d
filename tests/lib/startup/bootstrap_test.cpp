#include "main.h"

#include "app.h"
#include "auth/auth_gate.h"
#include "core/localization/app_locale_controller.h"
#include "platform/cloud/cloud_app.h"
#include "platform/preferences/preferences.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/test_app.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QStringList* capturedDebug = nullptr;

void captureDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg && capturedDebug)
        capturedDebug->append(message);
}

// A fresh store folder, preferences and cloud core for each test, and the
// debug log captured.
class BootstrapTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        storeDir = m_dir.filePath(QStringLiteral("store"));
        prefsDir = m_dir.filePath(QStringLiteral("prefs"));
        QDir().mkpath(storeDir);
        QDir().mkpath(prefsDir);
        qputenv("OLVEX_STORE_DIR", storeDir.toUtf8());
        qputenv("OLVEX_PREFS_DIR", prefsDir.toUtf8());
        // The cloud options come from a file of the test's own, never the user's.
        const QString options = m_dir.filePath(QStringLiteral("cloud-options.ini"));
        QFile file(options);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[cloud]\nprojectId=olvex-startup-test\n");
        file.close();
        qputenv("OLVEX_CLOUD_OPTIONS_FILE", options.toUtf8());
        platform::Preferences::resetForTesting();
        platform::CloudApp::resetForTesting();
        debugLog.clear();
        capturedDebug = &debugLog;
        m_previousHandler = qInstallMessageHandler(captureDebug);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        capturedDebug = nullptr;
        platform::CloudApp::resetForTesting();
        platform::Preferences::resetForTesting();
        for (const char* name :
             {"OLVEX_STORE_DIR", "OLVEX_PREFS_DIR", "OLVEX_CLOUD_OPTIONS_FILE", "OLVEX_CLOUD_PROJECT_ID"})
            qunsetenv(name);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeOptions(const QByteArray& contents) const
    {
        QFile file(path(QStringLiteral("cloud-options.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    static bool reaches(const FirebaseBootstrap& bootstrap, FirebaseBootstrap::Stage stage)
    {
        return olvex_test::processEventsUntil([&] { return bootstrap.stage() == stage; });
    }

    QString storeDir;
    QString prefsDir;
    QStringList debugLog;

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(BootstrapTest, SpinnerThenRootApplication)
{
    FirebaseBootstrap bootstrap;
    bootstrap.resize(1280, 720);
    EXPECT_EQ(bootstrap.stage(), FirebaseBootstrap::Stage::waiting);
    ASSERT_NE(bootstrap.findChild<QWidget*>(QStringLiteral("startup-spinner")), nullptr);
    auto* shell = bootstrap.findChild<QWidget*>(QStringLiteral("startup-shell"));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->windowTitle(), QStringLiteral("Olvex"));
    EXPECT_EQ(shell->layoutDirection(), Qt::LeftToRight);
    olvex_test::saveScreenshot(bootstrap, QStringLiteral("olvex-startup-spinner"));
    EXPECT_TRUE(platform::CloudApp::apps().isEmpty()); // nothing starts before the first display

    bootstrap.show();
    ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::ready));
    KestrovaApp* app = bootstrap.app();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->localeController(), bootstrap.localeController());
    EXPECT_TRUE(bootstrap.localeController()->savesToPreferences());
    EXPECT_NE(app->findChild<AuthGate*>(QStringLiteral("auth-gate")), nullptr);
    EXPECT_EQ(platform::CloudApp::apps().size(), 1);
    EXPECT_EQ(platform::CloudApp::defaultApp().options().projectId, QStringLiteral("olvex-startup-test"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bootstrap.findChild<QWidget*>(QStringLiteral("startup-spinner")), nullptr);
    EXPECT_FALSE(debugLog.join('\n').contains(QStringLiteral("Firebase initialization failed")));
}

TEST_F(BootstrapTest, StoreFailureOffersRetry)
{
    // Each local problem keeps the screen and its Retry, and names its real
    // cause on a second line in plain words, with the file to look at.
    struct Case {
        const char* name;
        std::function<void(BootstrapTest&)> breakStore;
        std::function<QString(BootstrapTest&)> cause;
        std::function<void(BootstrapTest&)> mend;
    };
    const auto storeFile = [](const QString& folder) {
        return QDir(folder).filePath(QStringLiteral("olvex-startup-test.olvexdb"));
    };
    const auto moveStore = [](BootstrapTest& t) {
        qputenv("OLVEX_STORE_DIR", t.path(QStringLiteral("mended")).toUtf8());
    };
    const Case cases[] = {
        {"store folder cannot be made",
         [](BootstrapTest& t) {
             QFile file(t.path(QStringLiteral("a-file")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not a folder");
             qputenv("OLVEX_STORE_DIR", t.path(QStringLiteral("a-file/store")).toUtf8());
         },
         [&](BootstrapTest& t) {
             return QStringLiteral("The clinic database file cannot be opened, or its folder cannot be written: ") +
                    storeFile(t.path(QStringLiteral("a-file/store")));
         },
         moveStore},
        {"store file is not a store",
         [&](BootstrapTest& t) {
             QFile file(storeFile(t.storeDir));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         },
         [&](BootstrapTest& t) {
             return QStringLiteral("The clinic database file is damaged or is not an Olvex database: ") +
                    storeFile(t.storeDir);
         },
         [&](BootstrapTest& t) { ASSERT_TRUE(QFile::remove(storeFile(t.storeDir))); }},
        {"cloud options file garbled",
         [](BootstrapTest& t) { t.writeOptions("[cloud]\nprojectId=olvex-startup-test, b\n"); },
         [](BootstrapTest& t) {
             return QStringLiteral("The cloud options file has a mistake on line 2: ") +
                    t.path(QStringLiteral("cloud-options.ini"));
         },
         [](BootstrapTest& t) { t.writeOptions("[cloud]\nprojectId=olvex-startup-test\n"); }},
        {"project id not a plain file name", [](BootstrapTest&) { qputenv("OLVEX_CLOUD_PROJECT_ID", "Clinic A"); },
         [](BootstrapTest&) { return QStringLiteral("The project id in the cloud options is not valid: Clinic A"); },
         [](BootstrapTest&) { qunsetenv("OLVEX_CLOUD_PROJECT_ID"); }},
        // The clinic's database server is named by role, server and database,
        // never by the store file it does not use nor by a password.
        {"database server cannot be reached",
         [](BootstrapTest&) {
             qputenv("OLVEX_CLOUD_DATABASE_URL",
                     "postgresql://clinic_desk@/olvex?host=/nonexistent-olvex-folder&connect_timeout=2");
         },
         [](BootstrapTest&) {
             return QStringLiteral(
                 "The clinic database server cannot be reached: clinic_desk@/nonexistent-olvex-folder/olvex");
         },
         [](BootstrapTest&) { qunsetenv("OLVEX_CLOUD_DATABASE_URL"); }},
        {"database address holds a password",
         [](BootstrapTest&) {
             qputenv("OLVEX_CLOUD_DATABASE_URL", "postgresql://clinic_desk:hunter2pw@db.example/olvex");
         },
         [](BootstrapTest&) {
             return QStringLiteral("The clinic database address in the cloud options cannot be used (it must not "
                                   "hold a password): clinic_desk@db.example/olvex");
         },
         [](BootstrapTest&) { qunsetenv("OLVEX_CLOUD_DATABASE_URL"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.breakStore(*this);

        FirebaseBootstrap bootstrap;
        bootstrap.resize(1280, 720);
        bootstrap.show();
        ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::failed));
        EXPECT_TRUE(platform::CloudApp::apps().isEmpty());

        auto* title = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-title"));
        auto* message = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-message"));
        auto* retry = bootstrap.findChild<QPushButton*>(QStringLiteral("startup-retry"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(message, nullptr);
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Can't connect to Olvex"));
        EXPECT_EQ(title->font().pixelSize(), 18);
        EXPECT_EQ(title->font().weight(), QFont::Bold);
        EXPECT_EQ(message->text(), QStringLiteral("Check your internet connection and try again."));
        EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
        EXPECT_NE(bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-icon")), nullptr);
        auto* cause = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-cause"));
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->text(), c.cause(*this));
        EXPECT_EQ(cause->textFormat(), Qt::PlainText);
        const QStringList failures = debugLog.filter(QStringLiteral("Firebase initialization failed: "));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Firebase initialization failed: ")));
        EXPECT_GT(failures.first().size(), QStringLiteral("Firebase initialization failed: ").size());
        olvex_test::saveScreenshot(bootstrap,
                                   QStringLiteral("olvex-startup-failure-%1").arg(QString::number(&c - cases)));

        // Mend it and retry: the spinner, then the root application, with
        // one cloud app.
        c.mend(*this);
        QTest::mouseClick(retry, Qt::LeftButton);
        EXPECT_NE(bootstrap.stage(), FirebaseBootstrap::Stage::failed);
        ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::ready));
        EXPECT_NE(bootstrap.app(), nullptr);
        EXPECT_EQ(platform::CloudApp::apps().size(), 1);
        // The failure view was let go (deleted once control is back in the event loop).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(bootstrap.findChild<QPushButton*>(QStringLiteral("startup-retry")), nullptr);
    }
}

TEST_F(BootstrapTest, LanguageLoadFailureRetriesOnlyTheLoad)
{
    // A stored language that is not a text makes the load fail after the
    // cloud app was created.
    {
        QFile prefs(QDir(prefsDir).filePath(QStringLiteral("olvex-preferences.ini")));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write("[General]\napp_locale=en, ar\n");
    }
    FirebaseBootstrap bootstrap;
    bootstrap.show();
    ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::failed));
    ASSERT_EQ(platform::CloudApp::apps().size(), 1);
    auto* cause = bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-cause"));
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->text(), QStringLiteral("The preferences file cannot be read: ") +
                                 QDir(prefsDir).filePath(QStringLiteral("olvex-preferences.ini")));
    const QString storeFile = platform::CloudApp::defaultApp().storeFilePath();

    olvex_test::await(platform::Preferences::instance().setString(QStringLiteral("app_locale"), QStringLiteral("ar")));
    QTest::mouseClick(bootstrap.findChild<QPushButton*>(QStringLiteral("startup-retry")), Qt::LeftButton);
    ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::ready));
    ASSERT_EQ(platform::CloudApp::apps().size(), 1); // no second app
    EXPECT_EQ(platform::CloudApp::defaultApp().storeFilePath(), storeFile);
    EXPECT_TRUE(bootstrap.localeController()->isArabic());
}

TEST_F(BootstrapTest, ExistingCloudAppIsKept)
{
    platform::CloudApp::initializeApp(platform::CloudOptions::fromEnvironment());
    FirebaseBootstrap bootstrap;
    bootstrap.show();
    ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::ready));
    EXPECT_EQ(platform::CloudApp::apps().size(), 1);
}

TEST_F(BootstrapTest, SavedArabicShowsInTheFirstFrame)
{
    olvex_test::await(platform::Preferences::instance().setString(QStringLiteral("app_locale"), QStringLiteral("ar")));
    platform::Preferences::resetForTesting();

    FirebaseBootstrap bootstrap;
    bootstrap.resize(1280, 720);
    bootstrap.show();
    ASSERT_TRUE(reaches(bootstrap, FirebaseBootstrap::Stage::ready));
    KestrovaApp* app = bootstrap.app();
    ASSERT_NE(app, nullptr);
    // Checked before any further event is processed: the root application was
    // built in Arabic, not switched after its first frame.
    EXPECT_EQ(app->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(app->locale().language(), QLocale::Arabic);
    // Every text the gate shows is already the Arabic one.
    const QList<QLabel*> labels = app->findChildren<QLabel*>();
    int shown = 0;
    for (const QLabel* label : labels) {
        // The product name is the same word in both languages.
        if (label->text().isEmpty() || label->text() == QLatin1String("Olvex"))
            continue;
        ++shown;
        const bool arabic = std::any_of(label->text().cbegin(), label->text().cend(),
                                        [](QChar c) { return c.script() == QChar::Script_Arabic; });
        EXPECT_TRUE(arabic) << label->objectName().toStdString() << ": " << label->text().toStdString();
        EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
    }
    EXPECT_GT(shown, 0);
    olvex_test::saveScreenshot(bootstrap, QStringLiteral("olvex-root-app-arabic"));
}

TEST_F(BootstrapTest, EntryPointBuildsTheBootstrapInTheHostView)
{
    QWidget hostView;
    hostView.resize(1280, 720);
    EXPECT_EQ(olvexAppMain(&hostView, {QStringLiteral("--ignored")}), 0);
    auto* bootstrap = hostView.findChild<FirebaseBootstrap*>();
    ASSERT_NE(bootstrap, nullptr);
    EXPECT_EQ(bootstrap->stage(), FirebaseBootstrap::Stage::waiting);
    hostView.show();
    ASSERT_TRUE(reaches(*bootstrap, FirebaseBootstrap::Stage::ready));
    EXPECT_EQ(bootstrap->size(), hostView.size());
    EXPECT_EQ(olvexAppMain(nullptr, {}), 1);
}

} // namespace
