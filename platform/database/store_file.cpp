#include "platform/database/store_engine.h"

#include "platform/database/document_codec.h"
#include "platform/database/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform::db_detail {

namespace {

// --- The file ----------------------------------------------------------------
//
// The tables of schema 3, besides meta (the format, the schema version, the
// floors below and the count of index rules) and index_rules (which fields
// of which collection ids have an index; see IndexRules):
//   collections  every collection path ever written, numbered; a number is
//                never taken back nor given to another path, so a process may
//                keep the numbers it has seen committed
//   fields       likewise every indexed field name
//   docs         each document's bytes (document_codec.h), keyed by its
//                collection's number and its id, so that a collection is one
//                range of the key
//   doc_index    one row per indexed top-level field of a document: the
//                collection's and the field's numbers, the value's index key
//                (indexKey) and the document id, so that a field's values in
//                one collection are one range of the key
//   commit_log   one row per commit, for the listeners of other processes, in
//                commit order: the documents it changed (encodeChangedPaths),
//                how many, the change number of the first (each changed
//                document has a number, so a commit's row takes `count`
//                numbers from `seq` on) and the commit's time, which the next
//                commit's time comes after, across processes. Only the oldest
//                rows are pruned, so the newest number and time stay; meta's
//                changeSeqFloor and lastCommitMicros keep them too (updated
//                when rows are pruned), in case the log is ever emptied.

// The meta row "format" names the store's files.
constexpr char kFormatName[] = "olvex-document-store";

// The commit log's table is made both with the others and by the upgrade from
// version 2, from this one text.
#define OLVEX_STORE_COMMIT_LOG_TABLE                                                                                   \
    "CREATE TABLE commit_log(seq INTEGER PRIMARY KEY, micros INTEGER NOT NULL, count INTEGER NOT NULL,"                \
    " paths BLOB NOT NULL);"
constexpr char kTables[] =
    "CREATE TABLE collections(num INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
    "CREATE TABLE fields(num INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE docs(collection INTEGER NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(collection, id)) WITHOUT ROWID;"
    "CREATE TABLE doc_index(collection INTEGER NOT NULL, field INTEGER NOT NULL, key BLOB NOT NULL,"
    " id TEXT NOT NULL, PRIMARY KEY(collection, field, key, id)) WITHOUT ROWID;" OLVEX_STORE_COMMIT_LOG_TABLE;

// Schema 1 to schema 3, after kTables, within one transaction. Version 1's
// tables (documents, field_index, changes) are renamed tables in version 3,
// so that a process of an earlier version still on the file fails plainly
// instead of reading nothing or writing rows of the old shape. The old change
// rows are for the listeners of processes of the old version only: the change
// numbers carry on from them (the floor), and no listener of this version can
// have been waiting for them.
constexpr char kUpgradeFrom1[] =
    "INSERT OR IGNORE INTO collections(path) SELECT DISTINCT collection FROM documents;"
    "INSERT OR IGNORE INTO collections(path) SELECT DISTINCT collection FROM field_index;"
    "INSERT OR IGNORE INTO fields(name) SELECT DISTINCT field FROM field_index;"
    "INSERT INTO docs(collection, id, data) SELECT c.num, d.id, d.data FROM documents d"
    " JOIN collections c ON c.path = d.collection ORDER BY 1, 2;"
    "INSERT INTO doc_index(collection, field, key, id) SELECT c.num, f.num, i.key, i.id FROM field_index i"
    " JOIN collections c ON c.path = i.collection JOIN fields f ON f.name = i.field ORDER BY 1, 2, 3, 4;"
    "INSERT OR IGNORE INTO meta(key, value) VALUES ('lastCommitMicros', 0);"
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('changeSeqFloor',"
    " max((SELECT coalesce(max(seq), 0) FROM changes),"
    " (SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'changes')));"
    "DROP TABLE documents;"
    "DROP TABLE field_index;"
    "DROP TABLE changes;"
    "CREATE TABLE IF NOT EXISTS index_rules(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
    " PRIMARY KEY(collection_id, field)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO meta(key, value) VALUES ('indexRules', 0);"
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('schemaVersion', 3);"
    "PRAGMA user_version = 3;";

// Schema 2 to schema 3, within one transaction: the log of a row per changed
// document gives way to the log of a row per commit, under another name (as
// above, a process of version 2 still on the file fails plainly). The change
// numbers and the commit time carry on from the old log's newest row.
// clang-format off
constexpr char kUpgradeFrom2[] =
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('changeSeqFloor',"
    " max(coalesce((SELECT value FROM meta WHERE key = 'changeSeqFloor'), 0),"
    " coalesce((SELECT max(seq) FROM change_log), 0)));"
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('lastCommitMicros',"
    " max(coalesce((SELECT value FROM meta WHERE key = 'lastCommitMicros'), 0),"
    " coalesce((SELECT max(micros) FROM change_log), 0)));"
    "DROP TABLE change_log;"
    OLVEX_STORE_COMMIT_LOG_TABLE
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('schemaVersion', 3);"
    "PRAGMA user_version = 3;";
// clang-format on

// The store holds patient records and password hashes: it, its log and its
// shared-memory file are for the owner's eyes only, and so is a folder made
// for it. An existing folder is left as it is (it may be chosen on purpose).
// Takes group and other access away from a file that has them.
void tightenMode(const QString& path)
{
    if (!files::restrictToOwner(path) && QFileInfo::exists(path))
        qWarning().noquote() << "Store: the file" << path << "is readable by other users and could not be restricted";
}

} // namespace

// --- Opening -----------------------------------------------------------------

void Engine::open()
{
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        throw DatabaseException(QStringLiteral("unavailable"),
                                QStringLiteral("The store path \"%1\" is not a file.").arg(m_path));
    if (!info.exists() || info.size() == 0) {
        if (!files::makePrivateFolder(info.absolutePath()))
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The folder of the store \"%1\" cannot be created.").arg(m_path));
        if (createStore(m_path))
            m_schemaFound = 0;
    }

    // The log and shared-memory files take the mode of the store when SQLite
    // makes them; existing ones are tightened alike.
    for (const QString& path : {m_path, walPath(), m_path + QStringLiteral("-shm")})
        tightenMode(path);

    {
        // Look before touching: a read-only connection cannot change the file.
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The store file \"%1\" cannot be read.").arg(m_path));
        const QByteArray header = file.read(100);
        if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
            throw DatabaseException(QStringLiteral("data-loss"),
                                    QStringLiteral("The file \"%1\" is not an Olvex store.").arg(m_path));
        Connection probe;
        probe.open(m_path, SQLITE_OPEN_READONLY);
        validate(probe);
    }

    const std::optional<FileIdentity> before = fileIdentity(m_path);
    m_conn.open(m_path, SQLITE_OPEN_READWRITE);
    // The file opened is the one looked at above (nothing swapped it in between).
    const std::optional<FileIdentity> opened = fileIdentity(m_path);
    if (!before || !opened || *before != *opened)
        throw DatabaseException(QStringLiteral("unavailable"),
                                QStringLiteral("The store file \"%1\" changed while it was being opened.").arg(m_path));
    m_identity = *opened;
    {
        Statement s = m_conn.statement("PRAGMA journal_mode = WAL");
        if (!s.step() || s.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The store file \"%1\" cannot use a write-ahead log.").arg(m_path));
    }
    m_conn.exec("PRAGMA synchronous = FULL", QStringLiteral("The store could not be configured"));
    configurePages(m_conn);
    if (validate(m_conn) < kSchemaVersion)
        upgrade();
    // The log stays the same file for as long as this connection is open.
    m_walIdentity = fileIdentity(walPath());
    m_lastSeq = maxChangeSeq();
    m_dataVersion = dataVersion();
    {
        ReadTransaction tx(m_conn);
        loadIndexRules();
        tx.finish();
    }
}

// A new store is built beside its final name and moved into place whole, so
// that a crash never leaves a half-made file, and an existing file is never
// replaced (only an empty one).
bool Engine::createStore(const QString& target)
{
    const QString temp = target + QStringLiteral(".creating-") + generateDocumentId();
    {
        // Made empty with the owner-only mode first; SQLite then builds the store in it.
        if (!files::createPrivateFile(temp))
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The store file \"%1\" could not be created.").arg(target));
        Connection conn;
        conn.open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            const QString what = QStringLiteral("The store could not be created");
            conn.exec("BEGIN;"
                      "CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value);"
                      "CREATE TABLE index_rules(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
                      " PRIMARY KEY(collection_id, field)) WITHOUT ROWID;",
                      what);
            conn.exec(kTables, what);
            {
                Statement s =
                    conn.statement("INSERT INTO meta(key, value) VALUES ('format', ?1), ('schemaVersion', ?2),"
                                   " ('lastCommitMicros', 0), ('changeSeqFloor', 0), ('indexRules', 0)");
                s.bind(1, QString::fromLatin1(kFormatName)).bind(2, kSchemaVersion);
                s.run();
            }
            const QByteArray version = "PRAGMA user_version = " + QByteArray::number(kSchemaVersion) + "; COMMIT;";
            conn.exec(version.constData(), what);
        } catch (...) {
            conn.close();
            QFile::remove(temp);
            throw;
        }
    }
    const QFileInfo existing(target);
    bool moved = false;
    if (existing.exists() && existing.size() == 0) {
        moved = files::replaceFile(temp, target);
    } else {
        moved = QFile::rename(temp, target); // never replaces an existing file
    }
    if (!moved) {
        QFile::remove(temp);
        // Another process may have created the store at the same moment.
        if (!QFileInfo::exists(target))
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The store file \"%1\" could not be created.").arg(target));
    }
    return moved;
}

qint64 Engine::validate(Connection& conn)
{
    const QString notAStore = QStringLiteral("The file \"%1\" is not an Olvex store.").arg(m_path);
    qint64 userVersion = 0;
    try {
        Statement s = conn.statement("PRAGMA user_version");
        if (s.step())
            userVersion = s.int64(0);
    } catch (const DatabaseException& e) {
        if (e.code() == QLatin1String("data-loss") || e.code() == QLatin1String("internal"))
            throw DatabaseException(QStringLiteral("data-loss"), notAStore);
        throw;
    }
    QString format;
    qint64 storedVersion = 0;
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(conn.db, "SELECT key, value FROM meta WHERE key IN ('format', 'schemaVersion')", -1,
                               &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw DatabaseException(QStringLiteral("data-loss"), notAStore);
        }
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
            if (key == QLatin1String("format"))
                format = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)));
            else
                storedVersion = sqlite3_column_int64(raw, 1);
        }
        sqlite3_finalize(raw);
        if (rc != SQLITE_DONE) {
            const DatabaseException error = sqliteError(rc, conn.db, QStringLiteral("The store could not be read"));
            if (error.code() == QLatin1String("data-loss") || error.code() == QLatin1String("internal"))
                throw DatabaseException(QStringLiteral("data-loss"), notAStore);
            throw error;
        }
    }
    if (format != QLatin1String(kFormatName))
        throw DatabaseException(QStringLiteral("data-loss"), notAStore);
    const qint64 version = std::max(userVersion, storedVersion);
    if (version > kSchemaVersion)
        throw DatabaseException(QStringLiteral("failed-precondition"),
                                QStringLiteral("The store \"%1\" was written by a newer version of Olvex (schema %2).")
                                    .arg(m_path)
                                    .arg(version));
    if (version < 1)
        throw DatabaseException(QStringLiteral("data-loss"), notAStore);
    return version;
}

void Engine::upgrade()
{
    const auto failed = [this](const DatabaseException& e) {
        return DatabaseException(e.code(), QStringLiteral("The store \"%1\" was written by an earlier version of "
                                                          "Olvex and could not be brought up to date; it was left "
                                                          "as it was. %2")
                                               .arg(m_path, e.message()));
    };
    try {
        beginWrite();
    } catch (const DatabaseException& e) {
        throw failed(e);
    }
    try {
        // Another process may have brought it up to date since it was looked at.
        const qint64 found = validate(m_conn);
        const QString what = QStringLiteral("The store's tables could not be rewritten");
        if (found == 1) {
            m_conn.exec(kTables, what);
            m_conn.exec(kUpgradeFrom1, what);
        } else if (found == 2) {
            m_conn.exec(kUpgradeFrom2, what);
        }
        if (found < kSchemaVersion)
            m_schemaFound = found;
        finishWrite();
    } catch (const DatabaseException& e) {
        rollback();
        throw failed(e);
    }
    if (m_schemaFound != 1)
        return; // from version 2 only the old log's pages are free, and the new log takes them
    // The old tables' pages are free now, as many as the new tables hold:
    // the file is rewritten without them (its log is copied back by SQLite's
    // own checkpoints, which wait for no reader). The file is whole and up to
    // date either way, so a failure here (no room for the copy, say) only
    // leaves it larger.
    if (m_conn.execRaw("VACUUM") != SQLITE_OK)
        qWarning().noquote() << "Store: the file" << m_path
                             << "was brought up to date but could not be compacted:" << sqlite3_errmsg(m_conn.db);
}

void Engine::checkFile()
{
    if (!m_lost.load()) {
        const std::optional<FileIdentity> now = fileIdentity(m_path);
        if (!now || *now != m_identity)
            m_lost.store(true);
        if (m_lost.load() && fileIdentity(walPath()) != m_walIdentity) {
            // The log at the path is another store's now: closing this
            // connection must not delete it, as SQLite otherwise does.
            int keep = 1;
            sqlite3_file_control(m_conn.db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
        }
    }
    if (m_lost.load())
        throw DatabaseException(QStringLiteral("unavailable"),
                                QStringLiteral("The store file \"%1\" was removed or replaced while it was open; "
                                               "open the store again.")
                                    .arg(m_path));
}

} // namespace platform::db_detail
