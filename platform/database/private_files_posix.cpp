/*
 * Implements the private files with POSIX modes: folders are made 0700 and files 0600 at creation,
 * so there is no moment when others could open them. A replacement is written to a randomly named
 * sibling, flushed, then renamed over the target, which POSIX does in one step. File identity is
 * the stat device and inode pair.
 */
#include "platform/database/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::files {

namespace {

constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateFolderMode = S_IRWXU;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A name no other writer picks at the same moment.
QByteArray temporarySuffix()
{
    return ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    // Works upward: missing parents are made first, each with the private mode, and the recursion
    // stops at the root, whose parent is itself.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    // The isDir check covers a folder made by someone else between the first check and this mkdir.
    return ::mkdir(native(clean).constData(), kPrivateFolderMode) == 0 || QFileInfo(clean).isDir();
}

bool createPrivateFile(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool restrictToOwner(const QString& path)
{
    const QByteArray name = native(path);
    struct stat info { };
    if (::stat(name.constData(), &info) != 0)
        return false;
    // Already private, so the mode is left as it is, owner execute bit included.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    // Keeps only the owner's read and write bits: 0644 becomes 0600, and 0755 becomes 0600 as
    // well.
    return ::chmod(name.constData(), info.st_mode & kPrivateFileMode) == 0;
}

bool writePrivateFile(const QString& path, const QByteArray& contents)
{
    const QFileInfo info(path);
    if (!makePrivateFolder(info.absolutePath()))
        return false;
    const QByteArray target = native(info.absoluteFilePath());
    const QByteArray temp = target + temporarySuffix();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return false;
    // The mode asked for at creation is narrowed by the umask only; this
    // makes it exact.
    bool ok = ::fchmod(fd, kPrivateFileMode) == 0;
    qsizetype written = 0;
    // Repeats until every byte is written, since write may take only part; EINTR retries, and a
    // zero-byte write counts as failure so the loop cannot spin.
    while (ok && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + written, static_cast<size_t>(contents.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    // Flushed before the rename, so the name never points at data that a crash could still lose.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is never leaked.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    // After a successful rename the temporary name is gone; only on failure is there anything to
    // remove.
    if (!ok)
        (void)::unlink(temp.constData());
    return ok;
}

bool replaceFile(const QString& from, const QString& to)
{
    return std::rename(native(from).constData(), native(to).constData()) == 0;
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat info { };
    if (::stat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

QString applicationDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace platform::files
