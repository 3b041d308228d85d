/*
 * Administers stored accounts: creating one, looking one up by address, enabling or disabling it,
 * setting its password, clearing its sign-in throttle record and completing a password reset from
 * a token. Each method copies the store into its frame and checks its arguments before any read.
 * It then works through transactions on the account, address-index, throttle and reset documents.
 * A DatabaseException is caught into an optional and rethrown through fromDatabase after the try
 * block. Every password change, enabling or disabling, and completed reset raises the account's
 * resetGeneration, which older reset tokens then fail to match.
 */
#include "platform/auth/account_admin.h"

#include "platform/auth/account_store.h"
#include "platform/timezone/date_time.h"

namespace platform {

using namespace auth_detail;

namespace {

// Copies only the four fields returned to callers; the stored hash and the reset generation stay
// inside this file.
AccountInfo infoOf(const Account& account)
{
    return AccountInfo{account.uid, account.email, account.displayName, account.disabled};
}

AuthException userNotFound()
{
    return AuthException(QStringLiteral("user-not-found"),
                         QStringLiteral("There is no account with this email address."));
}

AuthException invalidEmail()
{
    return AuthException(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
}

// Applies `change` to an account and raises its reset generation, in one
// transaction, so that every reset token issued before is revoked with it.
QCoro::Task<void> updateRevokingResets(Firestore store, QString uid, ValueMap change)
{
    const DocumentReference account = accountRef(store, uid);
    // The generation is read inside the transaction and written back with the change, plus one.
    // For example, 3 becomes 4, so a token issued at 3 no longer matches in completePasswordReset.
    auto write = store.runTransaction([account, change](Transaction& tx) {
        const std::optional<Account> stored = Account::fromSnapshot(tx.get(account));
        if (!stored)
            throw userNotFound();
        // The captured change is const inside the lambda, so a copy is made to take the new
        // generation.
        ValueMap next = change;
        next.insert(QStringLiteral("resetGeneration"), stored->resetGeneration + 1);
        tx.update(account, next);
    });
    co_await std::move(write);
}

} // namespace

AccountAdmin::AccountAdmin(Firestore store) : m_store(std::move(store)) { }

QCoro::Task<AccountInfo> AccountAdmin::createAccount(QString email, QString password, QString uid, QString displayName,
                                                     AlongsideWrites alongside) const
{
    // Copied into the coroutine frame, so steps after a co_await do not read the member through
    // this.
    const Firestore store = m_store;
    const QString address = normalizeEmail(email);
    if (!isValidEmail(address))
        throw invalidEmail();
    // An empty uid means one is generated; a given uid must still pass isValidUid.
    const QString id = uid.isEmpty() ? generateUid() : uid;
    if (!isValidUid(id))
        throw AuthException(QStringLiteral("invalid-uid"),
                            QStringLiteral("A uid uses 1 to 128 letters, digits, \"-\" or \"_\"."));
    checkNewPassword(password);
    requireStore(store);

    // Hashing happens before and outside the transaction, so the transaction body only reads and
    // writes.
    auto hashing = hashPasswordAsync(password);
    const QString hash = co_await std::move(hashing);
    const QString name = displayName.trimmed();
    const DocumentReference index = emailIndexRef(store, address);
    const DocumentReference account = accountRef(store, id);
    std::optional<DatabaseException> failure;
    try {
        // One transaction: the address and the uid are checked and claimed together.
        auto claim = store.runTransaction([=](Transaction& tx) {
            // The index document is keyed by address, so its existence means the address is taken.
            if (tx.get(index).exists())
                throw AuthException(QStringLiteral("email-already-in-use"),
                                    QStringLiteral("The email address is already in use by another account."));
            if (tx.get(account).exists())
                throw AuthException(QStringLiteral("uid-already-exists"),
                                    QStringLiteral("The uid is already in use by another account."));
            // The caller's writes run in the same transaction, before the account is set, and
            // commit or fail together with the claim.
            if (alongside)
                alongside(tx, AccountInfo{id, address, name, false});
            ValueMap data{{QStringLiteral("email"), address},
                          {QStringLiteral("passwordHash"), hash},
                          {QStringLiteral("disabled"), false},
                          {QStringLiteral("createdAt"), Value::serverTimestamp()},
                          {QStringLiteral("updatedAt"), Value::serverTimestamp()}};
            // A name that trims to empty is left out of the document rather than stored empty.
            if (!name.isEmpty())
                data.insert(QStringLiteral("displayName"), name);
            tx.set(account, data);
            // The index maps the address to the uid for later lookups by address.
            tx.set(index, ValueMap{{QStringLiteral("uid"), id}});
        });
        co_await std::move(claim);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // Built from the local values rather than read back, so the server timestamps are not part of
    // it.
    co_return AccountInfo{id, address, name, false};
}

QCoro::Task<std::optional<AccountInfo>> AccountAdmin::findAccount(QString email) const
{
    const Firestore store = m_store;
    const QString address = normalizeEmail(email);
    if (!isValidEmail(address))
        throw invalidEmail();
    requireStore(store);
    std::optional<Account> account;
    std::optional<DatabaseException> failure;
    try {
        // Qualified so that it calls the store helper rather than this member of the same name.
        auto lookup = auth_detail::findAccount(store, address);
        account = co_await std::move(lookup);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // An unknown address gives an empty result here; the callers below turn it into
    // user-not-found.
    if (!account)
        co_return std::nullopt;
    co_return infoOf(*account);
}

QCoro::Task<AccountInfo> AccountAdmin::setDisabled(QString email, bool disabled) const
{
    const Firestore store = m_store;
    // The member lookup normalises and checks the address and requires the store, so this method
    // does not repeat those checks.
    auto lookup = findAccount(email);
    const std::optional<AccountInfo> found = co_await std::move(lookup);
    if (!found)
        throw userNotFound();
    std::optional<DatabaseException> failure;
    ValueMap change;
    change.insert(QStringLiteral("disabled"), disabled);
    change.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    try {
        // Either way every pending reset token is revoked: one sent before
        // the account was disabled must not work once it is enabled again.
        auto write = updateRevokingResets(store, found->uid, change);
        // The account is written first. Sessions are revoked only after that write, and only when
        // disabling.
        co_await std::move(write);
        if (disabled) {
            auto revoke = revokeSessions(store, found->uid);
            co_await std::move(revoke);
        }
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // The result is the looked-up info with the new flag, not a fresh read.
    AccountInfo info = *found;
    info.disabled = disabled;
    co_return info;
}

QCoro::Task<AccountInfo> AccountAdmin::setPassword(QString email, QString password) const
{
    const Firestore store = m_store;
    // The password is checked before the lookup, so a rejected password costs no read.
    checkNewPassword(password);
    auto lookup = findAccount(email);
    const std::optional<AccountInfo> found = co_await std::move(lookup);
    if (!found)
        throw userNotFound();
    auto hashing = hashPasswordAsync(password);
    const QString hash = co_await std::move(hashing);
    std::optional<DatabaseException> failure;
    ValueMap change;
    change.insert(QStringLiteral("passwordHash"), hash);
    change.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    change.insert(QStringLiteral("passwordChangedAt"), Value::serverTimestamp());
    try {
        // A new password revokes every reset mail sent before it.
        auto write = updateRevokingResets(store, found->uid, change);
        co_await std::move(write);
        // Sessions are revoked on every password change, unlike setDisabled, which revokes them
        // only when disabling.
        auto revoke = revokeSessions(store, found->uid);
        co_await std::move(revoke);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // Returns the account as it was looked up; only its password changed.
    co_return *found;
}

QCoro::Task<bool> AccountAdmin::clearSignInFailures(QString email) const
{
    const Firestore store = m_store;
    const QString address = normalizeEmail(email);
    if (!isValidEmail(address))
        throw invalidEmail();
    requireStore(store);
    const DocumentReference throttle = throttleRef(store, address);
    std::optional<DatabaseException> failure;
    bool cleared = false;
    try {
        // Existence is read before the remove, so the result says whether a record was there.
        auto clear = store.runTransaction<bool>([throttle](Transaction& tx) {
            const bool present = tx.get(throttle).exists();
            tx.remove(throttle);
            return present;
        });
        cleared = co_await std::move(clear);
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    co_return cleared;
}

QCoro::Task<AccountInfo> AccountAdmin::completePasswordReset(QString token, QString password) const
{
    const Firestore store = m_store;
    const QString code = token.trimmed();
    // A code that trims to empty fails before any hashing or read.
    if (code.isEmpty())
        throw AuthException(QStringLiteral("invalid-action-code"), QStringLiteral("The reset code is invalid."));
    checkNewPassword(password);
    requireStore(store);

    // The password is hashed first, so the transaction below only checks the
    // token, uses it up and stores the hash, all or nothing.
    auto hashing = hashPasswordAsync(password);
    const QString hash = co_await std::move(hashing);
    const DocumentReference reset = resetRef(store, code);
    // Taken once, before the transaction. A token whose expiresAt equals now already counts as
    // expired.
    const qint64 now = Clock::nowMicroseconds();
    std::optional<DatabaseException> failure;
    std::optional<AccountInfo> result;
    try {
        // The untyped transaction, with the result taken out through a
        // shared slot (see the note on awaited temporaries in account_store.h).
        const auto outcome = std::make_shared<std::optional<AccountInfo>>();
        // The lambda holds a copy of the shared pointer, so the value it stores is still there
        // after the transaction task completes.
        std::function<void(Transaction&)> work = [=](Transaction& tx) {
            *outcome = [&]() -> std::optional<AccountInfo> {
                const DocumentSnapshot snap = tx.get(reset);
                if (!snap.exists())
                    throw AuthException(QStringLiteral("invalid-action-code"),
                                        QStringLiteral("The reset code is invalid or has already been used."));
                const Value expiresAt = snap.get(QStringLiteral("expiresAt"));
                const QString uid = snap.get(QStringLiteral("uid")).toString();
                // A token with a missing, non-timestamp or past expiry is deleted, and the body
                // returns empty without throwing. The caller then throws expired-action-code. A
                // second try with the same code finds no document and gets invalid-action-code.
                if (!expiresAt.isTimestamp() || expiresAt.toTimestamp().toMicrosecondsSinceEpoch() <= now) {
                    tx.remove(reset);
                    return std::nullopt;
                }
                const DocumentReference account = accountRef(store, uid);
                // A uid that fails isValidUid is not read and counts as no account.
                const std::optional<Account> stored =
                    isValidUid(uid) ? Account::fromSnapshot(tx.get(account)) : std::nullopt;
                // A token is revoked by every later password change, disabling
                // and request: it must be of the account's current generation.
                if (!stored || snap.get(QStringLiteral("generation")).toInteger() != stored->resetGeneration)
                    throw AuthException(QStringLiteral("invalid-action-code"),
                                        QStringLiteral("The reset code is invalid or has already been used."));
                // The token is used up and the generation raised in the same transaction. A
                // generation-2 token against an account at 2 succeeds and leaves the account at 3,
                // so every other outstanding token stops matching.
                tx.remove(reset);
                tx.update(account, ValueMap{{QStringLiteral("passwordHash"), hash},
                                            {QStringLiteral("updatedAt"), Value::serverTimestamp()},
                                            {QStringLiteral("passwordChangedAt"), Value::serverTimestamp()},
                                            {QStringLiteral("resetGeneration"), stored->resetGeneration + 1}});
                return infoOf(*stored);
            }();
        };
        auto transaction = store.runTransaction(std::move(work));
        co_await std::move(transaction);
        result = *outcome;
        // Sessions are revoked only when the reset went through; an expired token leaves them
        // untouched.
        if (result) {
            auto revoke = revokeSessions(store, result->uid);
            co_await std::move(revoke);
        }
    } catch (const DatabaseException& e) {
        failure = e;
    }
    if (failure)
        throw fromDatabase(*failure);
    // The result can only be empty through the expiry branch above, since every other failure
    // throws.
    if (!result)
        throw AuthException(QStringLiteral("expired-action-code"), QStringLiteral("The reset code has expired."));
    co_return *result;
}

} // namespace platform
