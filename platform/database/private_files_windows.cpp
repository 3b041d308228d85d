/*
 * Implements the private files with Windows access lists: one entry for the current user,
 * inheritance from the parent folder blocked. New files and folders get that list at creation
 * through their security attributes, and an existing file has it set afterwards. A replacement is
 * written to a sibling with a random suffix, flushed, then moved over the target with MoveFileExW.
 * File identity is the volume serial number and the 64-bit file index.
 */
#include "platform/database/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>

namespace platform::files {

namespace {

// Absolute, cleaned and with backslashes, as the wide-character Windows calls expect.
std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdWString();
}

// The access list that makes a file or folder the current user's alone, as
// 0600 and 0700 do elsewhere: one entry granting the user everything, nothing
// inherited from the folder above. Folders hand it on to what is made inside.
class OwnerOnlyAccess {
public:
    explicit OwnerOnlyAccess(bool folder)
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        // The first call fails on purpose and only reports the size the user record needs; the
        // second fills it.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        const bool known = size > 0 && GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        CloseHandle(token);
        if (!known)
            return;
        // The SID points into m_user, which this object holds.
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;

        EXPLICIT_ACCESS_W entry{};
        entry.grfAccessPermissions = GENERIC_ALL;
        entry.grfAccessMode = SET_ACCESS;
        // Only folders pass the entry on, to both the files and the folders made inside them.
        entry.grfInheritance = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : NO_INHERITANCE;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
        entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
        PACL acl = nullptr;
        if (SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS)
            return;
        m_acl.reset(acl);
        // SE_DACL_PROTECTED keeps the parent folder's entries from being added to this list.
        if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return;
        // These attributes point at m_descriptor, which points at m_acl, so the object must stay
        // where it is until the create call that uses attributes() returns.
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        m_valid = true;
    }

    // Any failed step above leaves this false, and callers then refuse to create rather than make
    // an object with default access.
    [[nodiscard]] bool valid() const { return m_valid; }
    // For CreateFileW and CreateDirectoryW: the object is private from its creation.
    SECURITY_ATTRIBUTES* attributes() { return m_valid ? &m_attributes : nullptr; }
    // Puts the list on an existing object, replacing the inherited entries.
    [[nodiscard]] bool applyTo(const std::wstring& path) const
    {
        if (!m_valid)
            return false;
        return SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     m_acl.get(), nullptr) == ERROR_SUCCESS;
    }

private:
    struct LocalFreer {
        void operator()(ACL* acl) const { LocalFree(acl); }
    };
    std::vector<unsigned char> m_user;
    std::unique_ptr<ACL, LocalFreer> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_valid = false;
};

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, and unique_ptr calls the
// deleter for any non-null value, so that value is checked here.
struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens a new file, failing when it exists; binary by nature.
Handle createNew(const std::wstring& path, DWORD access)
{
    // Share mode 0 keeps other openers out while the handle is held; CREATE_NEW fails when the
    // path exists.
    OwnerOnlyAccess privateAccess(false);
    if (!privateAccess.valid())
        return Handle(INVALID_HANDLE_VALUE);
    return Handle(
        CreateFileW(path.c_str(), access, 0, privateAccess.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    // A folder's list is inheritable, so files later made inside it are private too.
    OwnerOnlyAccess privateAccess(true);
    if (!privateAccess.valid())
        return false;
    return CreateDirectoryW(native(clean).c_str(), privateAccess.attributes()) || QFileInfo(clean).isDir();
}

bool createPrivateFile(const QString& path)
{
    return createNew(native(path), GENERIC_WRITE).get() != INVALID_HANDLE_VALUE;
}

bool restrictToOwner(const QString& path)
{
    return QFileInfo::exists(path) && OwnerOnlyAccess(false).applyTo(native(path));
}

bool writePrivateFile(const QString& path, const QByteArray& contents)
{
    const QFileInfo info(path);
    if (!makePrivateFolder(info.absolutePath()))
        return false;
    // Made in the target's own folder, so the move below is a rename within one volume.
    const QString temp = info.absoluteFilePath() + QStringLiteral(".tmp-") +
                         QString::number(QRandomGenerator::system()->generate64(), 36);
    bool ok = false;
    {
        // The handle is closed at the end of this block, before the move: it shares nothing, and a
        // file cannot be renamed while such a handle is open.
        const Handle file = createNew(native(temp), GENERIC_WRITE);
        if (file.get() == INVALID_HANDLE_VALUE)
            return false;
        ok = true;
        qsizetype written = 0;
        while (ok && written < contents.size()) {
            DWORD wrote = 0;
            // WriteFile takes a DWORD length, so the bytes go in pieces of at most 1 GiB: 3 GiB
            // takes three writes. A write of zero bytes ends the loop as a failure.
            const auto chunk = static_cast<DWORD>(std::min<qsizetype>(contents.size() - written, 1 << 30));
            ok = WriteFile(file.get(), contents.constData() + written, chunk, &wrote, nullptr) && wrote > 0;
            written += wrote;
        }
        ok = ok && FlushFileBuffers(file.get());
    }
    ok = ok && replaceFile(temp, path);
    if (!ok)
        DeleteFileW(native(temp).c_str());
    return ok;
}

bool replaceFile(const QString& from, const QString& to)
{
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to the
    // disk.
    return MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    // Opened for its attributes only, sharing everything: the store has the
    // file open itself.
    const Handle file(CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    // The index's two 32-bit halves are joined: high 1 and low 5 give 0x100000005.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

QString applicationDataFolder()
{
    PWSTR folder = nullptr;
    QString result;
    // KF_FLAG_CREATE makes the folder if it is missing; when the call fails, the result stays
    // empty.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder)))
        result = QDir::fromNativeSeparators(QString::fromWCharArray(folder)) + QStringLiteral("/Olvex");
    // Freed whether the call succeeded or not; freeing null does nothing.
    CoTaskMemFree(folder);
    return result;
}

} // namespace platform::files
