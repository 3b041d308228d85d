/*
 * Tests AuthClient sign-in, sign-out, session restore, throttling and password-reset mail against
 * a store in a temporary folder, with AccountAdmin acting as the administrator on the same store.
 * Each fixture test opens a fresh store and creates one account. Clients are built from fixed
 * session and outbox paths, so a new client stands for a restart of the app. run() drives tasks to
 * their end on this thread's event loop, and failureCode() turns an AuthException into its code
 * string. Time-dependent tests fix Clock, which TearDown resets, and reset mails are read back
 * from .eml files in the outbox.
 */
#include "platform/auth/account_admin.h"
#include "platform/auth/account_store.h"
#include "platform/auth/auth_client.h"
#include "platform/timezone/date_time.h"

#include "support/test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>
#include <optional>
#include <vector>

using platform::AccountAdmin;
using platform::AuthClient;
using platform::AuthException;
using platform::AuthUser;
using platform::Clock;
using platform::DateTime;
using platform::Firestore;

namespace {

// Runs a task to its end on this thread's event loop; its failure is rethrown.
// (QCoro::waitFor never returns from a task that throws.)
template <class T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    // A void task has no value, so a bool marks completion; for any other type the optional holds
    // the result until it is moved out at the end.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool finished = false;
    // The driver catches every exception so it can store it and still set done; without this, a
    // failing task would leave the loop below waiting forever.
    auto driver = [](QCoro::Task<T> inner, auto& out, std::exception_ptr& failure, bool& done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out.emplace(true);
            } else {
                out.emplace(co_await std::move(inner));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto running = driver(std::move(task), result, error, finished);
    // WaitForMoreEvents blocks until an event arrives instead of spinning, and the loop ends only
    // once the driver has set finished.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Rethrowing here makes a task's failure reach the calling test with its original type, which
    // failureCode and the catch blocks in the tests depend on.
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

const QString kEmail = QStringLiteral("nadia@clinic.example");
const QString kPassword = QStringLiteral("correct horse 42");

// The code of the AuthException a task fails with, or "" when it succeeds.
template <class T>
QString failureCode(QCoro::Task<T> task)
{
    // Only AuthException is caught; any other exception passes through and fails the test.
    try {
        run(std::move(task));
    } catch (const AuthException& e) {
        return e.code();
    }
    // An empty string means success, so tests compare against QString() for calls expected to
    // succeed.
    return {};
}

// Returns only the permission bits, for example 0600 for an owner-only file, or -1 when stat
// fails, so a missing file never matches an expected mode.
int fileMode(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The 0777 mask keeps the permission bits and drops the file-type bits of st_mode.
    return static_cast<int>(info.st_mode & 0777);
}

class AuthClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test gets its own store file, so accounts, throttle records and sessions never
        // carry over from one test to the next.
        m_store = Firestore::open(m_dir.filePath(QStringLiteral("auth.olvexdb")));
        // The uid generated for the account is kept so it can be compared with the user that
        // sign-in reports.
        m_uid = run(AccountAdmin(m_store).createAccount(kEmail, kPassword, {}, QStringLiteral("Nadia"))).uid;
    }
    // Clears any clock source a test fixed, so a fixed time cannot reach the next test.
    void TearDown() override { Clock::setSource({}); }

    AuthClient::Options options() const
    {
        // Both paths depend only on m_dir, so every client from makeClient shares one session file
        // and one outbox, as a restarted app would.
        return {m_dir.filePath(QStringLiteral("session.json")), m_dir.filePath(QStringLiteral("outbox"))};
    }
    std::unique_ptr<AuthClient> makeClient() const { return std::make_unique<AuthClient>(m_store, options()); }

    QStringList outboxFiles() const
    {
        // Sorted by name, so the order is stable across calls while mails are written.
        return QDir(options().outboxPath).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    }
    // The mail is written after the request has been answered.
    bool waitForMails(qsizetype count) const
    {
        // Waits up to 10 s for at least count mails, then requires exactly count, so an unexpected
        // extra mail also fails.
        return olvex_test::processEventsUntil([&] { return outboxFiles().size() >= count; }, 10000) &&
               outboxFiles().size() == count;
    }
    QString readOutbox(const QString& name) const
    {
        QFile file(QDir(options().outboxPath).filePath(name));
        // An unreadable mail yields an empty string, which makes tokenIn return empty and the
        // tests' non-empty token checks fail.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString tokenIn(const QString& mail)
    {
        // The code stands on a line of its own after "enter this reset code".
        static const QRegularExpression pattern(QStringLiteral("reset code when it asks for it:\\s+(\\S+)"));
        // captured(1) is empty when the text does not match, so a mail without a code gives an
        // empty token.
        return pattern.match(mail).captured(1);
    }

    QTemporaryDir m_dir;
    Firestore m_store;
    QString m_uid;
    // Tokens already returned by requestToken, so its next call can pick out the one token that is
    // new.
    QSet<QString> m_seenTokens;
};

TEST_F(AuthClientTest, SignInPublishesTheUserAfterTheCurrentState)
{
    auto client = makeClient();
    EXPECT_FALSE(client->currentUser().has_value());

    std::vector<std::optional<AuthUser>> events;
    // A new listener first receives the current state (signed out here), which is why one sign-in
    // leads to two events.
    auto subscription =
        client->authStateChanges().listen([&](const std::optional<AuthUser>& user) { events.push_back(user); });

    // The address is trimmed and compared without case.
    run(client->signInWithEmailAndPassword(QStringLiteral("  NADIA@Clinic.Example "), kPassword));
    // The expected address is kEmail itself, not the padded, mixed-case text that was typed.
    const AuthUser expected{m_uid, kEmail};
    EXPECT_EQ(client->currentUser(), expected);
    // Events arrive through the event loop rather than during the call, so the test waits for
    // them.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0], std::nullopt);
    EXPECT_EQ(events[1], expected);

    run(client->signOut());
    EXPECT_FALSE(client->currentUser().has_value());
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2], std::nullopt);
}

TEST_F(AuthClientTest, WrongPasswordAndUnknownAddressGiveTheSameAnswer)
{
    auto client = makeClient();
    struct Case {
        QString email;
        QString password;
    };
    // Every case, including the right password with extra spaces and an empty password, must give
    // invalid-credential, and the messages are collected to show they are identical too.
    const Case cases[] = {
        {kEmail, QStringLiteral("wrong password")},
        {kEmail, QStringLiteral(" correct horse 42 ")}, // the password is used as given
        {kEmail, QString()},
        {QStringLiteral("nobody@clinic.example"), kPassword},
    };
    QStringList messages;
    for (const Case& c : cases) {
        try {
            run(client->signInWithEmailAndPassword(c.email, c.password));
            ADD_FAILURE() << "signed in with " << c.email.toStdString();
        } catch (const AuthException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid-credential")) << c.email.toStdString();
            messages.append(e.message());
        }
    }
    // One message must remain after duplicates are removed, so the answer does not reveal whether
    // the address exists.
    messages.removeDuplicates();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(client->currentUser().has_value());
}

TEST_F(AuthClientTest, MalformedAddressesAreRefusedBeforeAnyLookup)
{
    auto client = makeClient();
    // Empty, blank, no @, empty local part, empty domain, an inner space, a doubled @ and an empty
    // domain label.
    const QString cases[] = {QString(),
                             QStringLiteral("   "),
                             QStringLiteral("nadia"),
                             QStringLiteral("nadia@"),
                             QStringLiteral("@clinic.example"),
                             QStringLiteral("na dia@clinic.example"),
                             QStringLiteral("nadia@@clinic.example"),
                             QStringLiteral("nadia@clinic..example")};
    for (const QString& email : cases) {
        // Both sign-in and reset requests reject the format with invalid-email before any account
        // lookup.
        EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(email, kPassword)), QStringLiteral("invalid-email"))
            << email.toStdString();
        EXPECT_EQ(failureCode(client->sendPasswordResetEmail(email)), QStringLiteral("invalid-email"))
            << email.toStdString();
    }
}

TEST_F(AuthClientTest, DisabledAccountCannotSignInButAWrongPasswordRevealsNothing)
{
    run(AccountAdmin(m_store).setDisabled(kEmail, true));
    auto client = makeClient();
    // Only the right password reveals the disabled state; a wrong one gets the usual
    // invalid-credential.
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QStringLiteral("user-disabled"));
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("guess"))),
              QStringLiteral("invalid-credential"));

    run(AccountAdmin(m_store).setDisabled(kEmail, false));
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());
}

TEST_F(AuthClientTest, RepeatedFailuresThrottleTheAddressAcrossRestartsUntilTheWindowPasses)
{
    const DateTime start = DateTime::utc(2025, 3, 14, 8, 0);
    Clock::setFixed(start);
    for (const QString& email : {kEmail, QStringLiteral("ghost@clinic.example")}) {
        // A fresh client for each address, and another after the failures, shows that the count
        // lives in the store rather than in a client.
        auto client = makeClient();
        for (int i = 0; i < AuthClient::kMaxFailedSignIns; ++i)
            EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(email, QStringLiteral("nope"))),
                      QStringLiteral("invalid-credential"));
        // A known and an unknown address are throttled alike, even with the right password.
        auto restarted = makeClient();
        EXPECT_EQ(failureCode(restarted->signInWithEmailAndPassword(email, kPassword)),
                  QStringLiteral("too-many-requests"))
            << email.toStdString();
    }

    // At 14 minutes the address is still refused; at 15 minutes and 1 second the right password
    // works, so the window ends between those two times.
    Clock::setFixed(start.add(std::chrono::minutes(14)));
    EXPECT_EQ(failureCode(makeClient()->signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("too-many-requests"));
    Clock::setFixed(start.add(std::chrono::minutes(15) + std::chrono::seconds(1)));
    auto client = makeClient();
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());

    // A successful sign-in clears the count.
    for (int i = 0; i < AuthClient::kMaxFailedSignIns - 1; ++i)
        (void)failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("nope")));
    // After kMaxFailedSignIns - 1 failures, a success resets the count, so one more failure gives
    // invalid-credential rather than too-many-requests.
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("nope"))),
              QStringLiteral("invalid-credential"));
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QString());
}

TEST_F(AuthClientTest, ParallelWrongSignInsCheckNoMoreThanTheLimitOfPasswords)
{
    // 50 guesses at once: each must count before its password is checked,
    // else all of them are checked against the count read before any failed.
    // A refused guess is never checked, so the answers tell how many were.
    constexpr int kGuesses = 50;
    auto client = makeClient();
    QStringList codes;
    std::vector<QCoro::Task<void>> running;
    // The coroutine gets its data as parameters rather than captures, because the lambda object is
    // a temporary and would be gone while its coroutine is still suspended.
    auto guess = [](AuthClient& c, QString password, QStringList& out) -> QCoro::Task<void> {
        QString code;
        try {
            auto attempt = c.signInWithEmailAndPassword(kEmail, password);
            co_await std::move(attempt);
        } catch (const AuthException& e) {
            code = e.code();
        }
        out.append(code);
    };
    // All the guesses start before any finishes; codes receives one entry per guess, empty on
    // success.
    for (int i = 0; i < kGuesses; ++i)
        running.push_back(guess(*client, QStringLiteral("guess %1").arg(i), codes));
    // The wait allows up to 120 s because each guess whose password is checked runs the slow hash.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return codes.size() == kGuesses; }, 120000));
    // Exactly kMaxFailedSignIns passwords were checked; every other guess was refused with
    // too-many-requests.
    EXPECT_EQ(codes.count(QStringLiteral("invalid-credential")), AuthClient::kMaxFailedSignIns);
    EXPECT_EQ(codes.count(QStringLiteral("too-many-requests")), kGuesses - AuthClient::kMaxFailedSignIns);
    // Even the right password waits out the window now.
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QStringLiteral("too-many-requests"));
}

TEST_F(AuthClientTest, ASignInRacingAPasswordChangeOpensNoSessionWithTheOldPassword)
{
    // The password changes while the old one is being checked (after the
    // account was read, before the session is written); the change has
    // already ended every session there was, so this one must not open.
    namespace ad = platform::auth_detail;
    // The new hash is made in advance so that the change below is a quick write that lands inside
    // the slow check.
    const QString newHash = ad::hashPassword(QStringLiteral("the new password"));
    auto client = makeClient();
    bool signInDone = false;
    QString code = QStringLiteral("pending");
    // code stays "pending" until the attempt ends; done lets the test wait for that end separately
    // from the code.
    auto attempt = [](AuthClient& c, QString& out, bool& done) -> QCoro::Task<void> {
        try {
            auto signIn = c.signInWithEmailAndPassword(kEmail, kPassword);
            co_await std::move(signIn);
            out.clear();
        } catch (const AuthException& e) {
            out = e.code();
        }
        done = true;
    };
    auto running = attempt(*client, code, signInDone);
    // The attempt is counted first; the account is read a moment later and
    // the check then takes far longer (a memory-hard hash).
    ASSERT_TRUE(
        olvex_test::processEventsUntil([&] { return run(ad::throttleRef(m_store, kEmail).get()).exists(); }, 10000));
    // A condition that never holds makes this a 30 ms pause, which lets the account read happen
    // before the change.
    olvex_test::processEventsUntil([] { return false; }, 30);
    // If the check had already ended, the race would not have happened and the test would prove
    // nothing.
    ASSERT_FALSE(signInDone) << "the password check ended before the change could race it";
    // The password hash is changed first and sessions are revoked after, matching the order of a
    // real password change.
    run(ad::accountRef(m_store, m_uid).update({{QStringLiteral("passwordHash"), newHash}}));
    run(ad::revokeSessions(m_store, m_uid));

    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return signInDone; }, 30000));
    EXPECT_EQ(code, QStringLiteral("invalid-credential"));
    EXPECT_FALSE(client->currentUser().has_value());
    // No session document is left in the store, so the racing sign-in kept no session.
    EXPECT_TRUE(run(ad::sessionsCollection(m_store).get()).isEmpty());
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("the new password"))), QString());
}

TEST_F(AuthClientTest, SessionIsKeptOwnerOnlyAndRestoredAtConstruction)
{
    {
        // The client is destroyed at the end of this block, so the checks below look at the file
        // as a later start would find it.
        auto client = makeClient();
        run(client->signInWithEmailAndPassword(kEmail, kPassword));
    }
    const QString sessionFile = options().sessionFilePath;
    ASSERT_TRUE(QFileInfo::exists(sessionFile));
    // 0600 means the owner can read and write and nobody else has any access.
    EXPECT_EQ(fileMode(sessionFile), 0600);
    QFile file(sessionFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The session file must not hold the password in plain form.
    EXPECT_FALSE(file.readAll().contains(kPassword.toUtf8()));

    auto restored = makeClient();
    // The new client reads the file while it is constructed, so currentUser is set before any
    // event-loop turn.
    EXPECT_EQ(restored->currentUser(), (AuthUser{m_uid, kEmail}));
    std::optional<std::optional<AuthUser>> first;
    // The first event a new listener receives is the restored user, not nullopt.
    auto subscription = restored->authStateChanges().listen([&](const std::optional<AuthUser>& user) { first = user; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, (AuthUser{m_uid, kEmail}));

    run(restored->signOut());
    // signOut deletes the session file, so the next client starts signed out.
    EXPECT_FALSE(QFileInfo::exists(sessionFile));
    EXPECT_FALSE(makeClient()->currentUser().has_value());
}

TEST_F(AuthClientTest, RestoredSessionIsDroppedWhenItNoLongerHolds)
{
    struct Case {
        const char* name;
        std::function<void(const QString& sessionFile)> change;
    };
    const Case cases[] = {
        {"account disabled", [&](const QString&) { run(AccountAdmin(m_store).setDisabled(kEmail, true)); }},
        {"password changed",
         [&](const QString&) { run(AccountAdmin(m_store).setPassword(kEmail, QStringLiteral("another pass 7"))); }},
        {"forged session",
         [&](const QString& sessionFile) {
             QFile file(sessionFile);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // A well-formed file for the real uid whose token the store never issued.
             file.write(R"({"version":1,"uid":")" + m_uid.toUtf8() + R"(","email":"x","token":"made-up"})");
         }},
        {"unreadable file",
         [&](const QString& sessionFile) {
             QFile file(sessionFile);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("not json");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an enabled account with the known password, since earlier cases
        // disable it or change it.
        run(AccountAdmin(m_store).setDisabled(kEmail, false));
        run(AccountAdmin(m_store).setPassword(kEmail, kPassword));
        // A sign-in writes a fresh session file, which the line after checks can be restored
        // before the change.
        run(makeClient()->signInWithEmailAndPassword(kEmail, kPassword));
        ASSERT_TRUE(makeClient()->currentUser().has_value());
        c.change(options().sessionFilePath);
        // Restoring fails and the file is deleted, so the invalid session is not tried again on
        // the next start.
        EXPECT_FALSE(makeClient()->currentUser().has_value());
        EXPECT_FALSE(QFileInfo::exists(options().sessionFilePath));
    }
}

TEST_F(AuthClientTest, PasswordResetTokenWorksOnceAndOnlyWithinTheHour)
{
    const DateTime start = DateTime::utc(2025, 3, 14, 8, 0);
    // A fixed clock makes the token's one-hour life testable to the minute.
    Clock::setFixed(start);
    auto client = makeClient();
    const AccountAdmin admin(m_store);

    // An unknown address gets the same answer and no mail.
    EXPECT_EQ(failureCode(client->sendPasswordResetEmail(QStringLiteral("ghost@clinic.example"))), QString());
    // An unknown address gets the success answer but no mail is written.
    EXPECT_TRUE(outboxFiles().isEmpty());

    // A leading space and capitals still reach the account, because the address is trimmed and
    // compared without case.
    EXPECT_EQ(failureCode(client->sendPasswordResetEmail(QStringLiteral(" Nadia@clinic.example"))), QString());
    ASSERT_TRUE(waitForMails(1));
    const QString mailFile = QDir(options().outboxPath).filePath(outboxFiles().first());
    // Reset mails are owner-only, like the session file.
    EXPECT_EQ(fileMode(mailFile), 0600);
    const QString mail = readOutbox(outboxFiles().first());
    // The mail begins with a To header naming the stored address.
    EXPECT_TRUE(mail.startsWith(QStringLiteral("To: ") + kEmail));
    const QString token = tokenIn(mail);
    ASSERT_FALSE(token.isEmpty());

    // Too short a password leaves the token usable.
    EXPECT_EQ(failureCode(admin.completePasswordReset(token, QStringLiteral("short"))),
              QStringLiteral("weak-password"));
    // 59 minutes after the request the token is still inside its hour.
    Clock::setFixed(start.add(std::chrono::minutes(59)));
    EXPECT_EQ(failureCode(admin.completePasswordReset(token, QStringLiteral("brand new pass"))), QString());
    // A token works once; a second use gives invalid-action-code.
    EXPECT_EQ(failureCode(admin.completePasswordReset(token, QStringLiteral("again new pass"))),
              QStringLiteral("invalid-action-code"));
    // The reset replaced the password, so the old one is refused.
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, kPassword)), QStringLiteral("invalid-credential"));
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("brand new pass"))), QString());

    // A second token, used after its hour.
    run(client->sendPasswordResetEmail(kEmail));
    ASSERT_TRUE(waitForMails(2));
    QString second;
    // Two mails are in the outbox; the one whose token differs from the first holds the new token.
    for (const QString& name : outboxFiles()) {
        if (tokenIn(readOutbox(name)) != token)
            second = tokenIn(readOutbox(name));
    }
    ASSERT_FALSE(second.isEmpty());
    // 59 + 61 = 120 minutes after start, which is 61 minutes after the second request made at
    // minute 59, so past its hour.
    Clock::setFixed(start.add(std::chrono::minutes(59 + 61)));
    // The first late use reports expired-action-code; after that the token is gone and gives
    // invalid-action-code, like a made-up one.
    EXPECT_EQ(failureCode(admin.completePasswordReset(second, QStringLiteral("late new pass"))),
              QStringLiteral("expired-action-code"));
    EXPECT_EQ(failureCode(admin.completePasswordReset(second, QStringLiteral("late new pass"))),
              QStringLiteral("invalid-action-code"));
    EXPECT_EQ(failureCode(admin.completePasswordReset(QStringLiteral("made-up"), QStringLiteral("late new pass"))),
              QStringLiteral("invalid-action-code"));
}

TEST_F(AuthClientTest, AResetTokenIsRevokedByANewerRequestAPasswordChangeAndDisabling)
{
    auto client = makeClient();
    const AccountAdmin admin(m_store);
    // Requests a mail, waits for exactly one more, and returns the one token not seen before.
    auto requestToken = [&](qsizetype mailsBefore) {
        run(client->sendPasswordResetEmail(kEmail));
        EXPECT_TRUE(waitForMails(mailsBefore + 1));
        // The newest mail: its name starts with the time, and the digests differ.
        QString newest;
        for (const QString& name : outboxFiles()) {
            const QString token = tokenIn(readOutbox(name));
            if (!m_seenTokens.contains(token))
                newest = token;
        }
        m_seenTokens.insert(newest);
        return newest;
    };
    // Tries to complete a reset with the token and returns the code; invalid-action-code means the
    // token has been revoked.
    const auto revoked = [&](const QString& token) {
        return failureCode(admin.completePasswordReset(token, QStringLiteral("a new password 1")));
    };

    // A newer request revokes the older mail.
    const QString first = requestToken(0);
    const QString second = requestToken(1);
    EXPECT_EQ(revoked(first), QStringLiteral("invalid-action-code"));
    // A password set by an administrator revokes every pending mail.
    run(admin.setPassword(kEmail, QStringLiteral("set by the admin")));
    EXPECT_EQ(revoked(second), QStringLiteral("invalid-action-code"));
    // So does a reset completed with a newer mail.
    const QString third = requestToken(2);
    const QString fourth = requestToken(3);
    // The newest token works, and using it revokes the older one still pending.
    EXPECT_EQ(failureCode(admin.completePasswordReset(fourth, QStringLiteral("from the newest mail"))), QString());
    EXPECT_EQ(revoked(third), QStringLiteral("invalid-action-code"));
    // And disabling the account, even once it is enabled again.
    const QString fifth = requestToken(4);
    // Disabling revokes the pending token, and enabling the account again does not restore it.
    run(admin.setDisabled(kEmail, true));
    run(admin.setDisabled(kEmail, false));
    EXPECT_EQ(revoked(fifth), QStringLiteral("invalid-action-code"));
    EXPECT_EQ(failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("from the newest mail"))),
              QString());
}

TEST_F(AuthClientTest, ResetRequestsAreLimitedPerAddressKnownOrNot)
{
    const DateTime start = DateTime::utc(2025, 3, 14, 8, 0);
    Clock::setFixed(start);
    auto client = makeClient();
    // The known address and an unknown one share the same limit and the same answers.
    for (const QString& email : {kEmail, QStringLiteral("ghost@clinic.example")}) {
        for (int i = 0; i < AuthClient::kMaxResetRequests; ++i)
            EXPECT_EQ(failureCode(client->sendPasswordResetEmail(email)), QString()) << email.toStdString() << i;
        // Refused alike, so the refusal tells nothing about the address either.
        EXPECT_EQ(failureCode(client->sendPasswordResetEmail(email)), QStringLiteral("too-many-requests"))
            << email.toStdString();
    }
    // Only the known address led to mails, so exactly kMaxResetRequests are expected.
    EXPECT_TRUE(waitForMails(AuthClient::kMaxResetRequests));
    // 61 minutes later the limit's window has passed and one more mail is sent.
    Clock::setFixed(start.add(std::chrono::minutes(61)));
    EXPECT_EQ(failureCode(client->sendPasswordResetEmail(kEmail)), QString());
    EXPECT_TRUE(waitForMails(AuthClient::kMaxResetRequests + 1));
}

TEST_F(AuthClientTest, DisabledAccountGetsNoResetMail)
{
    run(AccountAdmin(m_store).setDisabled(kEmail, true));
    // A disabled account gets the same success answer as any address, but no mail is written.
    EXPECT_EQ(failureCode(makeClient()->sendPasswordResetEmail(kEmail)), QString());
    EXPECT_TRUE(outboxFiles().isEmpty());
}

// Guards capturedLog, which the message handler may read from any thread that logs; a null pointer
// means capture is off.
std::mutex logMutex;
QStringList* capturedLog = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(logMutex);
    if (capturedLog)
        capturedLog->append(message);
}

TEST_F(AuthClientTest, NoPasswordTokenOrHashReachesTheLog)
{
    QStringList log;
    {
        std::lock_guard lock(logMutex);
        capturedLog = &log;
    }
    // The previous handler is kept so it can be put back before the log is inspected.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    auto client = makeClient();
    (void)failureCode(client->signInWithEmailAndPassword(kEmail, QStringLiteral("secret-guess-1")));
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    run(client->sendPasswordResetEmail(kEmail));
    ASSERT_TRUE(waitForMails(1));
    // A session that no longer holds is dropped with a log line.
    run(AccountAdmin(m_store).setDisabled(kEmail, true));
    auto restarted = makeClient();
    run(client->signOut());

    qInstallMessageHandler(previous);
    {
        std::lock_guard lock(logMutex);
        capturedLog = nullptr;
    }
    // The token from the only mail, so the log can be searched for it.
    const QString token = tokenIn(readOutbox(outboxFiles().value(0)));
    ASSERT_FALSE(token.isEmpty());
    const QString joined = log.join(QLatin1Char('\n'));
    EXPECT_FALSE(log.isEmpty()); // the dropped session was logged
    // None of these may appear in the log: the password, the wrong guess, the reset token, or the
    // text that marks a hash.
    for (const QString& secret : {kPassword, QStringLiteral("secret-guess-1"), token, QStringLiteral("$argon2id")})
        EXPECT_FALSE(joined.contains(secret)) << secret.toStdString();
}

TEST(AuthClientStore, StoreThatIsNotOpenIsANetworkFailure)
{
    QTemporaryDir dir;
    // A default-constructed Firestore is not open: requests fail with network-request-failed,
    // while signOut still succeeds.
    AuthClient client(Firestore(), {dir.filePath(QStringLiteral("session")), dir.filePath(QStringLiteral("outbox"))});
    EXPECT_FALSE(client.currentUser().has_value());
    EXPECT_EQ(failureCode(client.signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("network-request-failed"));
    EXPECT_EQ(failureCode(client.sendPasswordResetEmail(kEmail)), QStringLiteral("network-request-failed"));
    EXPECT_EQ(failureCode(client.signOut()), QString());
}

TEST(AccountAdminTest, CreateRefusesDuplicatesAndBadInputWithoutWriting)
{
    QTemporaryDir dir;
    const Firestore store = Firestore::open(dir.filePath(QStringLiteral("admin.olvexdb")));
    const AccountAdmin admin(store);
    run(admin.createAccount(kEmail, kPassword, QStringLiteral("uid-1")));
    struct Case {
        QString email;
        QString password;
        QString uid;
        QString code;
    };
    // A duplicate address after trimming and case folding, a duplicate uid, a seven-character
    // password, a uid containing a slash, and a malformed address.
    const Case cases[] = {
        {QStringLiteral(" NADIA@clinic.example"), kPassword, {}, QStringLiteral("email-already-in-use")},
        {QStringLiteral("other@clinic.example"), kPassword, QStringLiteral("uid-1"),
         QStringLiteral("uid-already-exists")},
        {QStringLiteral("other@clinic.example"), QStringLiteral("1234567"), {}, QStringLiteral("weak-password")},
        {QStringLiteral("other@clinic.example"), kPassword, QStringLiteral("a/b"), QStringLiteral("invalid-uid")},
        {QStringLiteral("other"), kPassword, {}, QStringLiteral("invalid-email")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureCode(admin.createAccount(c.email, c.password, c.uid)), c.code) << c.code.toStdString();
    // None of the refused calls wrote an account for the other address.
    EXPECT_FALSE(run(admin.findAccount(QStringLiteral("other@clinic.example"))).has_value());
    // Administrative changes to an address with no account give user-not-found.
    EXPECT_EQ(failureCode(admin.setDisabled(QStringLiteral("other@clinic.example"), true)),
              QStringLiteral("user-not-found"));
}

} // namespace

// An open store whose file has gone cannot be reached: every request says so
// instead of answering from the removed file, and no reset e-mail is written.
TEST(AuthClientStore, StoreWhoseFileIsGoneIsANetworkFailure)
{
    struct Case {
        const char* name;
        std::function<void(const QString& storeFile)> makeUnreachable;
    };
    // Three ways to make the store unreachable after it was opened: remove the file and its -wal
    // and -shm companions, remove its folder, or put a folder where the file was.
    const Case cases[] = {
        {"file removed",
         [](const QString& file) {
             for (const char* suffix : {"", "-wal", "-shm"})
                 QFile::remove(file + QLatin1String(suffix));
         }},
        {"folder removed", [](const QString& file) { QFileInfo(file).absoluteDir().removeRecursively(); }},
        {"folder in its place",
         [](const QString& file) {
             QFile::remove(file);
             QDir().mkpath(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("store/auth.olvexdb"));
        const Firestore store = Firestore::open(file);
        run(AccountAdmin(store).createAccount(kEmail, kPassword));
        AuthClient client(store, {dir.filePath(QStringLiteral("session")), dir.filePath(QStringLiteral("outbox"))});
        // The store becomes unreachable only after the account and client exist, so the open store
        // handle has to notice that its file is gone.
        c.makeUnreachable(file);
        EXPECT_EQ(failureCode(client.sendPasswordResetEmail(kEmail)), QStringLiteral("network-request-failed"));
        EXPECT_EQ(failureCode(client.sendPasswordResetEmail(QStringLiteral("nobody@clinic.example"))),
                  QStringLiteral("network-request-failed"));
        EXPECT_EQ(failureCode(client.signInWithEmailAndPassword(kEmail, kPassword)),
                  QStringLiteral("network-request-failed"));
        EXPECT_FALSE(client.currentUser().has_value());
        // The outbox folder was never created, so no reset mail was written.
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("outbox"))).exists());
    }
}
