// The sign-in page driven headless over a real authentication client on a
// store in a temporary folder.

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/localization/app_localizations.h"
#include "core/theme/app_theme.h"
#include "platform/auth/account_admin.h"
#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"
#include "screens/sign_in/kestrova_sign_in.h"
#include "services/auth_service.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/test_app.h"
#include "widgets/side_panel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using platform::AccountAdmin;
using platform::AuthClient;
using platform::Firestore;

namespace {

// The one account every fixture test signs in to, created in SetUp under this address; tests type
// it with surrounding spaces to check that the page trims it.
const QString kEmail = QStringLiteral("rana@clinic.example");
// The spaces at both ends belong to the password: the account is created with them, so a sign-in
// only succeeds if the page sends the text untrimmed. TearDown searches the log for the trimmed
// core, so a logged copy is caught with or without its spaces.
const QString kPassword = QStringLiteral("  spaced secret 9  ");

// A Qt message handler is a plain function with no context, so the fixture's log is reached
// through this global. It is set only between SetUp and TearDown; while it is null, captureLog
// drops messages without passing them on.
QStringList* capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// Each test gets a fresh temporary folder holding the store file, the session file and the outbox,
// one account, a real authentication client, and the page shown in a locale scope at 1280 by 860.
// Every Qt message logged meanwhile is collected in log and checked in TearDown.
class SignInPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = Firestore::open(m_dir.filePath(QStringLiteral("sign-in.olvexdb")));
        // Awaited before the client exists, so the account is already stored when the client opens
        // the store.
        olvex_test::await(AccountAdmin(m_store).createAccount(kEmail, kPassword, QStringLiteral("staff-1")));
        m_client = std::make_unique<AuthClient>(m_store, options());
        // The handler goes in before the page is built, so messages from its construction and from
        // every request are captured.
        capturedLog = &log;
        m_previousHandler = qInstallMessageHandler(captureLog);
        m_scope = std::make_unique<AppLocaleScope>(&m_controller);
        AppTheme::light().applyTo(m_scope.get());
        // The fixture keeps only a raw pointer; the page is handed to the scope and is not deleted
        // here.
        m_page = new SignInPage(FirebaseAuthService(*m_client));
        m_scope->setContent(m_page);
        m_scope->resize(1280, 860);
        m_scope->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_scope.get()));
    }
    void TearDown() override
    {
        // Clears a clock fixed by a test (see RefusedSignInsShowTheirMessages) before anything
        // else is torn down.
        platform::Clock::setSource({});
        // The page goes before the old handler returns, so messages logged while it is destroyed
        // are still checked.
        m_scope.reset();
        qInstallMessageHandler(m_previousHandler);
        capturedLog = nullptr;
        // Each captured line must hold neither the account's password nor the wrong password the
        // tests type, whatever path through the client or page produced it.
        for (const QString& line : log) {
            EXPECT_FALSE(line.contains(kPassword.trimmed())) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("wrong password"))) << line.toStdString();
        }
    }

    // The same paths serve the client and outbox(), so outbox() counts exactly the reset mails
    // this client wrote.
    AuthClient::Options options() const
    {
        return {m_dir.filePath(QStringLiteral("session")), m_dir.filePath(QStringLiteral("outbox"))};
    }

    // Records a failure naming the key when the widget is missing, yet still returns null; callers
    // that dereference at once depend on the key existing.
    template <class T = QWidget>
    T* find(const QString& key) const
    {
        T* widget = m_page->findChild<T*>(key);
        EXPECT_NE(widget, nullptr) << key.toStdString();
        return widget;
    }
    QLineEdit* email() const { return find<QLineEdit>(QStringLiteral("sign-in-email")); }
    QLineEdit* password() const { return find<QLineEdit>(QStringLiteral("sign-in-password")); }
    QPushButton* submit() const { return find<QPushButton>(QStringLiteral("sign-in-submit")); }
    // The button's caption is read from its child label, which is where the tests see it change
    // between "Sign in", "Signing in..." and "Signed in".
    QString buttonText() const { return find<QLabel>(QStringLiteral("sign-in-submit-label"))->text(); }
    // The text of a box or field message, or "" while it is hidden.
    QString shown(const QString& key) const
    {
        // A hidden widget reads as empty; a visible one must be an InlineMessage or a QLabel,
        // since anything else is cast to QLabel unchecked.
        QWidget* widget = find(key);
        if (!widget->isVisible())
            return {};
        if (auto* box = qobject_cast<InlineMessage*>(widget))
            return box->text();
        return static_cast<QLabel*>(widget)->text();
    }
    // Both fields are cleared first so each call starts from empty; an empty argument types
    // nothing and leaves that field empty.
    void type(const QString& emailText, const QString& passwordText)
    {
        email()->clear();
        password()->clear();
        QTest::keyClicks(email(), emailText);
        QTest::keyClicks(password(), passwordText);
    }
    // Clicks the button and waits for the request to end.
    void submitAndWait()
    {
        QTest::mouseClick(submit(), Qt::LeftButton);
        // Up to 15 seconds, since the request runs through the store.
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !m_page->isSigningIn(); }, 15000));
    }
    void forgotAndWait()
    {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("sign-in-forgot-password")), Qt::LeftButton);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !m_page->isSendingReset(); }, 15000));
    }
    // Only files count; a folder that was never created gives an empty list.
    QStringList outbox() const { return QDir(options().outboxPath).entryList(QDir::Files); }

    QTemporaryDir m_dir;
    Firestore m_store;
    std::unique_ptr<AuthClient> m_client;
    AppLocaleController m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
    SignInPage* m_page = nullptr;
    QStringList log;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

// Each case is typed and submitted, and the two field errors are compared with the expected texts,
// an empty string meaning the message is hidden.
TEST_F(SignInPageTest, SubmitValidatesBothFieldsAndSendsNothingWhenEmpty)
{
    struct Case {
        const char* name;
        QString email;
        QString password;
        QString emailError;
        QString passwordError;
    };
    // The cases run in order without a reset, so each one must also replace or hide the errors
    // left by the one before.
    const Case cases[] = {
        {"both empty", "", "", "Enter your email address", "Enter your password"},
        {"blank e-mail", "   ", "x", "Enter your email address", ""},
        // Blanks are a password like any other text.
        {"blank password", "", "   ", "Enter your email address", ""},
        {"password missing", kEmail, "", "", "Enter your password"},
    };
    EXPECT_EQ(shown(QStringLiteral("sign-in-email-error")), QString()); // nothing before a submit
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.email, c.password);
        QTest::mouseClick(submit(), Qt::LeftButton);
        // Validation happens inside the click itself: with no events processed, no request has
        // started.
        EXPECT_FALSE(m_page->isSigningIn());
        EXPECT_EQ(shown(QStringLiteral("sign-in-email-error")), c.emailError);
        EXPECT_EQ(shown(QStringLiteral("sign-in-password-error")), c.passwordError);
    }
    // Typing does not validate.
    QTest::keyClicks(password(), QStringLiteral("abc"));
    // The error left by the last case stays while the user types into the field.
    EXPECT_EQ(shown(QStringLiteral("sign-in-password-error")), QStringLiteral("Enter your password"));
    olvex_test::saveScreenshot(m_page, QStringLiteral("olvex-access-sign-in-validation"));
    // None of the refused submits reached the client far enough to sign anyone in.
    EXPECT_FALSE(m_client->currentUser().has_value());
}

TEST_F(SignInPageTest, RefusedSignInsShowTheirMessages)
{
    // A fixed clock makes the lockout wait computable from known times.
    const platform::DateTime start = platform::DateTime::utc(2025, 3, 14, 8, 0);
    platform::Clock::setFixed(start);
    // A wrong password and a malformed address reach the client.
    type(kEmail, QStringLiteral("wrong password"));
    submitAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QStringLiteral("The email or password is incorrect."));
    EXPECT_EQ(email()->text(), kEmail); // the fields keep their text
    EXPECT_TRUE(submit()->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("Sign in"));
    // The client's code reaches the log, but never the password, which TearDown checks.
    EXPECT_TRUE(log.contains(QStringLiteral("Sign-in failed: invalid-credential")));

    type(QStringLiteral("rana.clinic.example"), QStringLiteral("anything"));
    submitAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QStringLiteral("Enter a valid email address."));

    // Repeated failures are throttled by the service; the message names the
    // real wait: the first failure counts for 15 minutes.
    type(kEmail, QStringLiteral("wrong password"));
    // Together with the first failed attempt above, this loop makes enough failures for the
    // service to lock the account.
    for (int i = 0; i < AuthClient::kMaxFailedSignIns; ++i)
        submitAndWait();
    // Worked number: the first failure at 08:00 counts for 15 minutes, so at 08:03 the page must
    // report 15 - 3 = 12 minutes.
    platform::Clock::setFixed(start.add(std::chrono::minutes(3)));
    submitAndWait();
    // The English template the page stores; it is formatted again below for the Arabic interface
    // with the same value.
    const QString key = QStringLiteral("Too many attempts. Please wait {minutes} minutes and try again.");
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")),
              QStringLiteral("Too many attempts. Please wait 12 minutes and try again."));
    // For looking at: OLVEX_SCREENSHOT_DIR=/tmp (nothing is saved when unset).
    const QString screenshots = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        m_scope->grab().save(QDir(screenshots).filePath(QStringLiteral("sign-in-locked-out-en.png")));
    // Stored in English, shown in the interface language.
    olvex_test::await(m_controller.setLocale(QStringLiteral("ar")));
    // The switch mirrors the layouts on the next turn of the event loop.
    QCoreApplication::processEvents();
    if (!screenshots.isEmpty())
        m_scope->grab().save(QDir(screenshots).filePath(QStringLiteral("sign-in-locked-out-ar.png")));
    // After the locale switch the page shows the same message formatted through the Arabic
    // catalogue, still with 12 minutes.
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")),
              AppLocalizations(QStringLiteral("ar")).format(key, {{QStringLiteral("minutes"), 12}}));
    EXPECT_TRUE(shown(QStringLiteral("sign-in-error")).contains(QStringLiteral("12")));
    // Proves the Arabic catalogue really translates this key, so the comparison above is not
    // English against English.
    EXPECT_NE(AppLocalizations(QStringLiteral("ar")).text(key), key);
}

TEST_F(SignInPageTest, DisabledAccountIsRefused)
{
    // The account is disabled before the attempt, with the correct password typed.
    olvex_test::await(AccountAdmin(m_store).setDisabled(kEmail, true));
    type(kEmail, kPassword);
    submitAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")),
              QStringLiteral("This account has been disabled. Contact your clinic administrator."));
    EXPECT_FALSE(m_client->currentUser().has_value());
}

TEST_F(SignInPageTest, EnterSignsInWithTheTrimmedAddressAndTheExactPassword)
{
    // Two leading blanks and one trailing blank around the address; the password keeps its own
    // spaces.
    type(QStringLiteral("  ") + kEmail + QStringLiteral(" "), kPassword);
    // Enter in the e-mail field moves on to the password field; it sends nothing.
    m_scope->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_scope.get()));
    email()->setFocus();
    // Enter needs an active window for focus to move, hence the wait above.
    QTest::keyClick(email(), Qt::Key_Return);
    EXPECT_TRUE(password()->hasFocus());
    EXPECT_FALSE(m_page->isSigningIn());
    EXPECT_EQ(shown(QStringLiteral("sign-in-password-error")), QString());

    QTest::keyClick(password(), Qt::Key_Return);
    // The request starts within the keypress: no events were processed in between.
    EXPECT_TRUE(m_page->isSigningIn());
    EXPECT_FALSE(submit()->isEnabled());
    EXPECT_EQ(buttonText(), QStringLiteral("Signing in..."));

    // While pending, Enter does nothing at all: not even a validation.
    password()->clear();
    QTest::keyClick(password(), Qt::Key_Return);
    EXPECT_EQ(shown(QStringLiteral("sign-in-password-error")), QString());

    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !m_page->isSigningIn(); }, 15000));
    ASSERT_TRUE(m_client->currentUser().has_value());
    // The client holds the address without the blanks typed around it, and the sign-in itself
    // proves the padded password went through exactly.
    EXPECT_EQ(m_client->currentUser()->email, kEmail);
    EXPECT_TRUE(m_page->isSignedIn());
    EXPECT_EQ(buttonText(), QStringLiteral("Signed in"));
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QString());
    // "Signed in" shows for a moment, then the button reads as before.
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return !m_page->isSignedIn(); }));
    EXPECT_EQ(buttonText(), QStringLiteral("Sign in"));
}

TEST_F(SignInPageTest, PasswordVisibilityToggles)
{
    // The toggle is an action on the password field rather than a separate button, so it is
    // triggered directly.
    auto* toggle = find<QAction>(QStringLiteral("sign-in-password-toggle"));
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show password"));
    toggle->trigger();
    EXPECT_EQ(password()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide password"));
    toggle->trigger();
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
}

TEST_F(SignInPageTest, PasswordResetFlow)
{
    // The same text for an empty, blank or malformed address.
    const QString badAddress = QStringLiteral("Enter a valid email address before requesting a reset.");
    const QString sent =
        QStringLiteral("If an account is associated with that email, reset instructions have been sent.");

    // None of these three reaches the service, which the empty outbox below confirms.
    for (const QString& text : {QString(), QStringLiteral("   "), QStringLiteral("rana")}) {
        email()->setText(text);
        forgotAndWait();
        EXPECT_EQ(shown(QStringLiteral("sign-in-error")), badAddress);
    }
    EXPECT_TRUE(outbox().isEmpty());

    // A leading blank is accepted; the address is trimmed before the request.
    email()->setText(QStringLiteral(" ") + kEmail);
    auto* forgot = find<QPushButton>(QStringLiteral("sign-in-forgot-password"));
    QTest::mouseClick(forgot, Qt::LeftButton);
    // While the request is pending the link reads "Sending..." and takes no second click.
    EXPECT_TRUE(m_page->isSendingReset());
    EXPECT_EQ(forgot->text(), QStringLiteral("Sending..."));
    EXPECT_FALSE(forgot->isEnabled());
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QString()); // the earlier error went with the new request
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !m_page->isSendingReset(); }, 15000));
    EXPECT_EQ(shown(QStringLiteral("sign-in-notice")), sent);
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QString());
    // One file in the outbox per reset mail sent.
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("sign-in-forgot-password"))->text(), QStringLiteral("Forgot password?"));

    // The same answer for an unknown address.
    email()->setText(QStringLiteral("nobody@clinic.example"));
    forgotAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-notice")), sent);
    EXPECT_EQ(outbox().size(), 1);

    // A sign-in error after the notice: both boxes, green above red.
    type(kEmail, QStringLiteral("wrong password"));
    submitAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-notice")), sent);
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QStringLiteral("The email or password is incorrect."));
    // Both boxes are visible together; the notice sits higher on the page than the error.
    EXPECT_LT(find(QStringLiteral("sign-in-notice"))->y(), find(QStringLiteral("sign-in-error"))->y());
    // The screenshot waits for the button's animation to end so the picture is stable.
    ASSERT_TRUE(olvex_test::waitForAnimations(m_page)); // the button's cross-fade
    olvex_test::saveScreenshot(m_page, QStringLiteral("olvex-access-sign-in-boxes"));

    // A new reset request clears both boxes before its own answer.
    email()->setText(kEmail);
    forgotAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-notice")), sent);
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), QString());
    // A second mail for the real account makes two files.
    EXPECT_EQ(outbox().size(), 2);

    // A bad address clears the notice.
    email()->setText(QStringLiteral("rana"));
    forgotAndWait();
    EXPECT_EQ(shown(QStringLiteral("sign-in-notice")), QString());
    EXPECT_EQ(shown(QStringLiteral("sign-in-error")), badAddress);
}

// A store that is not open, and an open one whose file has gone: sign-in and
// reset both show the network message.
TEST(SignInPageStore, UnreachableServiceIsReported)
{
    // Covers two ways of losing the store: a default-constructed Firestore that was never opened,
    // and an opened one whose folder is deleted after the account is created.
    const QString unreachable = QStringLiteral("Can't reach the sign-in service. Check your internet connection.");
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "file removed" : "not open");
        QTemporaryDir dir;
        Firestore store;
        if (opened) {
            // The file sits in its own subfolder so removing that folder takes the file and
            // everything stored beside it.
            const QString file = dir.filePath(QStringLiteral("store/sign-in.olvexdb"));
            store = Firestore::open(file);
            olvex_test::await(AccountAdmin(store).createAccount(kEmail, kPassword, QStringLiteral("staff-1")));
            QDir(QFileInfo(file).absolutePath()).removeRecursively();
        }
        // The client is made only after the store is lost, so it never saw a working store.
        AuthClient client(store, {dir.filePath(QStringLiteral("session")), dir.filePath(QStringLiteral("outbox"))});
        AppLocaleController controller;
        AppLocaleScope scope(&controller);
        auto* page = new SignInPage(FirebaseAuthService(client));
        scope.setContent(page);
        scope.resize(1100, 900);
        scope.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
        // The fields are set directly; this test has no fixture helpers.
        page->findChild<QLineEdit*>(QStringLiteral("sign-in-email"))->setText(kEmail);
        page->findChild<QLineEdit*>(QStringLiteral("sign-in-password"))->setText(kPassword);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("sign-in-submit")), Qt::LeftButton);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !page->isSigningIn(); }));
        EXPECT_EQ(page->error(), unreachable);
        EXPECT_FALSE(client.currentUser().has_value());

        // A reset request cannot reach the service either: the same message, no notice.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("sign-in-forgot-password")), Qt::LeftButton);
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !page->isSendingReset(); }));
        EXPECT_EQ(page->error(), unreachable);
        // A failed reset leaves no notice at all, not an empty one.
        EXPECT_FALSE(page->notice().has_value());
        EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("sign-in-error"))->isVisible());
        EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("sign-in-notice"))->isVisible());
        // The outbox folder is not even created when the reset request fails.
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("outbox"))).exists());
    }
}

TEST(SignInPageMessages, CodesMapToTheirMessages)
{
    const QString incorrect = QStringLiteral("The email or password is incorrect.");
    const QString fallback = QStringLiteral("Unable to sign in right now. Please try again.");
    // Four codes map to the same "incorrect" message; an unknown code and an empty code both fall
    // back to the generic one.
    const std::pair<const char*, QString> signIn[] = {
        {"invalid-credential", incorrect}, {"invalid-login-credentials", incorrect},
        {"user-not-found", incorrect},     {"wrong-password", incorrect},
        {"internal-error", fallback},      {"", fallback},
    };
    for (const auto& [code, message] : signIn)
        EXPECT_EQ(SignInPage::signInErrorMessage(QString::fromLatin1(code)), message) << code;
    // The argument is read as seconds and rounded up to whole minutes: 30 gives 1 minute, with the
    // singular word.
    EXPECT_EQ(SignInPage::lockedOutMessage(30).first,
              QStringLiteral("Too many attempts. Please wait 1 minute and try again."));
    // 61 seconds gives 2 minutes; the second member holds the values the template is formatted
    // with, here minutes as a qint64.
    EXPECT_EQ(SignInPage::lockedOutMessage(61).second, (FormatValues{{QStringLiteral("minutes"), qint64{2}}}));
    EXPECT_EQ(SignInPage::passwordResetErrorMessage(QStringLiteral("too-many-requests")),
              QStringLiteral("Too many reset attempts. Please wait and try again later."));
    // Codes without a specific reset message, such as a disabled user, get the general reset
    // failure text.
    EXPECT_EQ(SignInPage::passwordResetErrorMessage(QStringLiteral("user-disabled")),
              QStringLiteral("Unable to request a password reset right now."));
}

TEST_F(SignInPageTest, WideAndNarrowLayoutsInBothLanguages)
{
    struct Case {
        const char* name;
        QSize size;
        bool wide;
    };
    // The middle two cases sit on either side of wideLayoutMinimumWidth, so the switch happens
    // exactly at that width.
    const Case cases[] = {{"wide", {1280, 860}, true},
                          {"narrowest-wide", {SignInPage::wideLayoutMinimumWidth, 860}, true},
                          {"widest-narrow", {SignInPage::wideLayoutMinimumWidth - 1, 860}, false},
                          {"narrow", {520, 900}, false}};
    for (const char* language : {"en", "ar"}) {
        // Each language runs every size; Arabic also mirrors the layout.
        olvex_test::await(m_controller.setLocale(QString::fromLatin1(language)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + language);
            m_scope->resize(c.size);
            // The window's new size, and the relayout it causes, arrive as events.
            EXPECT_TRUE(olvex_test::processEventsUntil([&] {
                const QWidget* card = find(QStringLiteral("sign-in-card"));
                const QWidget* container = find(QStringLiteral("sign-in-container"));
                // For example, a narrow container 520 wide gives 520 - 2 * 16 = 488 of room, and
                // the card takes the smaller of that and maximumCardWidth.
                const int room = container ? container->width() - 2 * (c.wide ? 48 : 16) : 0;
                return m_page->width() == c.size.width() && m_page->isWideLayout() == c.wide && card &&
                       card->width() == std::min(room, SignInPage::maximumCardWidth);
            }));
            ASSERT_EQ(m_page->width(), c.size.width());
            EXPECT_EQ(m_page->isWideLayout(), c.wide);
            QWidget* brand = find(QStringLiteral("sign-in-brand-panel"));
            QWidget* form = find(QStringLiteral("sign-in-form-panel"));
            QWidget* card = find(QStringLiteral("sign-in-card"));
            EXPECT_LE(card->width(), SignInPage::maximumCardWidth);
            // The card takes the width up to its maximum, 48 from the edges when
            // wide and 16 when narrow.
            const int margin = c.wide ? 48 : 16;
            const int room = find(QStringLiteral("sign-in-container"))->width() - 2 * margin;
            EXPECT_EQ(card->width(), std::min(room, SignInPage::maximumCardWidth));
            // Centred.
            EXPECT_NEAR(card->x(), margin + (room - card->width()) / 2, 1);
            if (c.wide) {
                EXPECT_EQ(brand->y(), form->y());
                EXPECT_EQ(brand->height(), form->height());
                // Side by side, the two panels share top and height, and that height is at least
                // 640.
                EXPECT_GE(brand->height(), 640);
                // The brand panel stands at the start of the reading direction.
                if (QLatin1String(language) == QLatin1String("ar"))
                    EXPECT_GT(brand->x(), form->x());
                else
                    EXPECT_LT(brand->x(), form->x());
            } else {
                // When narrow, the brand panel is stacked above the form.
                EXPECT_LT(brand->y(), form->y());
                EXPECT_GE(brand->height(), 430);
            }
            EXPECT_LE(find(QStringLiteral("sign-in-form"))->width(), SignInPage::maximumFormWidth);
            olvex_test::saveScreenshot(
                m_page,
                QStringLiteral("olvex-access-sign-in-%1-%2").arg(QLatin1String(c.name), QLatin1String(language)));
        }
    }
    // After the loop the interface is still in Arabic, so the title must be the Arabic translation
    // while the product name stays the same in both languages.
    const AppLocalizations arabic(QStringLiteral("ar"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("sign-in-title"))->text(),
              arabic.text(QStringLiteral("Sign in to your account")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("sign-in-product-name"))->text(), QStringLiteral("Olvex"));
}
