#include "platform/auth/account_store.h"

#include "platform/database/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <mutex>

namespace platform::auth_detail {

namespace {

// A copy of a password's bytes that is wiped when it goes out of scope.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text) : m_bytes(text.toUtf8()) { }
    ~SecretBytes() { sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    [[nodiscard]] const char* data() const { return m_bytes.constData(); }
    [[nodiscard]] unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

QString hexDigest(const QByteArray& input, const QByteArray& domain)
{
    ensureSodium();
    unsigned char out[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof out);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(domain.constData()),
                              static_cast<unsigned long long>(domain.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(input.constData()),
                              static_cast<unsigned long long>(input.size()));
    crypto_generichash_final(&state, out, sizeof out);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

QString collectionPath(const char* group, const char* collection)
{
    return QStringLiteral("%1/%2/%3")
        .arg(QLatin1String(kReservedCollection), QLatin1String(group), QLatin1String(collection));
}

// What a sign-in with an unknown address checks the password against, so
// that it takes as long as a wrong password. Made once with the interactive
// limits from a random password nobody kept: it opens no account, and its
// answer is never used. Built in, so that no start-up spends 64 MiB and a
// tenth of a second making one.
constexpr char kUnknownAccountHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$XO8doNnIyHK5iUXOHITDog$BKfqGVTO8VIUCnPy63ffrjbhT8znRVra0b2lxeJysOQ";

std::once_flag dummyOnce;
QByteArray dummyHash;

} // namespace

void ensureSodium()
{
    static const int result = sodium_init();
    if (result < 0)
        throw AuthException(QStringLiteral("internal-error"),
                            QStringLiteral("The cryptography library could not start."));
}

QString normalizeEmail(const QString& email)
{
    return email.trimmed().toLower();
}

bool isValidEmail(const QString& email)
{
    if (email.isEmpty() || email.size() > 254)
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at > 64)
        return false;
    const QString domain = email.mid(at + 1);
    if (domain.isEmpty())
        return false;
    static const QRegularExpression forbidden(QStringLiteral("[()<>,;:\\\\\"\\[\\]]"));
    if (domain.contains(forbidden) || email.left(at).contains(forbidden))
        return false;
    const QStringList labels = domain.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
    }
    return true;
}

bool isValidUid(const QString& uid)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(uid).hasMatch();
}

QString generateUid()
{
    ensureSodium();
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return uid;
}

QString randomPassword()
{
    ensureSodium();
    // No 0/O, 1/l/I: the password is read off a terminal and typed in.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            password += QLatin1Char('-');
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return password;
}

void checkNewPassword(const QString& password)
{
    if (password.toUcs4().size() < kMinPasswordLength)
        throw AuthException(
            QStringLiteral("weak-password"),
            QStringLiteral("The password must be at least %1 characters long.").arg(kMinPasswordLength));
}

QString emailKey(const QString& normalizedEmail)
{
    return hexDigest(normalizedEmail.toUtf8(), QByteArrayLiteral("olvex-email\n"));
}

QString randomToken()
{
    ensureSodium();
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenDigest(const QString& token)
{
    return hexDigest(token.toUtf8(), QByteArrayLiteral("olvex-token\n"));
}

QString hashPassword(const QString& password)
{
    ensureSodium();
    const SecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw AuthException(QStringLiteral("internal-error"), QStringLiteral("The password could not be hashed."));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString& hash, const QString& password)
{
    ensureSodium();
    const QByteArray stored = hash.toLatin1();
    const SecretBytes secret(password);
    return crypto_pwhash_str_verify(stored.constData(), secret.data(), secret.size()) == 0;
}

QByteArray unknownAccountHash()
{
    std::call_once(dummyOnce, [] {
        ensureSodium();
        // Should this library's interactive limits ever differ from the
        // built-in hash's, one with the current limits is made instead.
        const bool current = crypto_pwhash_str_needs_rehash(kUnknownAccountHash, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                            crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
        dummyHash = current ? QByteArray(kUnknownAccountHash) : hashPassword(randomToken()).toLatin1();
    });
    return dummyHash;
}

void verifyAgainstDummy(const QString& password)
{
    const QByteArray dummy = unknownAccountHash();
    const SecretBytes secret(password);
    // The answer is known to be no; only the time it takes matters.
    [[maybe_unused]] const int ignored = crypto_pwhash_str_verify(dummy.constData(), secret.data(), secret.size());
}

// Exceptions do not cross QtConcurrent as themselves, so the workers report
// failure by value and the coroutine throws.
QCoro::Task<QString> hashPasswordAsync(QString password)
{
    auto worker = QtConcurrent::run([password]() -> QString {
        try {
            return hashPassword(password);
        } catch (...) {
            return {};
        }
    });
    const QString hash = co_await std::move(worker);
    if (hash.isEmpty())
        throw AuthException(QStringLiteral("internal-error"), QStringLiteral("The password could not be hashed."));
    co_return hash;
}

QCoro::Task<bool> verifyPasswordAsync(std::optional<QString> hash, QString password)
{
    auto worker = QtConcurrent::run([hash, password]() -> int {
        try {
            if (!hash) {
                verifyAgainstDummy(password);
                return 0;
            }
            return verifyPassword(*hash, password) ? 1 : 0;
        } catch (...) {
            return -1;
        }
    });
    const int result = co_await std::move(worker);
    if (result < 0)
        throw AuthException(QStringLiteral("internal-error"), QStringLiteral("The password could not be checked."));
    co_return result == 1;
}

DocumentReference accountRef(const Firestore& store, const QString& uid)
{
    return store.collection(collectionPath("users", "accounts")).doc(uid);
}

DocumentReference emailIndexRef(const Firestore& store, const QString& normalizedEmail)
{
    return store.collection(collectionPath("emails", "index")).doc(emailKey(normalizedEmail));
}

CollectionReference sessionsCollection(const Firestore& store)
{
    return store.collection(collectionPath("sessions", "tokens"));
}

DocumentReference sessionRef(const Firestore& store, const QString& token)
{
    return sessionsCollection(store).doc(tokenDigest(token));
}

DocumentReference resetRef(const Firestore& store, const QString& token)
{
    return store.collection(collectionPath("resets", "tokens")).doc(tokenDigest(token));
}

DocumentReference throttleRef(const Firestore& store, const QString& normalizedEmail)
{
    return store.collection(collectionPath("throttle", "emails")).doc(emailKey(normalizedEmail));
}

DocumentReference resetThrottleRef(const Firestore& store, const QString& normalizedEmail)
{
    return store.collection(collectionPath("throttle", "resets")).doc(emailKey(normalizedEmail));
}

std::optional<Account> Account::fromSnapshot(const DocumentSnapshot& snap)
{
    if (!snap.exists())
        return std::nullopt;
    const ValueMap& data = *snap.data();
    Account account;
    account.uid = snap.id();
    account.email = data.value(QStringLiteral("email")).toString();
    account.displayName = data.value(QStringLiteral("displayName")).toString();
    account.passwordHash = data.value(QStringLiteral("passwordHash")).toString();
    // Anything but a stored false counts as disabled: an account is only
    // usable when it says so.
    const Value disabled = data.value(QStringLiteral("disabled"));
    account.disabled = !(disabled.isBool() && !disabled.toBool());
    account.resetGeneration = data.value(QStringLiteral("resetGeneration")).toInteger();
    return account;
}

QCoro::Task<std::optional<Account>> findAccount(Firestore store, QString normalizedEmail)
{
    auto readIndex = emailIndexRef(store, normalizedEmail).get();
    const DocumentSnapshot index = co_await std::move(readIndex);
    if (!index.exists())
        co_return std::nullopt;
    const QString uid = index.get(QStringLiteral("uid")).toString();
    if (!isValidUid(uid))
        co_return std::nullopt;
    auto readAccount = accountRef(store, uid).get();
    std::optional<Account> account = Account::fromSnapshot(co_await std::move(readAccount));
    // The index and the account must agree; a stale index entry names nobody.
    if (account && account->email != normalizedEmail)
        co_return std::nullopt;
    co_return account;
}

QCoro::Task<void> revokeSessions(Firestore store, QString uid)
{
    auto readSessions = sessionsCollection(store).where(QStringLiteral("uid"), uid).get();
    const QuerySnapshot sessions = co_await std::move(readSessions);
    const auto& docs = sessions.docs();
    for (qsizetype start = 0; start < docs.size(); start += 400) {
        WriteBatch batch = store.batch();
        for (qsizetype i = start; i < std::min(docs.size(), start + 400); ++i)
            batch.remove(store.doc(docs[i].path()));
        auto commit = batch.commit();
        co_await std::move(commit);
    }
}

AuthException fromDatabase(const DatabaseException& e)
{
    if (e.code() == QLatin1String("unavailable"))
        return AuthException(QStringLiteral("network-request-failed"),
                             QStringLiteral("The account store cannot be reached: %1").arg(e.message()));
    return AuthException(QStringLiteral("internal-error"),
                         QStringLiteral("The account store failed: %1").arg(e.message()));
}

void requireStore(const Firestore& store)
{
    if (!store.isValid())
        throw AuthException(QStringLiteral("network-request-failed"), QStringLiteral("The account store is not open."));
    // An open handle carries on against a file that has been removed (its
    // folder deleted, the share unmounted): reads answer from what is left
    // and writes go nowhere, so a request would seem to succeed. The store is
    // reachable only while its file is there. A store on a database server
    // has no file: its connection says itself when it is lost.
    if (store.filePath().isEmpty())
        return;
    const QFileInfo file(store.filePath());
    if (!file.exists() || !file.isFile() || !file.isReadable())
        throw AuthException(QStringLiteral("network-request-failed"),
                            QStringLiteral("The account store cannot be reached."));
}

bool writePrivateFile(const QString& path, const QByteArray& contents)
{
    return files::writePrivateFile(path, contents);
}

} // namespace platform::auth_detail
