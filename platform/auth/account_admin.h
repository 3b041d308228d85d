#pragma once

// Administration of the accounts that AuthClient signs in: creating them,
// disabling and enabling them, setting a password and completing a password
// reset from its e-mail. Used by olvex-admin; the application never calls it.
// Every failure is an AuthException (see auth_client.h for the codes).

#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {

struct AccountInfo {
    QString uid;
    QString email;
    QString displayName;
    bool disabled = false;

    friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

class AccountAdmin {
public:
    // Further reads and writes of the transaction that creates an account (a
    // user profile, say), so that both are stored or neither. It runs after
    // the account's own reads; its reads must come before its writes.
    using AlongsideWrites = std::function<void(Transaction&, const AccountInfo&)>;

    explicit AccountAdmin(Firestore store);

    // A new enabled account. The uid is generated when empty. Fails
    // "invalid-email", "invalid-uid", "weak-password" (fewer than 8
    // characters), "email-already-in-use" or "uid-already-exists"; nothing is
    // written then (nor by `alongside`).
    [[nodiscard]] QCoro::Task<AccountInfo> createAccount(QString email, QString password, QString uid = {},
                                                         QString displayName = {},
                                                         AlongsideWrites alongside = {}) const;
    [[nodiscard]] QCoro::Task<std::optional<AccountInfo>> findAccount(QString email) const;
    // Disabling also ends every session of the account. Fails "user-not-found".
    [[nodiscard]] QCoro::Task<AccountInfo> setDisabled(QString email, bool disabled) const;
    // Replaces the password and ends every session of the account. Fails
    // "user-not-found" or "weak-password".
    [[nodiscard]] QCoro::Task<AccountInfo> setPassword(QString email, QString password) const;
    // Completes a reset with the token of its e-mail: the token is used up,
    // the password replaced and every session ended. Fails
    // "invalid-action-code" (unknown or used token), "expired-action-code" or
    // "weak-password" (the token then stays usable).
    [[nodiscard]] QCoro::Task<AccountInfo> completePasswordReset(QString token, QString password) const;

    // Ends a sign-in lock-out of an address (its recent failed sign-ins are
    // forgotten), whether or not it has an account. Answers whether there
    // were any. Fails "invalid-email".
    [[nodiscard]] QCoro::Task<bool> clearSignInFailures(QString email) const;

private:
    Firestore m_store;
};

} // namespace platform
