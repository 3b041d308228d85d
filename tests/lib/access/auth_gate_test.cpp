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
#include "repositories/appointment_repository.h"
#include "repositories/clinic_settings_repository.h"
#include "repositories/feedback_resolution_repository.h"
#include "repositories/notification_read_repository.h"
#include "repositories/patient_repository.h"
#include "support/await.h"
#include "support/clinic_access.h"
#include "support/screenshots.h"
#include "support/test_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    // A screen replaced by a click waits for the event loop to delete it, so
    // the visible one is looked for.
    QString visibleText(const QString& key) const
    {
        for (auto* label : scope.findChildren<QLabel*>(key)) {
            if (label->isVisible())
                return label->text();
        }
        return {};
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
    bool showsAccessScreen() const { return visibleText(QStringLiteral("access-state-title")) != QString(); }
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

    // A write through each repository, as the signed-in admin of c1: each
    // is refused with "permission-denied", and the clinic is left as it was.
    void expectEveryWriteRefused()
    {
        const auto contents = [this] {
            std::vector<std::pair<QString, std::optional<ValueMap>>> docs;
            docs.emplace_back(QStringLiteral("clinics/c1"), olvex_test::await(m_store.doc("clinics/c1").get()).data());
            for (const QString& path : olvex_test::await(m_store.collectionPathsUnder(QStringLiteral("clinics/c1")))) {
                const platform::QuerySnapshot found = olvex_test::await(m_store.collection(path).get());
                for (const auto& doc : found.docs())
                    docs.emplace_back(doc.path(), doc.data());
            }
            return docs;
        };
        const auto before = contents();
        const PatientRepository patients(QStringLiteral("c1"), kUid, m_store);
        const AppointmentRepository appointments(QStringLiteral("c1"), kUid, m_store);
        Feedback feedback;
        feedback.id = QStringLiteral("f1");
        ClinicSettingsUpdate settings;
        settings.name = QStringLiteral("Renamed");
        settings.nameAr = QStringLiteral("عيادة");
        settings.communicationTone = QStringLiteral("warm");
        settings.communicationLanguage = QStringLiteral("ar");
        settings.timezone = QStringLiteral("Asia/Amman");
        settings.followUpTimeLocal = QStringLiteral("16:00");
        std::vector<std::pair<const char*, QCoro::Task<void>>> writes;
        writes.emplace_back("createPatient", [](PatientRepository r) -> QCoro::Task<void> {
            QCoro::Task<QString> t = r.createPatient(Patient{.firstName = QStringLiteral("New")});
            co_await std::move(t);
        }(patients));
        writes.emplace_back("deactivatePatient", patients.deactivatePatient(QStringLiteral("p1")));
        writes.emplace_back("cancelAppointment",
                            appointments.changeAppointmentStatus(QStringLiteral("a1"), AppointmentStatus::cancelled));
        const ClinicSettingsUpdate baseline = ClinicSettingsUpdate::fromClinic(
            Clinic::fromFirestore(olvex_test::await(m_store.doc("clinics/c1").get()).dataOrEmpty()));
        settings.workingHours = baseline.workingHours;
        writes.emplace_back(
            "updateSettings",
            ClinicSettingsRepository(QStringLiteral("c1"), m_store).updateSettings(baseline, settings, kUid));
        writes.emplace_back("resolve",
                            FeedbackResolutionRepository(QStringLiteral("c1"), kUid, m_store).resolve(feedback));
        writes.emplace_back("markRead",
                            NotificationReadRepository(QStringLiteral("c1"), kUid, m_store).markRead({feedback}));
        for (auto& [name, task] : writes)
            EXPECT_EQ(olvex_test::databaseFailureCode(std::move(task)), QStringLiteral("permission-denied")) << name;
        EXPECT_EQ(contents(), before);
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
        olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-%1-en").arg(QLatin1String(c.name)));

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
        olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-%1-ar").arg(QLatin1String(c.name)));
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
    olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-workspace"));
}

TEST_F(AuthGateTest, RetryChecksAgainAndActivatingTheClinicOpensTheWorkspace)
{
    provisionAuthorized();
    update(QStringLiteral("clinics/c1"), {{"active", false}});
    signIn();
    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    EXPECT_EQ(window.visibleText(QStringLiteral("access-state-message")),
              QStringLiteral("The assigned clinic is inactive."));

    QTest::mouseClick(window.find<QPushButton>(QStringLiteral("access-state-retry")), Qt::LeftButton);
    EXPECT_EQ(window.loadingText(), QStringLiteral("Checking clinic access..."));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));

    // The gate follows the clinic: activating it opens the workspace.
    update(QStringLiteral("clinics/c1"), {{"active", true}});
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
    olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-restoring-en"));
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
        olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-restoring-ar"));
    }
    signIn();
    Window window(controller);
    EXPECT_EQ(window.loadingText(), arabic.text(QStringLiteral("Checking clinic access...")));
    olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-checking-ar"));
    olvex_test::await(controller.setLocale(QStringLiteral("en")));
    EXPECT_EQ(window.loadingText(), QStringLiteral("Checking clinic access..."));
    olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-checking-en"));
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
    olvex_test::saveScreenshot(window.scope, QStringLiteral("olvex-access-narrow-ar"));
}

namespace {

// A second process on the store file, writing as the administration does.
class StoreWriter {
public:
    explicit StoreWriter(const QString& storeFile)
    {
        m_process.start(QStringLiteral(FEEDBACK_AUTOMATION_WRITER), {storeFile});
        EXPECT_EQ(answer(), QStringLiteral("ready"));
    }
    ~StoreWriter()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    // "set|update|remove <path> <JSON object>", once committed.
    void run(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        EXPECT_EQ(answer(), QStringLiteral("ok")) << command.toStdString();
    }

private:
    QString answer()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return QStringLiteral("no answer");
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

} // namespace

// Access taken away while the workspace is open, by another process on the
// store file: the workspace closes by itself and the access screen of the new
// decision shows; every repository then refuses the member's writes with
// "permission-denied" and writes nothing.
TEST_F(AuthGateTest, AccessTakenAwayWhileTheWorkspaceIsOpenClosesIt)
{
    struct Case {
        const char* name;
        QString command;
        QString message;
    };
    const QString user = QStringLiteral("users/") + kUid;
    const QString member = QStringLiteral("clinics/c1/members/") + kUid;
    const Case cases[] = {
        {"profile-inactive", "update " + user + R"( {"active": false})",
         "This staff profile is inactive. Contact a clinic administrator."},
        {"membership-inactive", "update " + member + R"( {"active": false})", "Your clinic membership is inactive."},
        {"membership-removed", "remove " + member + " {}", "You do not have a membership for the assigned clinic."},
        {"clinic-inactive", R"(update clinics/c1 {"active": false})", "The assigned clinic is inactive."},
        // Assigned to a clinic without a membership there.
        {"assigned-elsewhere", "update " + user + R"( {"defaultClinicId": "c2"})",
         "You do not have a membership for the assigned clinic."},
    };
    put(QStringLiteral("clinics/c1/patients/p1"), {{"firstName", "Lina"}, {"searchName", "lina"}});
    put(QStringLiteral("clinics/c1/feedback/f1"), {{"patientId", "p1"}, {"escalationStatus", "open"}});
    put(QStringLiteral("clinics/c2"), {{"name", "Elsewhere"}, {"active", true}});
    signIn();
    StoreWriter writer(m_app->storeFilePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provisionAuthorized();
        put(member, {{"role", "admin"}, {"active", true}});
        AppLocaleController controller;
        Window window(controller);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));

        writer.run(c.command);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
        EXPECT_EQ(window.visibleText(QStringLiteral("access-state-message")), c.message);
        EXPECT_TRUE(olvex_test::processEventsUntil([&] { return window.workspace() == nullptr; }));
        expectEveryWriteRefused();
    }

    // Given back, access opens the workspace again without a Retry.
    provisionAuthorized();
    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));
    writer.run("update " + member + R"( {"active": false})");
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsAccessScreen(); }));
    writer.run("update " + member + R"( {"active": true})");
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));
}

// Disabling the account ends its sessions: the open workspace closes and the
// computer is signed out, and the account's writes are refused.
TEST_F(AuthGateTest, DisablingTheAccountWhileTheWorkspaceIsOpenSignsOut)
{
    provisionAuthorized();
    put(QStringLiteral("clinics/c1/patients/p1"), {{"firstName", "Lina"}, {"searchName", "lina"}});
    put(QStringLiteral("clinics/c1/feedback/f1"), {{"patientId", "p1"}, {"escalationStatus", "open"}});
    put(QStringLiteral("clinics/c1/members/") + kUid, {{"role", "admin"}, {"active", true}});
    signIn();
    AppLocaleController controller;
    Window window(controller);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsWorkspace(); }));

    // Another store object on the same file, as the administration tool opens it.
    const Firestore admin = Firestore::open(m_app->storeFilePath());
    olvex_test::await(AccountAdmin(admin).setDisabled(kEmail, true));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return window.showsSignIn(); }));
    EXPECT_FALSE(auth().currentUser().has_value());
    EXPECT_EQ(window.gate()->display(), AuthGate::Display::signedOut);
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return window.workspace() == nullptr; }));
    expectEveryWriteRefused();
}
