/*
 * Signs users in and out against the account store and keeps the signed-in state of this computer.
 * Private holds the store, the options, the current user and token under one mutex, and the
 * listeners of authStateChanges. setUser is the one path that changes that state at runtime, and
 * it notifies listeners after releasing the lock. Construction restores a saved session with a
 * blocking check, then followSession watches the stored session document so that removing it
 * elsewhere signs this computer out. A sign-in runs two transactions around a password check on a
 * worker. A reset request runs one transaction for any address, then writes its mail to the
 * outbox.
 */
#include "platform/auth/auth_client.h"

#include "platform/auth/account_store.h"
#include "platform/auth/saved_session.h"
#include "platform/database/private_files.h"
#include "platform/timezone/date_time.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

using namespace auth_detail;

// what() carries "[code] message"; in this file only the too-many-requests answers pass
// retryAfterSeconds.
AuthException::AuthException(QString code, QString message, std::optional<qint64> retryAfterSeconds)
    : std::runtime_error(QStringLiteral("[%1] %2").arg(code, message).toStdString()), m_code(std::move(code)),
      m_message(std::move(message)), m_retryAfterSeconds(retryAfterSeconds)
{
}

namespace {

using StateSink = StreamSink<std::optional<AuthUser>>;

// What the session file holds. readSessionFile returns one with an empty uid for a file that
// exists but cannot be used.
struct StoredSession {
    QString uid;
    QString email;
    QString token;
};

// Returns none when there is no saved session. JSON that does not parse yields an empty object, so
// every field is an empty string and the uid check below rejects it.
std::optional<StoredSession> readSessionFile(const QString& path)
{
    const std::optional<QByteArray> contents = auth_detail::readSavedSession(path);
    if (!contents)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*contents);
    const QJsonObject object = doc.object();
    StoredSession session{object.value(QLatin1String("uid")).toString(),
                          object.value(QLatin1String("email")).toString(),
                          object.value(QLatin1String("token")).toString()};
    // An empty session rather than none, so restoreSession can tell "nothing saved" from "saved
    // but unusable" and discard the latter.
    if (!isValidUid(session.uid) || session.token.isEmpty())
        return StoredSession{};
    return session;
}

// Writes a version field that readSessionFile does not read.
QByteArray sessionFileContents(const StoredSession& session)
{
    QJsonObject object;
    object.insert(QLatin1String("version"), 1);
    object.insert(QLatin1String("uid"), session.uid);
    object.insert(QLatin1String("email"), session.email);
    object.insert(QLatin1String("token"), session.token);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The times listed under `field` that still count at `now` for a window.
ValueList recentTimes(const DocumentSnapshot& snap, const QString& field, qint64 now, qint64 window)
{
    // A missing or non-list field counts as no times, and entries that are not timestamps are
    // dropped.
    ValueList recent;
    const Value times = snap.get(field);
    if (!times.isList())
        return recent;
    // The comparison is strict, so a time exactly window old no longer counts. With now 1000 and
    // window 300, the times 650, 700 and 800 leave only 800.
    const qint64 windowStart = now - window;
    for (const Value& time : times.toList()) {
        if (time.isTimestamp() && time.toTimestamp().toMicrosecondsSinceEpoch() > windowStart)
            recent.append(time);
    }
    return recent;
}

// The failed sign-ins of an address that still count at `now`.
ValueList recentFailures(const DocumentSnapshot& snap, qint64 now)
{
    return recentTimes(snap, QStringLiteral("failures"), now, AuthClient::kFailureWindowMicroseconds);
}

// How long, from `now`, until fewer than `limit` of the recent times still
// count in the window; 0 when the address may go on now.
qint64 lockedForMicroseconds(const ValueList& recent, qint64 now, int limit = AuthClient::kMaxFailedSignIns,
                             qint64 window = AuthClient::kFailureWindowMicroseconds)
{
    // The lock ends when the limit-th newest time leaves the window. With limit 3, window 100, now
    // 250 and times {120, 180, 200, 240}, freeing is times[1] = 180 and the wait is 30. At 280,
    // the times 180 and older no longer count, which leaves two.
    if (recent.size() < limit)
        return 0;
    std::vector<qint64> times;
    for (const Value& time : recent)
        times.push_back(time.toTimestamp().toMicrosecondsSinceEpoch());
    std::sort(times.begin(), times.end());
    const qint64 freeing = times.at(times.size() - static_cast<size_t>(limit));
    // Clamped to at least 1, so a locked answer is never read as 0, which means go on.
    return std::max<qint64>(1, freeing + window - now);
}

AuthException tooManySignIns(qint64 waitMicroseconds)
{
    // Rounds up to whole seconds: 1 µs gives 1, 1,000,000 µs gives 1, and 1,000,001 µs gives 2.
    return AuthException(QStringLiteral("too-many-requests"),
                         QStringLiteral("Access to this account has been temporarily disabled due to many failed "
                                        "sign-in attempts."),
                         (waitMicroseconds + 999'999) / 1'000'000);
}

AuthException invalidCredential()
{
    return AuthException(QStringLiteral("invalid-credential"),
                         QStringLiteral("The supplied auth credential is incorrect, malformed or has expired."));
}

AuthException userDisabled()
{
    return AuthException(QStringLiteral("user-disabled"),
                         QStringLiteral("The user account has been disabled by an administrator."));
}

// The least time a password-reset request takes to answer, whatever the address.
constexpr std::chrono::milliseconds kResetAnswerTime{40};

// What the transaction that opens a session found.
constexpr int kOpened = 0;
// The account re-read in the opening transaction no longer has the checked hash or e-mail, or is
// gone. The caller answers this like a wrong password.
constexpr int kPasswordChanged = 1;
// The password was right, but the account was disabled by the time the session would have opened.
constexpr int kAccountDisabled = 2;

// Builds the message as UTF-8 with CRLF line ends and the reset code in its body. The expiry comes
// from the given microseconds, while the Date header comes from the clock at the time of the call.
QByteArray resetEmail(const QString& email, const QString& token, qint64 expiresAt)
{
    const QString expires = Timestamp::fromMicrosecondsSinceEpoch(expiresAt).toIso8601();
    QString text;
    text += QStringLiteral("To: %1\r\n").arg(email);
    text += QStringLiteral("Subject: Reset your Olvex password\r\n");
    text +=
        QStringLiteral("Date: %1\r\n")
            .arg(QDateTime::fromMSecsSinceEpoch(Clock::nowMicroseconds() / 1000, Qt::UTC).toString(Qt::RFC2822Date));
    text += QStringLiteral("Content-Type: text/plain; charset=utf-8\r\n\r\n");
    text += QStringLiteral("A password reset was requested for the Olvex account %1.\r\n\r\n").arg(email);
    text += QStringLiteral("To choose a new password, run on the computer that keeps the clinic's data:\r\n\r\n");
    text += QStringLiteral("    olvex-admin user reset\r\n\r\n");
    text += QStringLiteral("and enter this reset code when it asks for it:\r\n\r\n");
    text += QStringLiteral("    %1\r\n\r\n").arg(token);
    text += QStringLiteral("The reset code works once and expires at %1 (UTC).\r\n").arg(expires);
    text += QStringLiteral("If you did not ask for a reset, ignore this message: your password stays as it is.\r\n");
    return text.toUtf8();
}

} // namespace

// Held by shared_ptr so that running coroutines keep it alive by a strong copy, while listeners
// hold a weak one and notice when the client is gone.
struct AuthClient::Private {
    Firestore store;
    Options options;

    std::mutex mutex;
    std::optional<AuthUser> user;
    QString token; // the session token of this computer, when signed in
    // Weak, so a listener that has gone away is skipped when notifying and pruned on the next
    // cancel.
    std::vector<std::weak_ptr<StateSink>> sinks;
    // Follows the stored session of this computer while signed in; touched
    // only on the thread that signs in and out.
    Subscription sessionWatch;

    // The token is replaced even when the user is unchanged, so signing in again as the same user
    // stores the new token without notifying anyone.
    void setUser(std::optional<AuthUser> next, QString nextToken)
    {
        std::vector<std::shared_ptr<StateSink>> targets;
        {
            std::lock_guard lock(mutex);
            token = std::move(nextToken);
            if (user == next)
                return;
            user = next;
            for (const auto& weak : sinks) {
                if (auto sink = weak.lock())
                    targets.push_back(std::move(sink));
            }
        }
        // Listeners are called outside the lock, so one that reads currentUser or subscribes again
        // does not deadlock on the non-recursive mutex.
        for (const auto& sink : targets)
            sink->add(next);
    }

    QString currentToken()
    {
        std::lock_guard lock(mutex);
        return token;
    }

    void restoreSession();
    static void followSession(const std::shared_ptr<Private>& self);
};

// With no token or no open store there is nothing to follow, and any previous watch is cancelled.
void AuthClient::Private::followSession(const std::shared_ptr<Private>& self)
{
    const QString token = self->currentToken();
    if (token.isEmpty() || !self->store.isValid()) {
        self->sessionWatch.cancel();
        return;
    }
    // A session ended elsewhere (disabling the account and changing its
    // password end every session) signs this computer out at once, rather
    // than leaving the workspace open until the next start. A failed read
    // changes nothing: the stored session is checked again at the next start.
    const std::weak_ptr<Private> weak = self;
    self->sessionWatch = sessionRef(self->store, token)
                             .snapshots()
                             .listen(
                                 [weak, token](const DocumentSnapshot& session) {
                                     auto owner = weak.lock();
                                     // Ignores an existing session, and also a late event from a
                                     // watch of an older token after signing in again, so that
                                     // event cannot sign out the newer session.
                                     if (!owner || session.exists() || owner->currentToken() != token)
                                         return;
                                     qDebug() << "Auth: the session was ended elsewhere; signed out";
                                     // The saved file goes first, so the next start does not
                                     // restore a session that no longer exists.
                                     QFile::remove(owner->options.sessionFilePath);
                                     owner->setUser(std::nullopt, {});
                                 },
                                 [](std::exception_ptr) {});
}

// Runs from the constructor and blocks on QCoro::waitFor, so construction waits for up to two
// reads and a delete. With no open store, the file is kept untouched.
void AuthClient::Private::restoreSession()
{
    const std::optional<StoredSession> stored = readSessionFile(options.sessionFilePath);
    if (!stored)
        return;
    if (stored->uid.isEmpty()) {
        qDebug() << "Auth: the saved session could not be read and was discarded";
        auth_detail::removeSavedSession(options.sessionFilePath);
        return;
    }
    if (!store.isValid())
        return;

    enum class Outcome { Valid, Invalid, Unreachable };
    struct Result {
        Outcome outcome = Outcome::Unreachable;
        QString email;
    };
    const Firestore db = store;
    const StoredSession session = *stored;
    // The session document must exist and name the same uid. A missing or disabled account also
    // deletes the stored session, so its token cannot be used again.
    auto check = [db, session]() -> QCoro::Task<Result> {
        try {
            auto readSession = sessionRef(db, session.token).get();
            const DocumentSnapshot saved = co_await std::move(readSession);
            if (!saved.exists() || saved.get(QStringLiteral("uid")).toString() != session.uid)
                co_return Result{Outcome::Invalid, {}};
            auto readAccount = accountRef(db, session.uid).get();
            const std::optional<Account> account = Account::fromSnapshot(co_await std::move(readAccount));
            if (!account || account->disabled) {
                auto dropSession = sessionRef(db, session.token).remove();
                co_await std::move(dropSession);
                co_return Result{Outcome::Invalid, {}};
            }
            co_return Result{Outcome::Valid, account->email};
        } catch (const DatabaseException& e) {
            qDebug() << "Auth: the saved session could not be checked:" << e.code();
        } catch (...) {
            qDebug() << "Auth: the saved session could not be checked";
        }
        co_return Result{Outcome::Unreachable, {}};
    };
    const Result result = QCoro::waitFor(check());
    switch (result.outcome) {
    // Set directly rather than through setUser: this runs during construction, before any listener
    // can exist.
    case Outcome::Valid: {
        std::lock_guard lock(mutex);
        user = AuthUser{session.uid, result.email};
        token = session.token;
        break;
    }
    case Outcome::Invalid:
        qDebug() << "Auth: the saved session is no longer valid and was discarded";
        auth_detail::removeSavedSession(options.sessionFilePath);
        break;
    case Outcome::Unreachable:
        // Kept: the next start tries again.
        break;
    }
}

// For a store file /data/clinic.db, this gives /data/clinic.db.session and /data/outbox. A store
// without a file uses the application data folder. OLVEX_MAIL_OUTBOX, when set, replaces the
// outbox either way.
AuthClient::Options AuthClient::defaultOptions(const Firestore& store)
{
    Options options;
    QString folder;
    if (store.isValid() && !store.filePath().isEmpty()) {
        const QFileInfo file(store.filePath());
        folder = file.absolutePath();
        options.sessionFilePath = file.absoluteFilePath() + QStringLiteral(".session");
    } else {
        folder = files::applicationDataFolder();
        options.sessionFilePath = folder + QStringLiteral("/session");
    }
    const QString outbox = qEnvironmentVariable("OLVEX_MAIL_OUTBOX");
    options.outboxPath = outbox.isEmpty() ? folder + QStringLiteral("/outbox") : outbox;
    return options;
}

AuthClient::AuthClient(Firestore store) : AuthClient(store, defaultOptions(store)) { }

// Store and options are set before restoreSession reads them, and followSession runs after it so
// that it watches the restored token.
AuthClient::AuthClient(Firestore store, Options options) : d(std::make_shared<Private>())
{
    d->store = std::move(store);
    d->options = std::move(options);
    d->restoreSession();
    Private::followSession(d);
}

AuthClient::~AuthClient() = default;

// Each listener first receives the current user, then later changes. Both happen under the mutex
// setUser uses, so no change falls between them. Once the client is gone, a new listener gets a
// single none.
Stream<std::optional<AuthUser>> AuthClient::authStateChanges() const
{
    std::weak_ptr<Private> weak = d;
    return Stream<std::optional<AuthUser>>([weak](Stream<std::optional<AuthUser>>::Sink sink) -> std::function<void()> {
        auto self = weak.lock();
        if (!self) {
            sink->add(std::nullopt);
            return {};
        }
        {
            std::lock_guard lock(self->mutex);
            sink->add(self->user);
            self->sinks.push_back(sink);
        }
        StateSink* raw = sink.get();
        return [weak, raw]() {
            if (auto owner = weak.lock()) {
                std::lock_guard lock(owner->mutex);
                // Removes this listener by its raw pointer and, in the same pass, any that have
                // expired.
                std::erase_if(owner->sinks, [raw](const std::weak_ptr<StateSink>& s) {
                    auto locked = s.lock();
                    return !locked || locked.get() == raw;
                });
            }
        };
    });
}

std::optional<AuthUser> AuthClient::currentUser() const
{
    std::lock_guard lock(d->mutex);
    return d->user;
}

const Firestore& AuthClient::firestore() const
{
    return d->store;
}

const AuthClient::Options& AuthClient::options() const
{
    return d->options;
}

// An invalid uid gives a default reference, so a uid can never build a path into another document.
DocumentReference AuthClient::accountDocument(const Firestore& store, const QString& uid)
{
    if (!isValidUid(uid))
        return {};
    return accountRef(store, uid);
}

// No document means not disabled; an existing document is disabled unless it stores false.
bool AuthClient::isDisabledAccount(const DocumentSnapshot& account)
{
    const std::optional<Account> stored = Account::fromSnapshot(account);
    return stored && stored->disabled;
}

QCoro::Task<void> AuthClient::signInWithEmailAndPassword(QString email, QString password)
{
    const std::shared_ptr<Private> self = d;
    const QString address = normalizeEmail(email);
    if (!isValidEmail(address))
        throw AuthException(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
    // Checked before any store work, so a removed store file fails with network-request-failed
    // instead of seeming to succeed.
    requireStore(self->store);
    const Firestore store = self->store;

    QString token;
    std::optional<Account> account;
    std::optional<DatabaseException> failure;
    // Only DatabaseException is caught here; AuthExceptions thrown inside pass straight out. A
    // database failure is turned into fromDatabase's code after the block.
    try {
        const qint64 now = Clock::nowMicroseconds();
        const DocumentReference throttle = throttleRef(store, address);
        // The attempt counts as a failure from before its password is checked,
        // in the transaction that reads the count: parallel sign-ins (in this
        // window or any other process) cannot all pass a count read before
        // any of them failed. A correct password clears it below.
        auto reserve = store.runTransaction<qint64>([throttle, now](Transaction& tx) -> qint64 {
            // With limit L, L failures still in the window lock the address. Otherwise this
            // attempt is stored as one more failure before any password is checked.
            ValueList recent = recentFailures(tx.get(throttle), now);
            if (const qint64 wait = lockedForMicroseconds(recent, now); wait > 0)
                return wait;
            recent.append(Timestamp::fromMicrosecondsSinceEpoch(now));
            tx.set(throttle, ValueMap{{QStringLiteral("failures"), recent}});
            return 0;
        });
        const qint64 wait = co_await std::move(reserve);
        if (wait > 0)
            throw tooManySignIns(wait);

        // Lookup and check also run for an unknown address (against the dummy hash), so an unknown
        // address and a wrong password take about as long.
        auto lookup = findAccount(store, address);
        account = co_await std::move(lookup);
        auto verification =
            verifyPasswordAsync(account ? std::optional<QString>(account->passwordHash) : std::nullopt, password);
        const bool valid = co_await std::move(verification);
        if (!valid)
            throw invalidCredential(); // the reserved attempt stands as the failure
        // A disabled account with a right password also leaves the reserved failure standing,
        // since only the opening transaction below clears it.
        if (account->disabled)
            throw userDisabled();

        token = randomToken();
        // The password was checked against the account as read before the
        // check; it may have been changed (or the account disabled) during the
        // check, and the change then ended every session there was. So the
        // account is read again in the transaction that writes the session:
        // only the password generation that was checked opens one.
        const DocumentReference accountDoc = accountRef(store, account->uid);
        const DocumentReference session = sessionRef(store, token);
        const QString checkedHash = account->passwordHash;
        const QString checkedEmail = account->email;
        const QString uid = account->uid;
        // Compares hash and e-mail, not a generation. On success it forgets all recent failures of
        // the address and stores the session under the digest of its token, with the server's
        // time.
        auto open = store.runTransaction<int>([=](Transaction& tx) -> int {
            const std::optional<Account> current = Account::fromSnapshot(tx.get(accountDoc));
            if (!current || current->passwordHash != checkedHash || current->email != checkedEmail)
                return kPasswordChanged;
            if (current->disabled)
                return kAccountDisabled;
            tx.remove(throttle);
            tx.set(session,
                   ValueMap{{QStringLiteral("uid"), uid}, {QStringLiteral("createdAt"), Value::serverTimestamp()}});
            return kOpened;
        });
        const int opened = co_await std::move(open);
        // The reserved failure stands here too: the throttle is removed only when the session
        // opens.
        if (opened == kPasswordChanged)
            throw invalidCredential();
        if (opened == kAccountDisabled)
            throw userDisabled();
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);

    // One session per computer: the one this computer held before ends here.
    const QString previous = self->currentToken();
    if (!previous.isEmpty()) {
        try {
            auto endPrevious = sessionRef(store, previous).remove();
            co_await std::move(endPrevious);
        } catch (const DatabaseException& e) {
            qDebug() << "Auth: the previous session could not be removed:" << e.code();
        }
    }

    const StoredSession session{account->uid, account->email, token};
    // Without the file, the sign-in holds in memory only, and the next start is signed out.
    if (!auth_detail::writeSavedSession(self->options.sessionFilePath, sessionFileContents(session)))
        qDebug() << "Auth: the session could not be saved on this computer; it lasts until the application closes";
    // setUser comes first, so followSession reads the new token and watches its session.
    self->setUser(AuthUser{account->uid, account->email}, token);
    Private::followSession(self);
}

// Answers alike for known, unknown and disabled addresses. Only the request limit shows, as
// too-many-requests.
QCoro::Task<void> AuthClient::sendPasswordResetEmail(QString email)
{
    const std::shared_ptr<Private> self = d;
    const QString address = normalizeEmail(email);
    if (!isValidEmail(address))
        throw AuthException(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
    requireStore(self->store);
    const Firestore store = self->store;
    const auto started = std::chrono::steady_clock::now();

    // One transaction for every address, known or not: it reads the request
    // count, the address and an account, counts the request and, only for an
    // enabled account, raises its reset generation (revoking every older
    // token) and stores the new token. Both answers cost the same reads and
    // one commit, and the mail is written after the answer.
    struct Outcome {
        qint64 wait = 0;
        std::optional<Account> account;
    };
    const qint64 now = Clock::nowMicroseconds();
    const qint64 expiresAt = now + kResetTokenLifetimeMicroseconds;
    // Made for every request, but stored only for an enabled account.
    const QString token = randomToken();
    const DocumentReference requests = resetThrottleRef(store, address);
    const DocumentReference index = emailIndexRef(store, address);
    const DocumentReference reset = resetRef(store, token);
    std::optional<DatabaseException> failure;
    Outcome outcome;
    try {
        // All reads come before any write. An address without a valid index entry reads the
        // account "-" in its place, so an unknown address still costs the same three reads.
        auto request = store.runTransaction<Outcome>([=](Transaction& tx) -> Outcome {
            ValueList recent =
                recentTimes(tx.get(requests), QStringLiteral("requests"), now, kResetRequestWindowMicroseconds);
            const QString indexed = tx.get(index).get(QStringLiteral("uid")).toString();
            const QString uid = isValidUid(indexed) ? indexed : QStringLiteral("-");
            const DocumentReference accountDoc = accountRef(store, uid);
            std::optional<Account> account = Account::fromSnapshot(tx.get(accountDoc));
            // A locked address is refused before its request is counted, so refused requests do
            // not lengthen the lock.
            if (const qint64 wait =
                    lockedForMicroseconds(recent, now, kMaxResetRequests, kResetRequestWindowMicroseconds);
                wait > 0)
                return {wait, std::nullopt};
            recent.append(Timestamp::fromMicrosecondsSinceEpoch(now));
            tx.set(requests, ValueMap{{QStringLiteral("requests"), recent}});
            // The index and the account must agree; a stale entry names nobody.
            if (!account || account->email != address || account->disabled)
                return {};
            // A stored generation of 4 becomes 5, and the token carries 5, so every token issued
            // with 4 or earlier stops being valid.
            const qint64 generation = account->resetGeneration + 1;
            tx.update(accountDoc, ValueMap{{QStringLiteral("resetGeneration"), generation}});
            tx.set(reset, ValueMap{{QStringLiteral("uid"), uid},
                                   {QStringLiteral("expiresAt"), Timestamp::fromMicrosecondsSinceEpoch(expiresAt)},
                                   {QStringLiteral("createdAt"), Value::serverTimestamp()},
                                   {QStringLiteral("generation"), generation}});
            return {0, account};
        });
        outcome = co_await std::move(request);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // A known account's commit holds more (its token), so the answer waits
    // out a fixed time from the request: its timing tells nothing either.
    if (const auto left = kResetAnswerTime - (std::chrono::steady_clock::now() - started); left.count() > 0) {
        auto pause =
            QCoro::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
        co_await std::move(pause);
    }
    // Raised only after the pause, so a locked answer takes the same minimum time.
    if (outcome.wait > 0)
        throw AuthException(QStringLiteral("too-many-requests"),
                            QStringLiteral("Too many password-reset requests for this address recently."),
                            (outcome.wait + 999'999) / 1'000'000);
    // An unknown or disabled address returns normally, like a sent reset.
    if (!outcome.account)
        co_return;

    // The UTC second of the request plus the first 8 hex digits of the token digest, so two
    // requests in the same second get different names.
    const QString name =
        QStringLiteral("reset-%1-%2.eml")
            .arg(QDateTime::fromMSecsSinceEpoch(now / 1000, Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmss")),
                 tokenDigest(token).left(8));
    const QString path = self->options.outboxPath + QLatin1Char('/') + name;
    const QByteArray contents = resetEmail(outcome.account->email, token, expiresAt);
    // Written after the answer (see above); without its mail the token is
    // merely never used, and the next request revokes it.
    (void)QtConcurrent::run([path, contents] {
        if (!writePrivateFile(path, contents))
            qDebug() << "Auth: a password-reset e-mail could not be written to the outbox";
    });
}

// Local state is cleared before the store is touched, so sign-out holds even when the store cannot
// be reached. A failed remote removal only logs, and the stored session document stays.
QCoro::Task<void> AuthClient::signOut()
{
    const std::shared_ptr<Private> self = d;
    const QString token = self->currentToken();
    auth_detail::removeSavedSession(self->options.sessionFilePath);
    self->setUser(std::nullopt, {});
    // Cancelled after setUser has cleared the token, so an event arriving in between is ignored by
    // the token check.
    self->sessionWatch.cancel();
    if (token.isEmpty() || !self->store.isValid())
        co_return;
    try {
        auto endSession = sessionRef(self->store, token).remove();
        co_await std::move(endSession);
    } catch (const DatabaseException& e) {
        qDebug() << "Auth: the stored session could not be removed:" << e.code();
    }
}

} // namespace platform
