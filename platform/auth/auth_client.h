#pragma once

// The authentication client: e-mail and password accounts kept in the
// embedded store, a signed-in session that persists on this computer, and the
// client's failure codes.
//
// Accounts live under the reserved top-level collection "_auth", which the
// application's repositories never touch. Passwords are kept only as Argon2id
// hashes; hashing runs on a worker thread so the user-interface thread never
// waits for it. E-mail addresses are compared without case and without
// surrounding blanks.
//
// The signed-in session is a random token: the computer keeps it in a session
// file readable by its owner only, the store keeps only its hash. A valid
// session is restored while the client is constructed, so currentUser() is set
// from the first moment. The client follows its session in the store while
// signed in: when it ends elsewhere (the account disabled, its password
// changed by an administrator), this computer is signed out at once.

#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

class CloudApp;

// The signed-in user.
struct AuthUser {
    QString uid;
    QString email;

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// A refused or failed authentication request. code() is one of:
//   "invalid-credential"     wrong password or unknown e-mail (indistinguishable)
//   "invalid-email"          the address is malformed
//   "user-disabled"          the account is disabled
//   "too-many-requests"      too many failed sign-ins for the address recently
//   "network-request-failed" the store cannot be reached
//   "internal-error"         anything else
// and, for the account administration (account_admin.h): "email-already-in-use",
// "uid-already-exists", "invalid-uid", "weak-password", "user-not-found",
// "invalid-action-code", "expired-action-code".
// what() gives "[code] message".
class AuthException : public std::runtime_error {
public:
    AuthException(QString code, QString message, std::optional<qint64> retryAfterSeconds = std::nullopt);
    [[nodiscard]] QString code() const { return m_code; }
    [[nodiscard]] QString message() const { return m_message; }
    // For "too-many-requests": how long until the address may try again.
    [[nodiscard]] std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }

private:
    QString m_code;
    QString m_message;
    std::optional<qint64> m_retryAfterSeconds;
};

class AuthClient {
public:
    struct Options {
        // The file that keeps the signed-in session on this computer.
        QString sessionFilePath;
        // The folder that receives password-reset e-mails.
        QString outboxPath;
    };

    // Sign-ins refused after this many failures for one address within the
    // window. Each attempt is counted before its password is checked, so no
    // more passwords than this are checked per window, however many sign-ins
    // run at once; a correct password clears the count.
    static constexpr int kMaxFailedSignIns = 5;
    static constexpr qint64 kFailureWindowMicroseconds = 15LL * 60 * 1'000'000;
    // A password-reset token is valid for one hour and can be used once; a
    // newer request, a password change and disabling the account revoke it.
    static constexpr qint64 kResetTokenLifetimeMicroseconds = 60LL * 60 * 1'000'000;
    // Reset requests refused ("too-many-requests") after this many for one
    // address, known or not, within the window.
    static constexpr int kMaxResetRequests = 5;
    static constexpr qint64 kResetRequestWindowMicroseconds = 60LL * 60 * 1'000'000;

    // The defaults for a store: the session file "<store file>.session" beside
    // the store, the outbox named by OLVEX_MAIL_OUTBOX, else "outbox" in the
    // store's folder. For a store on a database server, "session" and
    // "outbox" in the application's data folder.
    [[nodiscard]] static Options defaultOptions(const Firestore& store);

    // A client over a store; restores the session kept in the session file
    // (waiting for the store to answer). An unusable session is dropped.
    explicit AuthClient(Firestore store);
    AuthClient(Firestore store, Options options);
    ~AuthClient();
    AuthClient(const AuthClient&) = delete;
    AuthClient& operator=(const AuthClient&) = delete;

    // The client of the default cloud app, made on first use (throws
    // std::logic_error when no default app exists).
    static AuthClient& instance();
    // The client of an app's store (the same client for the same store).
    static AuthClient& forApp(const CloudApp& app);
    // Forgets the clients made by instance() and forApp() (tests only).
    static void resetForTesting();

    // The current state first, then one event at every sign-in and sign-out.
    [[nodiscard]] Stream<std::optional<AuthUser>> authStateChanges() const;
    [[nodiscard]] std::optional<AuthUser> currentUser() const;

    // The e-mail is trimmed and compared without case; the password is used
    // as given. Fails with AuthException.
    [[nodiscard]] QCoro::Task<void> signInWithEmailAndPassword(QString email, QString password);
    // For a known, enabled account: a single-use reset token valid for an
    // hour (every older one is revoked), sent as an e-mail file into the
    // outbox. For an unknown or disabled address no token and no mail, with
    // the same answer after the same work: the request is counted either way,
    // the mail is written after the answer (a failure to write it is
    // logged) and the answer comes no sooner than a fixed time after the
    // request, so neither the answer nor its time tells whether the address
    // has an account. Fails for a malformed address ("invalid-email"), too
    // many requests for the address ("too-many-requests"), and a store that
    // cannot be reached, its handle not open or its file gone
    // ("network-request-failed").
    [[nodiscard]] QCoro::Task<void> sendPasswordResetEmail(QString email);
    // Ends the session on this computer; never fails.
    [[nodiscard]] QCoro::Task<void> signOut();

    [[nodiscard]] const Firestore& firestore() const;
    [[nodiscard]] const Options& options() const;

    // For access checks made beside other reads (in one transaction, say):
    // the document that holds uid's account, and whether a read of it shows
    // an account that exists and is disabled. A uid that names no account
    // document (empty, holding "/") gives an invalid reference.
    [[nodiscard]] static DocumentReference accountDocument(const Firestore& store, const QString& uid);
    [[nodiscard]] static bool isDisabledAccount(const DocumentSnapshot& account);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace platform
