#include "platform/auth/account_store.h"

#include <QString>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace platform;
using namespace platform::auth_detail;

namespace {

// "$argon2id$v=19$m=65536,t=2,p=1$": the algorithm and its limits.
QString limitsOf(const QByteArray& hash)
{
    const QList<QByteArray> parts = hash.split('$');
    return parts.size() < 6 ? QString() : QString::fromLatin1(parts.mid(1, 3).join('$'));
}

} // namespace

// An address without an account is checked against a hash with the limits of
// a real one, so its answer takes as long as a wrong password's; the hash is
// built in, so nothing is computed before the first sign-in.
TEST(PasswordHashTest, UnknownAddressesAreCheckedAgainstAHashWithTheLimitsOfARealOne)
{
    const QByteArray dummy = unknownAccountHash();
    const QByteArray real = hashPassword(QStringLiteral("correct horse battery staple")).toLatin1();
    ASSERT_FALSE(limitsOf(real).isEmpty());
    EXPECT_EQ(limitsOf(dummy), limitsOf(real));
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(dummy.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    EXPECT_NE(dummy, real);
    for (const QString& guess : {QString(), QStringLiteral("password"), QStringLiteral("correct horse battery staple")})
        EXPECT_FALSE(verifyPassword(QString::fromLatin1(dummy), guess));
}
