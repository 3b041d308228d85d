// The authentication gate end to end over a real store in a temporary folder:
// accounts and documents are written the way the administration tool writes
// them, and the gate runs over the default cloud app like the application.

#include "auth/auth_gate.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_theme.h"
#include "platform/auth/account_admin.h"
#include "platform/auth/auth_client.h"
#include "platform/cloud/cloud_app.h"
#include "platform/database/firestore.h"
#include "screens/appointments_calender/appointments_calender_page.h"
#include "screens/sign_in/kestrova_sign_in.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::AccountAdmin;
using platform::AuthClient;
using platform::CloudApp;
using platform::Firestore;
using platform::ValueMap;

namespace {

const QString kEmail = QStringLiteral("rana@clinic.example");
const QString kPassword = QStringLiteral("long enough 77");
const QString kUid = QStringLiteral("staff-1");

QStringList* capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// The application's frame around the gate: the locale scope and the theme.
struct Window {
    explicit Window(AppLocaleController& controller) : scope(&controller)
    {
        AppTheme::light().applyTo(&scope);
        scope.resize(1100, 760);
        scope.setContent(new AuthGate(&scope));
        scope.show();
    }
    AuthGate* gate() const { return scope.findChild<AuthGate*>(QStringLiteral("auth-gate")); }
    template <class T = QWidget>
    T* find(const QString& key) const
    {
        return scope.findChild<T*>(key);
    }
    // The text of the gate's waiting screen. A read can finish at once, so
    // the screen may already have been replaced (and wait to be deleted).
    QString loadingText() const
    {
        auto* label = find<QLabel>(QStringLiteral("auth-gate-state"));
        return label ? label->text() : QString();
    }
    QString visibleText(const QString& key) const
    {
        auto* label = find<QLabel>(key);
        return label && label->isVisible() ? label->text() : QString();
    }
    // The access screen's buttons keep their full width and its message all
    // of its lines. The layout follows a resize or new texts through posted
    // events, so tests wait for this rather than for a fixed time.
    bool accessScreenFitsItsTexts() const
    {
        auto* retry = find<QPushButton>(QStringLiteral("access-state-retry"));
        auto* signOut = find<QPushButton>(QStringLiteral("access-state-sign-out"));
        auto* message = find<QLabel>(QStringLiteral("access-state-message"));
        return retry && signOut && message && retry->width() >= retry->sizeHint().width() &&
               signOut->width() >= signOut->sizeHint().width() &&
               message->height() >= message->heightForWidth(message->width());
    }
    bool showsAccessScreen() const
    {
        return find(QStringLiteral("access-state")) != nullptr &&
               visibleText(QStringLiteral("access-state-title")) != QString();
    }
    CalendarPage* workspace() const { return find<CalendarPage>(QStringLiteral("calendar-page")); }
    bool showsWorkspace() const { return workspace() && workspace()->isVisible(); }
    bool showsSignIn() const
    {
        auto* page = find(QStringLiteral("sign-in-page"));
        return page && page->isVisible();
    }

    AppLocaleScope scope;
};

class AuthGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("OLVEX_STORE_DIR", m_dir.filePath(QStringLiteral("store")).toUtf8());
        qputenv("OLVEX_CLOUD_PROJECT_ID", "olvex-access-test");
        qputenv("OLVEX_MAIL_OUTBOX", m_dir.filePath(QStringLiteral("outbox")).toUtf8());
        CloudApp::resetForTesting();
        AuthClient::resetForTesting();
        m_app = CloudApp::initializeApp(platform::CloudOptions::fromEnvironment());
        m_store = m_app->firestore();
        olvex_test::await(AccountAdmin(m_store).createAccount(kEmail, kPassword, kUid));
        log.clear();
        capturedLog = &log;
        m_previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        capturedLog = nullptr;
        for (const QString& line : log) {
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        }
        AuthClient::resetForTesting();
        CloudApp::resetForTesting();
        for (const char* name : {"OLVEX_STORE_DIR", "OLVEX_CLOUD_PROJECT_ID", "OLVEX_MAIL_OUTBOX"})
            qunsetenv(name);
    }

    void put(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).set(data)); }
    void update(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).update(data)); }
    AuthClient& auth() { return AuthClient::forApp(*m_app); }
    void signIn() { olvex_test::await(auth().signInWithEmailAndPassword(kEmail, kPassword)); }

    // A member of an open clinic, all documents active.
    void provisionAuthorized()
    {
        put(QStringLiteral("users/") + kUid, {{"defaultClinicId", "c1"}, {"active", true}});
        put(QStringLiteral("clinics/c1/members/") + kUid, {{"role", "doctor"}, {"active", true}});
        put(QStringLiteral("clinics/c1"), {{"name", "Amman Dental"}, {"active", true}});
    }

    QTemporaryDir m_dir;
    std::optional<CloudApp> m_app;
    Firestore m_store;
    QStringList log;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

// Every decision other than authorized, and a failed read, explains itself
// on the access screen; a restored session goes straight to the check.
TEST_F(AuthGateTest, EachRefusalShowsItsAccessScreen)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, ValueMap>> documents;
        QString title;
        QString message;
    };
    const QString user = QStringLiteral("users/") + kUid;
    const QString member = QStringLiteral("clinics/c1/members/") + kUid;
    const QString clinic = QStringLiteral("clinics/c1");
    // A working-hours day of the wrong kind makes the clinic unreadable.
    const ValueMap unreadableClinic{{"name", "Broken"}, {"workingHours", ValueMap{{"1", ValueMap{{"open", 9}}}}}};
    const Case cases[] = {
        {"profile-missing",
         {},
         "Account not provisioned",
         "Your sign-in is valid, but no application profile exists. Ask an administrator to provision your account."},
        // Nothing after the profile is read for an inactive one: the broken
        // clinic does not turn the answer into a failure.
        {"user-inactive",
         {{user, {{"defaultClinicId", "c1"}, {"active", false}}},
          {member, {{"active", true}}},
          {clinic, unreadableClinic}},
         "Access disabled",
         "This staff profile is inactive. Contact a clinic administrator."},
        {"inactive-without-clinic",
         {{user, {{"active", false}}}},
         "Access disabled",
         "This staff profile is inactive. Contact a clinic administrator."},
        {"no-clinic",
         {{user, {{"clinicId", "   "}, {"active", true}}}},
         "Clinic access unavailable",
         "No default clinic is assigned to this profile."},
        {"membership-missing",
         {{user, {{"defaultClinicId", "c1"}}}, {clinic, {{"active", true}}}},
         "Clinic access unavailable",
         "You do not have a membership for the assigned clinic."},
        // The clinic is not read for an inactive membership: its broken
        // document does not turn the answer into a failure.
        {"membership-inactive",
         {{user, {{"defaultClinicId", "c1"}}}, {member, {{"role", "staff"}}}, {clinic, unreadableClinic}},
         "Clinic access unavailable",
         "Your clinic membership is inactive."},
        {"clinic-missing",
         {{user, {{"clinicId", "c1"}}}, {member, {{"active", true}}}},
         "Clinic access unavailable",
         "The assigned clinic could not be found."},
        {"clinic-inactive",
         {{user, {{"defaultClinicId", "c1"}}},
          {member, {{"active", true}}},
          {clinic, {{"name", "Closed"}, {"active", false}}}},
         "Access disabled",
         "The assigned clinic is inactive."},
        {"failure",
         {{user, {{"defaultClinicId", "c1"}}}, {member, {{"active", true}}}, {clinic, unreadableClinic}},
         "Unable to verify access",
         "The clinic connection could not be verified. Try again."},
    };
    signIn();
    const AppLocalizations arabic(QStringLiteral("ar"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& path : {user, member, clinic})
            olvex_test::await(m_store.doc(path).remove());
        for (const auto& [path, data] : c.documents)
            put(path, data);

        AppLocaleController controller;
        Window window(controller);
        EXPECT_EQ(window.loadingText(), QStringLiteral("Checking clinic access..."));
        EXPECT_EQ(window.gate()->display(), AuthGate::Display::signedIn);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
        EXPECT_EQ(window.visibleText(QStringLiteral("access-state-title")), c.title);
        EXPECT_EQ(window.visibleText(QStringLiteral("access-state-message")), c.message);
        auto* retry = window.find<QPushButton>(QStringLiteral("access-state-retry"));
        auto* signOut = window.find<QPushButton>(QStringLiteral("access-state-sign-out"));
        ASSERT_TRUE(retry && signOut);
        EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
        EXPECT_EQ(signOut->text(), QStringLiteral("Sign out"));
        EXPECT_EQ(window.find(QStringLiteral("access-state-card"))->width(), 480);
        window.scope.grab().save(QStringLiteral("/tmp/olvex-access-%1-en.png").arg(QLatin1String(c.name)));

        // A language change re-applies the texts of the same screen; the
        // check is not made again.
        QPointer<QWidget> screen = window.find(QStringLiteral("access-state"));
        olvex_test::await(controller.setLocale(QStringLiteral("ar")));
        EXPECT_EQ(window.find(QStringLiteral("access-state")), screen.data());
        EXPECT_EQ(window.visibleText(QStringLiteral("access-state-title")), arabic.text(c.title));
        EXPECT_NE(window.visibleText(QStringLiteral("access-state-title")), c.title);
        EXPECT_EQ(window.visibleText(QStringLiteral("access-state-message")), arabic.text(c.message));
        EXPECT_EQ(retry->text(), arabic.text(QStringLiteral("Retry")));
        EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
        EXPECT_TRUE(olvex_test::processEventsUntil([&] { return window.accessScreenFitsItsTexts(); }, 30000));
        EXPECT_GE(retry->width(), retry->sizeHint().width());
        EXPECT_GE(signOut->width(), signOut->sizeHint().width());
        window.scope.grab().save(QStringLiteral("/tmp/olvex-access-%1-ar.png").arg(QLatin1String(c.name)));
    }
}

TEST_F(AuthGateTest, AuthorizedMemberOpensTheWorkspaceOfTheDefaultClinic)
{
    // clinicId names another clinic: the default one counts.
    put(QStringLiteral("users/") + kUid, {{"defaultClinicId", "c1"}, {"clinicId", "c2"}});
    put(QStringLiteral("clinics/c1/members/") + kUid, {{"role", "doctor"}, {"active", true}});
    put(QStringLiteral("clinics/c1"), {{"name", "Amman Dental"}, {"active", true}});
    put(QStringLiteral("clinics/c2"), {{"name", "Elsewhere"}, {"active", false}});
    signIn();

    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));
    EXPECT_EQ(window.workspace()->displayClinicName(), QStringLiteral("Amman Dental"));
    olvex_test::processEventsFor(100);
    window.scope.grab().save(QStringLiteral("/tmp/olvex-access-workspace.png"));
}

TEST_F(AuthGateTest, RetryAfterTheClinicIsActivatedOpensTheWorkspace)
{
    provisionAuthorized();
    update(QStringLiteral("clinics/c1"), {{"active", false}});
    signIn();
    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    EXPECT_EQ(window.visibleText(QStringLiteral("access-state-message")),
              QStringLiteral("The assigned clinic is inactive."));

    // A change made meanwhile counts only once Retry is pressed.
    update(QStringLiteral("clinics/c1"), {{"active", true}});
    olvex_test::processEventsFor(100);
    EXPECT_FALSE(window.showsWorkspace());

    QTest::mouseClick(window.find<QPushButton>(QStringLiteral("access-state-retry")), Qt::LeftButton);
    EXPECT_EQ(window.loadingText(), QStringLiteral("Checking clinic access..."));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));
    EXPECT_EQ(window.workspace()->displayClinicName(), QStringLiteral("Amman Dental"));
}

TEST_F(AuthGateTest, SignOutFromTheAccessScreenReturnsToTheSignInPage)
{
    signIn(); // no profile
    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    QTest::mouseClick(window.find<QPushButton>(QStringLiteral("access-state-sign-out")), Qt::LeftButton);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsSignIn(); }));
    EXPECT_EQ(window.gate()->display(), AuthGate::Display::signedOut);
    EXPECT_FALSE(auth().currentUser().has_value());
    EXPECT_TRUE(
        olvex_test::processEventsUntil([&] { return window.find(QStringLiteral("authorization-loader")) == nullptr; }));
}

TEST_F(AuthGateTest, WithoutASessionTheGateRestoresThenAsksForASignIn)
{
    provisionAuthorized();
    AppLocaleController controller;
    Window window(controller);
    EXPECT_EQ(window.gate()->display(), AuthGate::Display::restoring);
    EXPECT_EQ(window.loadingText(), QStringLiteral("Restoring your session..."));
    window.scope.grab().save(QStringLiteral("/tmp/olvex-access-restoring-en.png"));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsSignIn(); }));

    // Signing in on the page hands over to the access check, then the workspace.
    QTest::keyClicks(window.find<QLineEdit>(QStringLiteral("sign-in-email")), QStringLiteral("  ") + kEmail);
    QTest::keyClicks(window.find<QLineEdit>(QStringLiteral("sign-in-password")), kPassword);
    QTest::keyClick(window.find<QLineEdit>(QStringLiteral("sign-in-password")), Qt::Key_Return);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }, 15000));
    EXPECT_EQ(window.gate()->display(), AuthGate::Display::signedIn);

    // Signing out of the workspace and in again as another user runs a new check.
    olvex_test::await(AccountAdmin(m_store).createAccount(QStringLiteral("omar@clinic.example"), kPassword,
                                                          QStringLiteral("staff-2")));
    QTest::mouseClick(window.find<QAbstractButton>(QStringLiteral("nav-sign-out")), Qt::LeftButton);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsSignIn(); }));
    olvex_test::await(auth().signInWithEmailAndPassword(QStringLiteral("omar@clinic.example"), kPassword));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    EXPECT_EQ(window.visibleText(QStringLiteral("access-state-title")), QStringLiteral("Account not provisioned"));
}

TEST_F(AuthGateTest, ArabicLoadingScreens)
{
    AppLocaleController controller;
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    const AppLocalizations arabic(QStringLiteral("ar"));
    {
        Window window(controller);
        EXPECT_EQ(window.loadingText(), arabic.text(QStringLiteral("Restoring your session...")));
        window.scope.grab().save(QStringLiteral("/tmp/olvex-access-restoring-ar.png"));
    }
    signIn();
    Window window(controller);
    EXPECT_EQ(window.loadingText(), arabic.text(QStringLiteral("Checking clinic access...")));
    window.scope.grab().save(QStringLiteral("/tmp/olvex-access-checking-ar.png"));
    olvex_test::await(controller.setLocale(QStringLiteral("en")));
    EXPECT_EQ(window.loadingText(), QStringLiteral("Checking clinic access..."));
    window.scope.grab().save(QStringLiteral("/tmp/olvex-access-checking-en.png"));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
}

TEST_F(AuthGateTest, NarrowAccessScreenStacksItsButtons)
{
    signIn(); // no profile
    AppLocaleController controller;
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    window.scope.resize(260, 640);
    auto* retry = window.find<QPushButton>(QStringLiteral("access-state-retry"));
    auto* signOut = window.find<QPushButton>(QStringLiteral("access-state-sign-out"));
    // The window's new size and the relayout it causes arrive as events.
    EXPECT_TRUE(olvex_test::processEventsUntil(
        [&] { return window.scope.width() == 260 && retry->y() != signOut->y() && window.accessScreenFitsItsTexts(); },
        30000));
    EXPECT_NE(retry->y(), signOut->y());
    auto* message = window.find<QLabel>(QStringLiteral("access-state-message"));
    EXPECT_GE(message->height(), message->heightForWidth(message->width())); // not clipped
    EXPECT_GE(retry->width(), retry->sizeHint().width());
    EXPECT_GE(signOut->width(), signOut->sizeHint().width());
    window.scope.grab().save(QStringLiteral("/tmp/olvex-access-narrow-ar.png"));
}
