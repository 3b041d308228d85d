#include "platform/database/store_sqlite.h"

#include "platform/database/document_codec.h"

#include <cerrno>

namespace platform::db_detail {

namespace {

// The system's error numbers for a full disk, a file-size limit or a quota:
// errno values, or on Windows the GetLastError() codes SQLite reports there.
bool isNoRoomError(int error)
{
#ifdef _WIN32
    constexpr int kHandleDiskFull = 39; // ERROR_HANDLE_DISK_FULL
    constexpr int kDiskFull = 112;      // ERROR_DISK_FULL
    constexpr int kFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE
    constexpr int kQuota = 1816;        // ERROR_NOT_ENOUGH_QUOTA
    return error == kHandleDiskFull || error == kDiskFull || error == kFileTooLarge || error == kQuota;
#else
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
#endif
}

// Whether a failure is the disk running out of room. SQLite says so itself
// (SQLITE_FULL) for most writes, but reports a file-size limit, a quota or a
// failed write of the log as a plain I/O error; the errno the store file or
// its log last failed with tells those apart.
bool isDiskFull(int rc, sqlite3* db)
{
    if ((rc & 0xFF) == SQLITE_FULL)
        return true;
    if ((rc & 0xFF) != SQLITE_IOERR || !db)
        return false;
    if (isNoRoomError(sqlite3_system_errno(db)))
        return true;
    int error = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK && isNoRoomError(error))
        return true;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods) {
        error = 0;
        if (log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK && isNoRoomError(error))
            return true;
    }
    return false;
}

} // namespace

DatabaseException sqliteError(int rc, sqlite3* db, const QString& what)
{
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (isDiskFull(rc, db)) {
        // A full disk is a state a person can act on, not a broken store: say
        // it plainly. SQLite has rolled the write back, so nothing is half-written.
        return DatabaseException(QStringLiteral("resource-exhausted"),
                                 QStringLiteral("The disk is full. %1.").arg(what));
    }
    const QString message = what + QStringLiteral(": ") + detail;
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DatabaseException(QStringLiteral("data-loss"), message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseException(QStringLiteral("aborted"), message);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
        return DatabaseException(QStringLiteral("unavailable"), message);
    default:
        return DatabaseException(QStringLiteral("internal"), message);
    }
}

// How a connection keeps the file's pages: a page cache with room for the
// pages a clinic's queries go back to (a week, a patient's history), and the
// file mapped into memory, so that a page outside the cache is read from the
// system's own cache without a system call for each (a patient's twenty
// appointments lie on twenty pages of a large store). The map covers a file
// of up to 256 MiB; beyond that, pages are read as before. Writes still go
// through the log and its syncs: the map changes no durability.
void configurePages(Connection& conn)
{
    conn.exec("PRAGMA cache_size = -16384", QStringLiteral("The store could not be configured"));
    conn.exec("PRAGMA mmap_size = 268435456", QStringLiteral("The store could not be configured"));
}

Stored loadStored(Connection& conn, const QString& collection, const QString& id)
{
    Statement s = conn.statement(
        "SELECT data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1) AND id = ?2");
    s.bind(1, collection).bind(2, id);
    if (!s.step())
        return {};
    try {
        return {decodeDocument(s.view(0)), false, {}};
    } catch (const DatabaseException&) { // decoding fails only with "data-loss"
        return {std::nullopt, true, {}};
    }
}

} // namespace platform::db_detail
