/*
 * Keeps the session in the Windows credential store as one generic credential per place. Reading
 * copies at most kSavedSessionLimit bytes of the blob, then wipes and frees the system's buffer.
 * Writing replaces any credential of the same name and persists it on this computer only. Removing
 * ignores the result, so a place with nothing kept does nothing.
 */
#include "platform/auth/saved_session.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <wincred.h>

namespace platform::auth_detail {

namespace {

// One credential per place: the session of each store file is its own.
std::wstring credentialName(const QString& place)
{
    // The absolute, cleaned path with native separators makes different spellings of one file name
    // the same credential.
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(place).absoluteFilePath()));
    return (QStringLiteral("Olvex session ") + path).toStdWString();
}

} // namespace

std::optional<QByteArray> readSavedSession(const QString& place)
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(credentialName(place).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    const auto size = std::min<qsizetype>(credential->CredentialBlobSize, kSavedSessionLimit);
    QByteArray contents(reinterpret_cast<const char*>(credential->CredentialBlob), size);
    // The secret is wiped before the system's copy is released.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return contents;
}

bool writeSavedSession(const QString& place, const QByteArray& contents)
{
    std::wstring name = credentialName(place);
    std::wstring user = L"Olvex";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(contents.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(contents.constData()));
    // This computer only: a session is not carried to another one.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) != 0;
}

void removeSavedSession(const QString& place)
{
    CredDeleteW(credentialName(place).c_str(), CRED_TYPE_GENERIC, 0);
}

} // namespace platform::auth_detail
