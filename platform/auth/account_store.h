#pragma once

// Internal to platform/auth: where accounts, sessions, reset tokens and
// sign-in failures are kept in the store, and the cryptographic helpers.
//
// Layout under the reserved collection "_auth":
//   _auth/users/accounts/{uid}          the account (e-mail, Argon2id hash, disabled,
//                                       resetGeneration: only reset tokens of this one are valid)
//   _auth/emails/index/{emailKey}       {uid}: one address, one account
//   _auth/sessions/tokens/{digest}      {uid, createdAt}: a signed-in computer
//   _auth/resets/tokens/{digest}        {uid, expiresAt, createdAt, generation}: a pending reset
//   _auth/throttle/emails/{emailKey}    {failures: [timestamps]}: recent failed sign-ins
//   _auth/throttle/resets/{emailKey}    {requests: [timestamps]}: recent reset requests
// Keys and digests are BLAKE2b hashes in hex, so no address or token appears
// in a document path and none can change which document is meant.
//
// On the coroutines of this folder: GCC 12 mishandles temporaries (lambdas,
// initializer lists, argument objects) that live across a co_await of the
// same full-expression. Each awaited operation is therefore started in a
// statement of its own and its task awaited by name:
//     auto op = store.runTransaction(work);
//     co_await std::move(op);

#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::auth_detail {

inline constexpr auto kReservedCollection = "_auth";

// Calls sodium_init() once; throws AuthException "internal-error" when it fails.
void ensureSodium();

// Trimmed and lower-cased.
[[nodiscard]] QString normalizeEmail(const QString& email);
// A plausible address: one "@", a non-empty local part, a domain of non-empty
// labels, no blanks or control characters, at most 254 characters.
[[nodiscard]] bool isValidEmail(const QString& normalizedEmail);
// Letters, digits, "-" and "_", 1 to 128 characters.
[[nodiscard]] bool isValidUid(const QString& uid);
[[nodiscard]] QString generateUid();
// A random password of 16 letters and digits in four groups ("abcd-efgh-...").
[[nodiscard]] QString randomPassword();

// The minimum length of a new password.
inline constexpr int kMinPasswordLength = 8;
// Throws AuthException "weak-password" for a password that is too short.
void checkNewPassword(const QString& password);

[[nodiscard]] QString emailKey(const QString& normalizedEmail);
// A random token (base64url, 32 bytes of entropy).
[[nodiscard]] QString randomToken();
// The hex BLAKE2b digest under which a token is stored.
[[nodiscard]] QString tokenDigest(const QString& token);

// Argon2id with the interactive limits. Slow by design: call from a worker.
[[nodiscard]] QString hashPassword(const QString& password);
[[nodiscard]] bool verifyPassword(const QString& hash, const QString& password);
// The same work as verifyPassword against a hash of a random password, for an
// address without an account, so the answer takes as long either way.
void verifyAgainstDummy(const QString& password);
// The hash verifyAgainstDummy checks against: built in (no start-up makes
// one), with the limits hashPassword uses.
[[nodiscard]] QByteArray unknownAccountHash();

// Runs the hashing helpers on the thread pool.
[[nodiscard]] QCoro::Task<QString> hashPasswordAsync(QString password);
[[nodiscard]] QCoro::Task<bool> verifyPasswordAsync(std::optional<QString> hash, QString password);

[[nodiscard]] DocumentReference accountRef(const Firestore& store, const QString& uid);
[[nodiscard]] DocumentReference emailIndexRef(const Firestore& store, const QString& normalizedEmail);
[[nodiscard]] CollectionReference sessionsCollection(const Firestore& store);
[[nodiscard]] DocumentReference sessionRef(const Firestore& store, const QString& token);
[[nodiscard]] DocumentReference resetRef(const Firestore& store, const QString& token);
[[nodiscard]] DocumentReference throttleRef(const Firestore& store, const QString& normalizedEmail);
[[nodiscard]] DocumentReference resetThrottleRef(const Firestore& store, const QString& normalizedEmail);

struct Account {
    QString uid;
    QString email;
    QString displayName;
    QString passwordHash;
    bool disabled = false;
    // Raised by every password change, every disabling or enabling and every
    // reset request: a reset token is valid only for the generation it was
    // issued with, so each of these revokes every older token.
    qint64 resetGeneration = 0;

    [[nodiscard]] static std::optional<Account> fromSnapshot(const DocumentSnapshot& snap);
};

// The account of an address, or none.
[[nodiscard]] QCoro::Task<std::optional<Account>> findAccount(Firestore store, QString normalizedEmail);
// Deletes every stored session of an account.
[[nodiscard]] QCoro::Task<void> revokeSessions(Firestore store, QString uid);

// A store failure as the client reports it: "network-request-failed" when the
// store cannot be reached, else "internal-error".
[[nodiscard]] AuthException fromDatabase(const DatabaseException& e);
// Throws "network-request-failed" for a store handle that is not open or
// whose file is no longer there.
void requireStore(const Firestore& store);

// Writes a file readable and writable by its owner only (0600), replacing it
// atomically; the folder is created (0700) when missing. Returns false on failure.
[[nodiscard]] bool writePrivateFile(const QString& path, const QByteArray& contents);

} // namespace platform::auth_detail
