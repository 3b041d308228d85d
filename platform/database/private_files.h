#pragma once

// Files and folders that belong to the signed-in user of this computer alone:
// the store, its sessions, the outbox. What "alone" means, how a file is
// replaced at once and how a file is told apart from another one differ by
// operating system; each has its own implementation of this interface
// (private_files_posix.cpp, private_files_windows.cpp).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform::files {

// Creates the folder and its missing parents. A folder it creates is the
// user's alone (0700; on Windows a protected access list that grants the
// current user only, which files made inside inherit). An existing folder is
// left as it is. False when the folder is not there afterwards.
[[nodiscard]] bool makePrivateFolder(const QString& path);

// Creates a new, empty file that is the user's alone from the start. False
// when the path exists already or the file cannot be made.
[[nodiscard]] bool createPrivateFile(const QString& path);

// Makes an existing file the user's alone (0600, or the Windows access list
// above). False on failure.
[[nodiscard]] bool restrictToOwner(const QString& path);

// Writes the bytes to a new file beside the path (the user's alone from its
// creation), flushes them to the disk and puts the file in the path's place
// in one step, replacing what was there: a reader sees the old file or the
// new one, never a part. The folder is made with makePrivateFolder when
// missing. False on failure, with the old file untouched and no temporary
// file left.
[[nodiscard]] bool writePrivateFile(const QString& path, const QByteArray& contents);

// Puts the file `from` in the place of `to` in one step, replacing `to` when
// it exists (Windows does not do that by renaming). False on failure.
[[nodiscard]] bool replaceFile(const QString& from, const QString& to);

// What tells one file from another on the same computer, whatever its name:
// device and inode, or on Windows the volume's serial number and the file's
// index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at the path; none when it cannot be read (no
// such file).
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const QString& path);

// The folder where the application keeps the user's data on this computer
// when nothing else names one: Qt's application-data folder, or on Windows
// %LOCALAPPDATA%\Olvex (the data stays on this computer, it does not roam).
[[nodiscard]] QString applicationDataFolder();

} // namespace platform::files
