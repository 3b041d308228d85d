#include "platform/database/store_core.h"

#include "platform/async/slices.h"
#include "platform/database/document_codec.h"
#include "platform/database/listener_views.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>

namespace platform::db_detail {

namespace {

// Version 1 kept each collection path in every document row and index row,
// and each field name in every index row; version 2 numbers them (see
// kTables); version 3 logs each commit's changed documents in one row, where
// version 2 had a row for each. A file of an earlier version is brought up to
// date when it is opened.
constexpr qint64 kSchemaVersion = 3;
constexpr char kFormatName[] = "olvex-document-store";
// How often listeners look for commits of other processes.
constexpr auto kPollInterval = std::chrono::milliseconds(30);
// Below this many writes, a commit lets go of its documents itself: handing
// them to another thread would cost more than freeing them.
constexpr size_t kFreedAside = 64;
// SQLite's own wait for a lock, and the longest a write waits in all.
constexpr int kBusyTimeoutMs = 5000;
constexpr auto kWriteLockDeadline = std::chrono::seconds(30);
// Change rows kept for listeners of other processes; one that falls further
// behind reloads its results instead.
constexpr qint64 kChangesKept = 10000;
constexpr qint64 kPruneEvery = 512;

using Write = WriteBatch::Write;

bool isNoRoomError(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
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

[[noreturn]] void invalidArgument(const QString& message)
{
    throw DatabaseException(QStringLiteral("invalid-argument"), message);
}

// One use of a prepared statement: bound, stepped, then reset for the next use.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) { }
    ~Statement()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // UTF-8 text given as bytes.
    Statement& bindUtf8(int index, const char* data, qsizetype size)
    {
        check(sqlite3_bind_text(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
        return *this;
    }
    // Bytes bound without a copy: they must stay as they are until this
    // Statement is gone (it resets the statement when it goes).
    Statement& bindTextInPlace(int index, QByteArrayView utf8)
    {
        check(sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& bindBlobInPlace(int index, QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            check(sqlite3_bind_zeroblob(m_stmt, index, 0));
        else
            check(sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& bind(int index, const QByteArray& blob)
    {
        if (blob.isEmpty())
            check(sqlite3_bind_zeroblob(m_stmt, index, 0));
        else
            check(sqlite3_bind_blob(m_stmt, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }

    // True for a row, false when done.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw sqliteError(rc, m_db, QStringLiteral("The store could not be read or written"));
    }
    void run()
    {
        while (step()) { }
    }

    [[nodiscard]] QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    // A text column's UTF-8 bytes.
    [[nodiscard]] QByteArray utf8(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    // A column's bytes, valid until the next step.
    [[nodiscard]] QByteArrayView view(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
    }
    [[nodiscard]] QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    [[nodiscard]] qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw sqliteError(rc, m_db, QStringLiteral("A store statement could not be prepared"));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

// A connection that closes itself.
struct Connection {
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    void open(const QString& path, int flags)
    {
        const QByteArray native = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(native.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const DatabaseException error = sqliteError(rc, db, QStringLiteral("The store file could not be opened"));
            close();
            throw error;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    }
    void close()
    {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        statements.clear();
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    // The statement for a constant SQL text, prepared once.
    Statement statement(const char* sql)
    {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite3_stmt* stmt = nullptr;
            const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK)
                throw sqliteError(rc, db, QStringLiteral("A store statement could not be prepared"));
            it = statements.emplace(sql, stmt).first;
        }
        return Statement(db, it->second);
    }

    int execRaw(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void exec(const char* sql, const QString& what)
    {
        const int rc = execRaw(sql);
        if (rc != SQLITE_OK)
            throw sqliteError(rc, db, what);
    }
};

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

// --- Queries -----------------------------------------------------------------

// As CompiledQuery::match, into buffers that keep their room: true when the
// document matches, with its sort key in `key`.
bool matchInPlace(const CompiledQuery& q, const ValueMap& data, QByteArray& key, QByteArray& scratch)
{
    for (const auto& [field, wanted] : q.equalities) {
        const auto it = data.constFind(field);
        if (it == data.cend())
            return false;
        indexKeyInto(scratch, *it);
        if (scratch != wanted)
            return false;
    }
    key.resize(0);
    if (!q.rangeField.isEmpty()) {
        const auto it = data.constFind(q.rangeField);
        if (it == data.cend())
            return false;
        indexKeyInto(key, *it);
        if (!(q.rangeFirst <= key && key < q.rangeEnd))
            return false;
    }
    if (q.orderField.isEmpty() || q.orderField == q.rangeField)
        return true;
    const auto it = data.constFind(q.orderField);
    if (it == data.cend())
        return false;
    indexKeyInto(key, *it);
    return true;
}

CompiledQuery compileQuery(const QuerySpec& spec)
{
    CompiledQuery q;
    q.collection = spec.collectionPath;
    for (const auto& eq : spec.equalities)
        q.equalities.emplace_back(eq.field, indexKey(eq.value));
    if (spec.atOrAbove || spec.strictlyBelow) {
        q.rangeField = spec.rangeField;
        bool first = true;
        auto narrow = [&](const QByteArray& from, const QByteArray& to) {
            if (first) {
                q.rangeFirst = from;
                q.rangeEnd = to;
                first = false;
            } else {
                q.rangeFirst = std::max(q.rangeFirst, from);
                q.rangeEnd = std::min(q.rangeEnd, to);
            }
        };
        if (spec.atOrAbove) {
            const auto [kindFirst, kindEnd] = kindKeyRange(*spec.atOrAbove);
            narrow(std::max(kindFirst, indexKey(*spec.atOrAbove)), kindEnd);
        }
        if (spec.strictlyBelow) {
            const auto [kindFirst, kindEnd] = kindKeyRange(*spec.strictlyBelow);
            narrow(kindFirst, std::min(kindEnd, indexKey(*spec.strictlyBelow)));
        }
    }
    q.orderField = spec.orderField.isEmpty() ? q.rangeField : spec.orderField;
    q.descending = spec.descending;
    return q;
}

// The field whose index answers a query: the range field's, else the first
// equality's, else the ordering field's; none for a scan of the collection.
QString indexFieldOf(const CompiledQuery& q)
{
    if (!q.rangeField.isEmpty())
        return q.rangeField;
    if (!q.equalities.empty())
        return q.equalities.front().first;
    return q.orderField;
}

// A deferred transaction for a consistent read of several statements.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& conn) : m_conn(conn)
    {
        m_conn.statement("BEGIN").run();
        m_open = true;
    }
    ~ReadTransaction()
    {
        if (m_open)
            m_conn.execRaw("ROLLBACK");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    void finish()
    {
        m_open = false;
        m_conn.statement("COMMIT").run();
    }

private:
    Connection& m_conn;
    bool m_open = false;
};

// A document as stored, with a damaged one told apart rather than thrown:
// the callers that serve many documents (queries, listeners, writes that
// replace or delete it) carry on around it.
struct Stored {
    std::optional<ValueMap> data;
    bool damaged = false;
    QByteArray bytes; // as they are in the file, where a write read them
};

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

// --- Reading many documents ----------------------------------------------------

// The rows a query reads, kept past the steps of their statements so that
// they are decoded together, on several threads when there are many: each
// row's document id, stored bytes and, when it came from an index, the index
// row's key. The bytes are kept in blocks that never move.
class Rows {
public:
    struct Row {
        const char* id = nullptr;
        const char* key = nullptr;
        const char* data = nullptr;
        int idSize = 0;
        int keySize = 0;
        int dataSize = 0;
    };

    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }

    // A copy of the bytes that stays where it is while the rows live.
    const char* keep(QByteArrayView bytes)
    {
        const auto size = static_cast<size_t>(bytes.size());
        if (m_room < size) {
            const size_t block = std::max(kBlock, size);
            m_blocks.emplace_back(new char[block]); // left unset: every byte used is written
            m_free = m_blocks.back().get();
            m_room = block;
        }
        char* at = m_free;
        if (size)
            std::memcpy(at, bytes.data(), size);
        m_free += size;
        m_room -= size;
        return at;
    }
    // A row from one step of a statement: the id, the data and (withKey) the
    // index row's key in its first columns.
    void addStep(const Statement& s, bool withKey)
    {
        Row row;
        setId(row, s.view(0));
        setData(row, s.view(1));
        if (withKey)
            setKey(row, s.view(2));
        m_rows.push_back(row);
    }
    void setId(Row& row, QByteArrayView id)
    {
        row.id = keep(id);
        row.idSize = static_cast<int>(id.size());
    }
    void setKey(Row& row, QByteArrayView key)
    {
        row.key = keep(key);
        row.keySize = static_cast<int>(key.size());
    }
    void setData(Row& row, QByteArrayView data)
    {
        row.data = keep(data);
        row.dataSize = static_cast<int>(data.size());
    }
    [[nodiscard]] const Row& row(qsizetype i) const { return m_rows[static_cast<size_t>(i)]; }
    // The rows in place of those held, their bytes kept where they are.
    void replaceRows(std::vector<Row> rows) { m_rows = std::move(rows); }
    [[nodiscard]] QByteArrayView id(qsizetype i) const { return idOf(m_rows[static_cast<size_t>(i)]); }
    static QByteArrayView idOf(const Row& r) { return QByteArrayView(r.id, r.idSize); }
    static QByteArrayView keyOf(const Row& r) { return QByteArrayView(r.key, r.keySize); }
    static QByteArrayView dataOf(const Row& r) { return QByteArrayView(r.data, r.dataSize); }

private:
    static constexpr size_t kBlock = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    size_t m_room = 0;
    std::vector<Row> m_rows;
};

// "collection/id" from the id's UTF-8 bytes, in one allocation for the usual ASCII id.
QString documentPath(const QString& collection, QByteArrayView id)
{
    const qsizetype size = id.size();
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(id[i]) < 0x80;
    if (!ascii)
        return collection + QLatin1Char('/') + QString::fromUtf8(id);
    QString path(collection.size() + 1 + size, Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(collection.cbegin(), collection.cend(), out);
    out += collection.size();
    *out++ = QLatin1Char('/');
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(id[i]);
    return path;
}

// One row decoded and matched against the query.
struct DecodedRow {
    QString path;
    bool readable = false;                        // false when the document is damaged
    std::optional<ValueMap> data;                 // its fields, when decoded
    std::shared_ptr<const StoredDocument> stored; // or its bytes, decoded when first read
    QByteArray key;                               // its sort key, when it matches and keys are kept
    bool matches = false;
    bool keyIsTheRows = false; // its sort key is the index row's, when keys are compared

    [[nodiscard]] DocumentSnapshot snapshot()
    {
        if (stored)
            return DocumentSnapshot(std::move(path), std::move(stored));
        return DocumentSnapshot(std::move(path), std::move(data));
    }
};

// What becomes of each row's sort key: kept (a listener keeps the places of
// its documents), or only compared with the index row's key (a one-off
// result taken in the index's order).
enum class SortKeys { Keep, CompareWithRow };

// A result's documents are checked and matched on the fields its query
// names, and handed on undecoded: whoever reads them decodes them where it
// reads them, or makes its records straight from the bytes (a clinic's whole
// list, on its own threads), instead of the store building (and later
// freeing) a map of every document.

// The UTF-8 names of the fields a query matches and orders on.
std::vector<QByteArray> queryFieldNames(const CompiledQuery& q)
{
    std::vector<QByteArray> names;
    const auto add = [&names](const QString& field) {
        if (field.isEmpty())
            return;
        QByteArray utf8 = field.toUtf8();
        if (std::find(names.cbegin(), names.cend(), utf8) == names.cend())
            names.push_back(std::move(utf8));
    };
    for (const auto& equality : q.equalities)
        add(equality.first);
    add(q.rangeField);
    add(q.orderField);
    return names;
}

// How rows are decoded: what becomes of their sort keys, and the query's
// field names, the only fields read now.
struct DecodeMode {
    SortKeys keys = SortKeys::Keep;
    const std::vector<QByteArray>& names;
};

void matchRow(const CompiledQuery& q, const Rows::Row& row, SortKeys keys, const ValueMap& data, DecodedRow& d,
              QByteArray& key, QByteArray& scratch)
{
    if (keys == SortKeys::Keep) {
        d.matches = matchInPlace(q, data, d.key, scratch);
    } else {
        d.matches = matchInPlace(q, data, key, scratch);
        d.keyIsTheRows = d.matches && QByteArrayView(key) == Rows::keyOf(row);
    }
}

// Decodes row i of `rows` into d; `key` and `scratch` are buffers kept between rows.
void decodeRow(const CompiledQuery& q, const Rows::Row& row, DecodeMode mode, DecodedRow& d, QByteArray& key,
               QByteArray& scratch)
{
    const QByteArrayView bytes = Rows::dataOf(row);
    d.path = documentPath(q.collection, Rows::idOf(row));
    ValueMap picked;
    if (pickPlainFields(bytes, mode.names, picked)) {
        d.readable = true;
        matchRow(q, row, mode.keys, picked, d, key, scratch);
        if (d.matches)
            d.stored = std::make_shared<const StoredDocument>(bytes.toByteArray());
        return;
    }
    // Another form than the writer's own: decoded now, which also tells damage apart.
    ValueMap data;
    try {
        data = decodeDocument(bytes);
    } catch (const DatabaseException&) { // decoding fails only with "data-loss"
        return;
    }
    d.readable = true;
    matchRow(q, row, mode.keys, data, d, key, scratch);
    d.data = std::move(data);
}

std::vector<DecodedRow> decodeRows(const CompiledQuery& q, const Rows& rows, SortKeys keys)
{
    std::vector<DecodedRow> decoded(static_cast<size_t>(rows.size()));
    const std::vector<QByteArray> names = queryFieldNames(q);
    const DecodeMode mode{keys, names};
    forEachSlice(rows.size(), [&](qsizetype begin, qsizetype end) {
        QByteArray key;
        QByteArray scratch;
        for (qsizetype i = begin; i < end; ++i)
            decodeRow(q, rows.row(i), mode, decoded[static_cast<size_t>(i)], key, scratch);
    });
    return decoded;
}

// A list that grows at its end without ever moving what it holds, so that
// other threads may read the elements published to them while it grows.
template <class T>
class StableList {
public:
    StableList() { m_blocks.reserve(kMostBlocks); }

    [[nodiscard]] qsizetype size() const { return m_size; }
    T& operator[](qsizetype i) { return m_blocks[size_t(i) / kBlock][size_t(i) % kBlock]; }
    const T& operator[](qsizetype i) const { return m_blocks[size_t(i) / kBlock][size_t(i) % kBlock]; }
    // Adds an element made by default and returns it.
    T& grow()
    {
        if (size_t(m_size) % kBlock == 0) {
            if (m_blocks.size() == kMostBlocks)
                throw DatabaseException(QStringLiteral("resource-exhausted"),
                                        QStringLiteral("The query's result is too large to be read."));
            m_blocks.emplace_back(std::make_unique<T[]>(kBlock)); // within the room reserved: nothing moves
        }
        return (*this)[m_size++];
    }

private:
    static constexpr size_t kBlock = 4096;
    static constexpr size_t kMostBlocks = size_t(1) << 20;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    qsizetype m_size = 0;
};

// Decodes rows while a statement is still reading them: the reader hands
// over each row once it is complete, and a few helper threads decode them in
// slices as they come; the reader joins them when it is done.
class DecodeAsRead {
public:
    DecodeAsRead(const CompiledQuery& q, const StableList<Rows::Row>& rows, StableList<DecodedRow>& out,
                 DecodeMode mode)
        : m_q(q), m_rows(rows), m_out(out), m_mode(mode)
    {
        const unsigned cores = coreCount();
        try {
            for (unsigned i = 1; i < std::min(cores, 4u); ++i)
                m_helpers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the reader decodes what is left itself.
        }
    }
    DecodeAsRead(const DecodeAsRead&) = delete;
    DecodeAsRead& operator=(const DecodeAsRead&) = delete;
    // When the reader failed: the helpers stop once what was handed over is decoded.
    ~DecodeAsRead()
    {
        if (m_finished)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        for (std::thread& helper : m_helpers)
            helper.join();
    }

    // The rows before `count` are complete.
    void readUpTo(qsizetype count)
    {
        if (count % kSlice != 0)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_published = count;
        }
        m_wake.notify_all();
    }

    // Decodes what is left with the helpers and waits for them; rethrows
    // the first failure.
    void finish(qsizetype count)
    {
        m_finished = true;
        {
            const std::lock_guard lock(m_mutex);
            m_published = count;
            m_done = true;
        }
        m_wake.notify_all();
        work();
        for (std::thread& helper : m_helpers)
            helper.join();
        m_helpers.clear();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    static constexpr qsizetype kSlice = 1024;

    void work()
    {
        QByteArray key;
        QByteArray scratch;
        for (;;) {
            const qsizetype begin = m_next.fetch_add(kSlice);
            qsizetype end = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_done || m_published >= begin + kSlice; });
                end = std::min(m_published, begin + kSlice);
            }
            if (begin >= end)
                return; // everything read is taken
            try {
                for (qsizetype i = begin; i < end; ++i)
                    decodeRow(m_q, m_rows[i], m_mode, m_out[i], key, scratch);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
        }
    }

    const CompiledQuery& m_q;
    const StableList<Rows::Row>& m_rows;
    StableList<DecodedRow>& m_out;
    const DecodeMode m_mode;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qsizetype m_published = 0; // under m_mutex
    bool m_done = false;       // under m_mutex
    std::exception_ptr m_error;
    bool m_finished = false;
    std::vector<std::thread> m_helpers;
};

// From this many index rows on, a query that orders reads the whole
// collection once and sorts what matches itself, rather than looking up
// each document its index names: a lookup costs several times a row of the
// scan, and even reading the index rows costs as much as the sort.
constexpr qsizetype kScanFrom = 4096;

// The query's rows in the order of its index (sort key, then id), found by
// reading the collection once and matching and sorting its documents: the
// rows the join of the index and the documents gives. A damaged document is
// among the rows (unreadable) when the index names it, as in the join.
void gatherByScan(Connection& conn, const CompiledQuery& q, const QString& field, const QByteArray* key, Rows& rows,
                  SortKeys keys, std::vector<DecodedRow>& decoded)
{
    StableList<Rows::Row> read;
    StableList<DecodedRow> out;
    const std::vector<QByteArray> names = queryFieldNames(q);
    {
        // Every document's key is kept here: the rows are sorted by it.
        DecodeAsRead decoder(q, read, out, DecodeMode{SortKeys::Keep, names});
        Statement s = conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
        s.bind(1, q.collection);
        while (s.step()) {
            Rows::Row& row = read.grow();
            rows.setId(row, s.view(0));
            rows.setData(row, s.view(1));
            out.grow();
            decoder.readUpTo(read.size());
        }
        decoder.finish(read.size());
    }
    // Sorted by key, then id, through the first eight bytes of each key held
    // beside it: most comparisons never look further.
    struct Place {
        quint64 prefix;
        QByteArrayView key;
        QByteArrayView id;
        qsizetype row;
    };
    std::vector<Place> places;
    places.reserve(size_t(read.size()));
    std::vector<qsizetype> damaged;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const DecodedRow& d = out[i];
        if (!d.readable) {
            damaged.push_back(i);
        } else if (d.matches) {
            quint64 prefix = 0;
            for (qsizetype k = 0; k < 8; ++k)
                prefix = (prefix << 8) | (k < d.key.size() ? static_cast<quint8>(d.key[k]) : 0u);
            places.push_back(Place{prefix, d.key, Rows::idOf(read[i]), i});
        }
    }
    sortInSlices(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<qsizetype> order;
    order.reserve(places.size() + damaged.size());
    for (const Place& place : places)
        order.push_back(place.row);
    if (!damaged.empty()) {
        // Which of them the index names, as the join would find them.
        Statement s =
            key ? conn.statement(
                      "SELECT id FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)"
                      " AND field = (SELECT num FROM fields WHERE name = ?2) AND key = ?3")
                : conn.statement(
                      "SELECT id FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)"
                      " AND field = (SELECT num FROM fields WHERE name = ?2)");
        s.bind(1, q.collection).bind(2, field);
        if (key)
            s.bind(3, *key);
        QHash<QByteArray, qsizetype> damagedIds;
        for (const qsizetype i : damaged)
            damagedIds.insert(Rows::idOf(read[i]).toByteArray(), i);
        while (s.step()) {
            const auto it = damagedIds.find(s.view(0).toByteArray());
            if (it != damagedIds.end())
                order.push_back(it.value());
        }
    }
    std::vector<Rows::Row> kept(order.size());
    decoded.clear();
    decoded.resize(order.size());
    forEachSlice(static_cast<qsizetype>(order.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = order[size_t(k)];
            kept[size_t(k)] = read[i];
            DecodedRow& d = out[i];
            // In the index's order by the documents' own keys.
            d.keyIsTheRows = d.matches;
            if (keys == SortKeys::CompareWithRow)
                d.key.clear();
            decoded[size_t(k)] = std::move(d);
        }
    });
    rows.replaceRows(std::move(kept));
}

// How many index rows a query's index gives, counted up to `limit`.
qsizetype countIndexRows(Connection& conn, const CompiledQuery& q, const QString& field, const QByteArray* key,
                         qsizetype limit)
{
    Statement s = key ? conn.statement("SELECT count(*) FROM (SELECT 1 FROM doc_index WHERE collection = (SELECT num "
                                       "FROM collections WHERE path = ?1)"
                                       " AND field = (SELECT num FROM fields WHERE name = ?2) AND key = ?3 LIMIT ?4)")
                      : conn.statement("SELECT count(*) FROM (SELECT 1 FROM doc_index WHERE collection = (SELECT num "
                                       "FROM collections WHERE path = ?1)"
                                       " AND field = (SELECT num FROM fields WHERE name = ?2) LIMIT ?4)");
    s.bind(1, q.collection).bind(2, field).bind(4, static_cast<qint64>(limit));
    if (key)
        s.bind(3, *key);
    return s.step() ? s.int64(0) : 0;
}

// The rows a query reads, in the order its statement gives them: the
// collection in id order when it is not indexed (or asks for no filter and
// no ordering), else the rows of the index of its field (see indexFieldOf)
// joined with their documents, with each index row's key. A query that
// orders (by its index's field, or after an equality) and whose index rows
// are many reads the collection instead (gatherByScan); the rows are the same.
// When it reads the collection that way, the rows come decoded in
// `decoded` (with `keys`), sorted by their documents' own keys and then ids,
// and it returns true; otherwise `decoded` is left empty.
bool gatherRows(Connection& conn, const CompiledQuery& q, bool indexed, Rows& rows, SortKeys keys,
                std::vector<DecodedRow>& decoded)
{
    const QString field = indexFieldOf(q);
    if (!indexed || field.isEmpty()) {
        Statement s = conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1) ORDER BY id");
        s.bind(1, q.collection);
        while (s.step())
            rows.addStep(s, false);
        return false;
    }
    if (!q.rangeField.isEmpty()) {
        if (q.rangeFirst < q.rangeEnd) {
            Statement s = conn.statement(
                "SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                " AND f.field = (SELECT num FROM fields WHERE name = ?2) AND f.key >= ?3 AND f.key < ?4"
                " ORDER BY f.key, f.id");
            s.bind(1, q.collection).bind(2, q.rangeField).bind(3, q.rangeFirst).bind(4, q.rangeEnd);
            while (s.step())
                rows.addStep(s, true);
        }
        return false;
    }
    const QByteArray* key = q.equalities.empty() ? nullptr : &q.equalities.front().second;
    // An equality alone (a patient's appointments) names few documents: only
    // a query that orders is worth counting first.
    const bool mayBeMany = !q.orderField.isEmpty();
    if (mayBeMany && countIndexRows(conn, q, field, key, kScanFrom) >= kScanFrom) {
        gatherByScan(conn, q, field, key, rows, keys, decoded);
        return true;
    }
    if (key) {
        Statement s =
            conn.statement("SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                           " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                           " AND f.field = (SELECT num FROM fields WHERE name = ?2) AND f.key = ?3 ORDER BY f.id");
        s.bind(1, q.collection).bind(2, field).bind(3, *key);
        while (s.step())
            rows.addStep(s, true);
    } else {
        Statement s =
            conn.statement("SELECT d.id, d.data, f.key FROM doc_index f JOIN docs d ON d.collection = f.collection AND"
                           " d.id = f.id WHERE f.collection = (SELECT num FROM collections WHERE path = ?1)"
                           " AND f.field = (SELECT num FROM fields WHERE name = ?2) ORDER BY f.key, f.id");
        s.bind(1, q.collection).bind(2, field);
        while (s.step())
            rows.addStep(s, true);
    }
    return false;
}

void reportUnreadable(const QStringList& unreadable)
{
    if (!unreadable.isEmpty())
        qWarning().noquote() << "Store: left out damaged documents:" << unreadable.join(QStringLiteral(", "));
}

// The matching documents in order; the paths of damaged ones it came across
// go to `unreadable`. With `indexed`, the index of the query's field answers
// it and the rest is checked on the documents it yields; without, the
// collection is read.
std::vector<ResultEntry> executeQuery(Connection& conn, const CompiledQuery& q, bool indexed, QStringList& unreadable)
{
    Rows rows;
    std::vector<DecodedRow> decoded;
    const bool sorted = gatherRows(conn, q, indexed, rows, SortKeys::Keep, decoded);
    if (decoded.empty())
        decoded = decodeRows(q, rows, SortKeys::Keep);
    std::vector<qsizetype> matching;
    matching.reserve(decoded.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        DecodedRow& d = decoded[static_cast<size_t>(i)];
        if (!d.readable) {
            // A damaged document must not take the rest of the result down with it.
            unreadable.append(std::move(d.path));
            continue;
        }
        if (d.matches)
            matching.push_back(i);
    }
    // Made on a few threads for a long result.
    std::vector<ResultEntry> entries(matching.size());
    forEachSlice(static_cast<qsizetype>(matching.size()), [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = matching[size_t(k)];
            DecodedRow& d = decoded[size_t(i)];
            entries[size_t(k)] = ResultEntry{Slot{std::move(d.key), rows.id(i).toByteArray()}, d.snapshot()};
        }
    });
    // The rows come in the order of their index (or of their ids), which is
    // the result's order whenever the index field is the ordering field: then
    // this only looks.
    const auto less = [&q](const ResultEntry& a, const ResultEntry& b) {
        return slotLess(a.slot, b.slot, q.descending);
    };
    if (q.descending)
        std::reverse(entries.begin(), entries.end());
    if (!sorted && !std::is_sorted(entries.begin(), entries.end(), less))
        std::sort(entries.begin(), entries.end(), less);
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
    reportUnreadable(unreadable);
    return entries;
}

// A query answered once, without the places a listener keeps: when its
// index (or the collection, read in id order) yields the documents in the
// result's order, they are taken as they come. None when they do not (the
// query orders by another field, or an index row disagrees with its
// document); executeQuery then answers it.
std::optional<QuerySnapshot> executeInOrder(Connection& conn, const CompiledQuery& q, bool indexed)
{
    const QString field = indexFieldOf(q);
    const bool scan = !indexed || field.isEmpty();
    if (scan ? !q.orderField.isEmpty() : !(q.orderField.isEmpty() || q.orderField == field))
        return std::nullopt;
    Rows rows;
    std::vector<DecodedRow> decoded;
    gatherRows(conn, q, indexed, rows, SortKeys::CompareWithRow, decoded);
    if (decoded.empty())
        decoded = decodeRows(q, rows, SortKeys::CompareWithRow);
    QList<DocumentSnapshot> docs;
    docs.reserve(static_cast<qsizetype>(decoded.size()));
    QStringList unreadable;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        DecodedRow& d = decoded[static_cast<size_t>(i)];
        if (!d.readable) {
            unreadable.append(std::move(d.path));
            continue;
        }
        if (!d.matches)
            continue;
        // The row stands where the document's key puts it.
        if (!scan && !q.orderField.isEmpty() && !d.keyIsTheRows)
            return std::nullopt;
        docs.append(d.snapshot());
    }
    if (q.descending)
        std::reverse(docs.begin(), docs.end());
    std::sort(unreadable.begin(), unreadable.end());
    reportUnreadable(unreadable);
    return QuerySnapshot(std::move(docs), std::move(unreadable));
}

QuerySnapshot snapshotOf(std::vector<ResultEntry> entries, QStringList unreadable)
{
    QList<DocumentSnapshot> docs;
    docs.reserve(static_cast<qsizetype>(entries.size()));
    for (auto& entry : entries)
        docs.append(std::move(entry.snapshot));
    return QuerySnapshot(std::move(docs), std::move(unreadable));
}

// --- Listeners ---------------------------------------------------------------

using DocumentListener = DocumentView<StoreCore::DocumentSink>;
using QueryListener = QueryView<CompiledQuery, StoreCore::QuerySink>;

// The store holds patient records and password hashes: it, its log and its
// shared-memory file are for the owner's eyes only, and so is a folder made
// for it. An existing folder is left as it is (it may be chosen on purpose).
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateFolderMode = S_IRWXU;

// Creates the folder and its missing parents, each readable by its owner only.
bool makePrivateFolders(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(clean).constData(), kPrivateFolderMode) == 0 || QFileInfo(clean).isDir();
}

// Takes group and other access away from a file that has them.
void tightenMode(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info { };
    if (::stat(native.constData(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    if (::chmod(native.constData(), info.st_mode & kPrivateFileMode) != 0)
        qWarning().noquote() << "Store: the file" << path << "is readable by other users and could not be restricted";
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

namespace {

QString canonicalStorePath(const QString& filePath)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : dir + QLatin1Char('/') + info.fileName();
}

} // namespace

// --- The worker's side -------------------------------------------------------

class Engine {
public:
    // `lost` is set once the file at the path is found not to be the one
    // opened (and then stays set): the reads of other threads look at it.
    Engine(const QString& path, SharedIndexRules& rules, std::atomic<bool>& lost)
        : m_path(path), m_shared(rules), m_lost(lost)
    {
        open();
    }

    [[nodiscard]] FileIdentity identity() const { return m_identity; }
    // The schema version the file had when it was opened: 0 when opening made it.
    [[nodiscard]] qint64 schemaFound() const { return m_schemaFound; }

    DocumentSnapshot getDocument(const QString& path)
    {
        checkFile();
        const auto [collection, id] = splitDocumentPath(path);
        return DocumentSnapshot(path, readDocument(collection, id));
    }

    QuerySnapshot runQuery(const QuerySpec& spec)
    {
        checkFile();
        const CompiledQuery q = compileQuery(spec);
        QStringList unreadable;
        ensureIndexed(q, unreadable);
        // One read transaction, so the result is one consistent state.
        ReadTransaction tx(m_conn);
        refreshIndexRules();
        const QString field = indexFieldOf(q);
        const bool indexed = field.isEmpty() || m_rules.indexes(q.collection, field);
        if (unreadable.isEmpty()) {
            if (std::optional<QuerySnapshot> result = executeInOrder(m_conn, q, indexed)) {
                tx.finish();
                return std::move(*result);
            }
        }
        std::vector<ResultEntry> entries = executeQuery(m_conn, q, indexed, unreadable);
        tx.finish();
        return snapshotOf(std::move(entries), std::move(unreadable));
    }

    void commit(std::vector<Write> writes)
    {
        if (writes.empty())
            return;
        // A long commit is made ready (checked and encoded) on a few other
        // threads while this one takes the write lock and writes the
        // documents made ready first. A refused write still fails the commit
        // before anything is written, and its error comes first.
        const auto count = static_cast<qsizetype>(writes.size());
        std::vector<PreparedWrite> prepared(writes.size());
        SlicesAside preparing(
            count,
            [&](qsizetype begin, qsizetype end) {
                for (qsizetype i = begin; i < end; ++i)
                    prepareWrite(writes[static_cast<size_t>(i)], prepared[static_cast<size_t>(i)], Checks::Make);
            },
            kPrepareSlices);
        const auto refused = [&]() -> std::exception_ptr {
            preparing.waitUpTo(count);
            for (const PreparedWrite& p : prepared) {
                if (p.error)
                    return p.error;
            }
            return {};
        };
        bool locked = false;
        try {
            beginWrite();
            locked = true;
            checkFile(); // under the write lock, so no write lands in a file that is gone
            applyWrites(writes, prepared, &preparing);
            // The documents are written: a long commit's are let go on another
            // thread while this one waits for the disk (freeing a batch of 400
            // takes a tenth of its commit), and before the caller hears back
            // and starts on its next batch (see promisedJob).
            std::optional<AsideJob> letGo;
            if (writes.size() >= kFreedAside) {
                letGo.emplace([held = std::move(writes), ready = std::move(prepared)]() mutable {
                    held = {};
                    ready = {};
                });
            }
            finishWrite();
        } catch (...) {
            if (locked)
                rollback();
            if (const std::exception_ptr first = refused())
                std::rethrow_exception(first);
            throw;
        }
        drainChanges();
    }

    void runTransaction(const std::function<void(Transaction&)>& fn, const StoreCore* owner);

    void listenDocument(quint64 id, const QString& path, StoreCore::DocumentSink sink)
    {
        try {
            checkFile();
            ReadTransaction tx(m_conn);
            catchUpIfIdle();
            const auto [collection, docId] = splitDocumentPath(path);
            DocumentListener listener{
                path, collection, docId, sink, DocumentSnapshot(path, readDocument(collection, docId)), false, nullptr};
            tx.finish();
            sink->add(listener.current);
            m_documentListeners.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void listenQuery(quint64 id, const QuerySpec& spec, StoreCore::QuerySink sink)
    {
        try {
            checkFile();
            QueryListener listener{compileQuery(spec), sink, {}, {}, {}, {}, false};
            QStringList unreadable;
            ensureIndexed(listener.query, unreadable);
            ReadTransaction tx(m_conn);
            catchUpIfIdle();
            std::vector<ResultEntry> entries = execute(listener.query, unreadable);
            listener.reset(std::move(entries), std::move(unreadable));
            tx.finish();
            sink->add(listener.snapshot());
            m_queryListeners.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void unlisten(quint64 id)
    {
        m_documentListeners.erase(id);
        const auto it = m_queryListeners.find(id);
        if (it == m_queryListeners.end())
            return;
        if (it->second.docs.size() >= kLetGoAside) {
            // Tens of thousands of documents take long to free: they are let
            // go a slice at a time whenever this thread has nothing else to do,
            // so that the jobs behind this one need not wait.
            QueryListener& l = it->second;
            m_leftovers.push_back(Leftover{std::move(l.docs), std::move(l.places), std::move(l.keyOf)});
        }
        m_queryListeners.erase(it);
    }

    // Whether there is work for when no job waits: leftovers of ended
    // listeners to free, or the key table of a new result to fill.
    [[nodiscard]] bool hasIdleWork() const
    {
        if (!m_leftovers.empty())
            return true;
        return std::any_of(m_queryListeners.cbegin(), m_queryListeners.cend(),
                           [](const auto& entry) { return entry.second.keyOf.isUnfilled(); });
    }

    // A slice of that work.
    void doIdleWork()
    {
        if (m_leftovers.empty()) {
            for (auto& [lid, l] : m_queryListeners) {
                if (l.keyOf.isUnfilled()) {
                    l.keyOf.fill();
                    return;
                }
            }
            return;
        }
        freeSomeLeftovers();
    }

    // Frees a slice of what ended listeners left.
    void freeSomeLeftovers()
    {
        static constexpr qsizetype kSlice = 2048;
        Leftover& l = m_leftovers.front();
        const auto shrink = [](auto& list) {
            if (!list.isDetached()) {
                list = {}; // another holder (the last event) frees them
                return;
            }
            const qsizetype n = std::min(kSlice, list.size());
            list.remove(list.size() - n, n);
        };
        shrink(l.docs);
        shrink(l.places);
        l.keys.eraseSome(kSlice);
        if (l.docs.isEmpty() && l.places.isEmpty() && l.keys.isEmpty())
            m_leftovers.pop_front();
    }

    // Throws "invalid-argument" for a write the store refuses, before anything is written.
    static void checkWrite(const Write& write);

    // A write of a commit as far as it can be made ready before the write
    // lock, with no need of the file: checked, whether it holds a server
    // timestamp, and for a set of none the bytes of its data.
    struct PreparedWrite {
        std::exception_ptr error;
        bool stamps = false;
        bool encoded = false;
        QByteArray bytes;
    };
    // Throws the error of the first write the store refuses, unless they were
    // all checked when they were queued (a transaction's). A long list is made
    // ready on a few threads at once.
    enum class Checks { Make, Made };
    static std::vector<PreparedWrite> prepareWrites(const std::vector<Write>& writes, Checks checks);
    // One write made ready; what the store refuses is kept in p.error.
    static void prepareWrite(const Write& write, PreparedWrite& p, Checks checks);
    // A write takes a few microseconds to make ready: a batch of a few
    // hundred is worth the threads.
    static constexpr SliceSizes kPrepareSlices{32, 128};

    // Results of at least this many documents are freed in slices.
    static constexpr qsizetype kLetGoAside = 4096;

    [[nodiscard]] bool hasListeners() const { return !m_documentListeners.empty() || !m_queryListeners.empty(); }

    // Picks up commits of other connections to the file.
    void poll()
    {
        if (!hasListeners())
            return;
        try {
            checkFile(); // a removed file changes no more: its listeners would wait forever
            const qint64 version = dataVersion();
            if (version == m_dataVersion)
                return;
            m_dataVersion = version;
            drainChanges();
        } catch (...) {
            failListeners(std::current_exception());
        }
    }

    // Within a transaction. Throws "data-loss" for a document that cannot be decoded.
    std::optional<ValueMap> readDocument(const QString& collection, const QString& id)
    {
        Stored stored = loadDocument(collection, id);
        if (stored.damaged)
            throw damagedDocument(collection + QLatin1Char('/') + id);
        return std::move(stored.data);
    }

    Stored loadDocument(const QString& collection, const QString& id) { return loadStored(m_conn, collection, id); }

    static DatabaseException damagedDocument(const QString& path)
    {
        return DatabaseException(QStringLiteral("data-loss"),
                                 QStringLiteral("The document \"%1\" is damaged and cannot be read; it can be "
                                                "replaced or deleted.")
                                     .arg(path));
    }

private:
    void open();
    // Throws "unavailable" once the file at the path is no longer the one
    // opened (removed, or replaced by another): SQLite would carry on with
    // the removed file, acknowledging writes that nobody can ever read.
    void checkFile()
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
    [[nodiscard]] QString walPath() const { return m_path + QStringLiteral("-wal"); }
    // Makes the store file; false when another process made it first.
    bool createStore(const QString& target);
    // The file's schema version; throws when it is not a store or is newer.
    qint64 validate(Connection& conn);
    // Brings a file of an earlier schema up to date, in one transaction.
    void upgrade();

    [[nodiscard]] qint64 dataVersion()
    {
        Statement s = m_conn.statement("PRAGMA data_version");
        return s.step() ? s.int64(0) : 0;
    }
    [[nodiscard]] qint64 maxChangeSeq()
    {
        Statement s = m_conn.statement(
            "SELECT max(coalesce((SELECT seq + count - 1 FROM commit_log ORDER BY seq DESC LIMIT 1), 0),"
            " coalesce((SELECT value FROM meta WHERE key = 'changeSeqFloor'), 0))");
        return s.step() ? s.int64(0) : 0;
    }

    // The first listener starts from the file's current state.
    void catchUpIfIdle()
    {
        if (hasListeners())
            return;
        m_lastSeq = maxChangeSeq();
        m_dataVersion = dataVersion();
    }

    // The matching documents in order; the paths of damaged ones it came
    // across go to `unreadable`. Within a transaction: the rules are brought
    // up to date first, so the index it uses is the file's.
    std::vector<ResultEntry> execute(const CompiledQuery& q, QStringList& unreadable)
    {
        refreshIndexRules();
        const QString field = indexFieldOf(q);
        return executeQuery(m_conn, q, field.isEmpty() || m_rules.indexes(q.collection, field), unreadable);
    }

    // Makes the index of the query's field when it has none yet: true once it
    // has one. Without one (the file cannot be written), queries on it read the
    // collection. The damaged documents of the query's collection that making
    // it came across go to `unreadable`.
    bool ensureIndexed(const CompiledQuery& q, QStringList& unreadable);
    void buildIndex(const QString& collectionId, const QString& field, QStringList& damaged);
    [[nodiscard]] bool hasRulesTable();
    void createRulesTable();
    [[nodiscard]] qint64 storedRulesVersion();
    // The rules as the file says; within a transaction.
    void loadIndexRules();
    void refreshIndexRules()
    {
        if (storedRulesVersion() != m_rules.version)
            loadIndexRules();
    }
    void bumpRulesVersion();
    // What the writes of one commit into one collection look up once.
    struct CollectionWrites {
        QString path;
        qint64 number = 0;             // 0 while the collection has none
        bool every = true;             // every top-level field has an index, else only these:
        std::vector<QString> fields;   // in name order
        std::vector<QByteArray> names; // the same, as UTF-8
    };
    using CommitCollections = std::map<QString, CollectionWrites, std::less<>>;
    CollectionWrites& collectionWrites(CommitCollections& all, QStringView path);
    // The document as the write needs it: whole for an update, which merges
    // into it; else only its indexed fields (a document that exists has a
    // map, maybe empty), which is all that a replace or delete changes. Its
    // bytes come too, so that a write that leaves them as they are is seen.
    Stored loadForWrite(CollectionWrites& c, QByteArrayView id, bool whole);
    // The collections of the store with this id.
    [[nodiscard]] QStringList collectionsWithId(const QString& collectionId);

public:
    void learnIndexes(const QString& collectionId);

private:
    void beginWrite();
    void finishWrite();
    void rollback()
    {
        m_conn.execRaw("ROLLBACK");
        m_collections.pending.clear();
        m_fields.pending.clear();
    }
    // The numbers of collection paths and field names (see kTables), within a
    // write transaction; a name without one is given the next.
    struct Numbering {
        QHash<QString, qint64> committed; // numbers never change: kept while the file is open
        QHash<QString, qint64> pending;   // given by the write under way
        // A collection per patient (their visits, say) makes many: past a
        // few thousand the kept ones start afresh, and are read again.
        void keep(const QString& name, qint64 number)
        {
            if (committed.size() >= 4096)
                committed.clear();
            committed.insert(name, number);
        }
    };
    qint64 numberOf(Numbering& numbers, const QString& name, const char* select, const char* insert);
    // The number a name has, or 0 when it has none yet.
    qint64 existingNumber(Numbering& numbers, const QString& name, const char* select);
    qint64 collectionNumber(const QString& path)
    {
        return numberOf(m_collections, path, "SELECT num FROM collections WHERE path = ?1",
                        "INSERT INTO collections(path) VALUES (?1)");
    }
    qint64 fieldNumber(const QString& name)
    {
        return numberOf(m_fields, name, "SELECT num FROM fields WHERE name = ?1",
                        "INSERT INTO fields(name) VALUES (?1)");
    }
    // `prepared` holds prepareWrites(writes), or is being filled by
    // `preparing`: each write waits for its own, and a refused one throws.
    void applyWrites(const std::vector<Write>& writes, const std::vector<PreparedWrite>& prepared,
                     SlicesAside* preparing = nullptr);
    // Writes a document's bytes (encodeDocument of its data), or deletes it
    // where there are none, and its index rows.
    void storeDocument(CollectionWrites& c, QByteArrayView id, const Stored& old, const std::optional<ValueMap>& data,
                       const QByteArray& bytes);

    void drainChanges();
    void updateDocumentListener(DocumentListener& l, const Stored& stored);
    void resyncAll();
    void failListeners(std::exception_ptr error)
    {
        for (auto& [id, l] : m_documentListeners)
            l.sink->addError(error);
        for (auto& [id, l] : m_queryListeners)
            l.sink->addError(error);
        m_documentListeners.clear();
        m_queryListeners.clear();
    }

    QString m_path;
    SharedIndexRules& m_shared;
    std::atomic<bool>& m_lost;
    IndexRules m_rules; // the worker's own copy of m_shared
    Connection m_conn;
    FileIdentity m_identity;
    std::optional<FileIdentity> m_walIdentity;
    qint64 m_schemaFound = kSchemaVersion;
    Numbering m_collections;
    Numbering m_fields;
    qint64 m_lastSeq = 0;
    qint64 m_dataVersion = -1;
    std::map<quint64, DocumentListener> m_documentListeners;
    std::map<quint64, QueryListener> m_queryListeners;
    // The results of ended listeners, freed in slices (see freeSomeLeftovers).
    struct Leftover {
        QList<DocumentSnapshot> docs;
        QList<Slot> places;
        IdKeys keys;
    };
    std::deque<Leftover> m_leftovers;

public:
    QStringList collectionPathsUnder(const QString& documentPath);
};

// --- Opening -----------------------------------------------------------------

void Engine::open()
{
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        throw DatabaseException(QStringLiteral("unavailable"),
                                QStringLiteral("The store path \"%1\" is not a file.").arg(m_path));
    if (!info.exists() || info.size() == 0) {
        if (!makePrivateFolders(info.absolutePath()))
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
        const int fd =
            ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0)
            throw DatabaseException(QStringLiteral("unavailable"),
                                    QStringLiteral("The store file \"%1\" could not be created.").arg(target));
        ::close(fd);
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
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(target);
        moved = std::rename(from.constData(), to.constData()) == 0;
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

// --- Writes --------------------------------------------------------------------

namespace {

// Checks a value written inside a document: no sentinel in a list, no field
// deletion below the top level, no nesting deeper than the reader accepts.
// `level` is the level the value has if it is a map or a list (the
// document's own map is level 1).
void checkNested(const Value& value, int level)
{
    if ((value.isMap() || value.isList()) && level > kMaxDocumentDepth)
        invalidArgument(
            QStringLiteral("A document may nest maps and lists at most %1 levels deep.").arg(kMaxDocumentDepth));
    switch (value.type()) {
    case Value::Type::Timestamp: {
        // A stored timestamp must read back: nanoseconds within the second.
        const qint32 ns = value.toTimestamp().nanoseconds;
        if (ns < 0 || ns > 999'999'999)
            invalidArgument(
                QStringLiteral("A timestamp's nanoseconds must lie between 0 and 999999999, not %1.").arg(ns));
        return;
    }
    case Value::Type::Delete:
        invalidArgument(QStringLiteral("A field can only be deleted at the top level of an update."));
    case Value::Type::List:
        for (const Value& element : value.toList()) {
            if (element.isSentinel())
                invalidArgument(QStringLiteral("A server timestamp or field deletion cannot be placed in a list."));
            checkNested(element, level + 1);
        }
        return;
    case Value::Type::Map: {
        const ValueMap& map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            checkNestedFieldName(it.key());
            checkNested(it.value(), level + 1);
        }
        return;
    }
    default:
        return;
    }
}

bool holdsServerTimestamp(const Value& value)
{
    if (value.type() == Value::Type::ServerTimestamp)
        return true;
    if (!value.isMap())
        return false;
    const ValueMap& map = value.toMap();
    return std::any_of(map.cbegin(), map.cend(), holdsServerTimestamp);
}

// The value with every server-timestamp sentinel replaced by the commit time.
Value resolve(const Value& value, const Timestamp& commitTime)
{
    if (value.type() == Value::Type::ServerTimestamp)
        return Value(commitTime);
    if (value.isMap() && holdsServerTimestamp(value)) {
        ValueMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = resolve(it.value(), commitTime);
        return Value(std::move(map));
    }
    return value;
}

} // namespace

void Engine::checkWrite(const Write& write)
{
    checkedDocumentPath(write.path);
    for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
        checkFieldName(it.key());
        if (it.value().type() == Value::Type::Delete) {
            if (write.kind != Write::Kind::Update)
                invalidArgument(QStringLiteral("A field can only be deleted by an update."));
            continue;
        }
        checkNested(it.value(), 2);
    }
}

void Engine::prepareWrite(const Write& write, PreparedWrite& p, Checks checks)
{
    try {
        if (checks == Checks::Make)
            checkWrite(write);
        p.stamps = std::any_of(write.data.cbegin(), write.data.cend(), holdsServerTimestamp);
        if (write.kind == Write::Kind::Set && !p.stamps) {
            p.bytes = encodeDocument(write.data);
            p.encoded = true;
        }
    } catch (...) {
        p.error = std::current_exception();
    }
}

std::vector<Engine::PreparedWrite> Engine::prepareWrites(const std::vector<Write>& writes, Checks checks)
{
    std::vector<PreparedWrite> prepared(writes.size());
    forEachSlice(
        static_cast<qsizetype>(writes.size()),
        [&](qsizetype begin, qsizetype end) {
            for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i)
                prepareWrite(writes[i], prepared[i], checks);
        },
        kPrepareSlices);
    // The first refused write's error, whichever thread met it.
    for (const PreparedWrite& p : prepared) {
        if (p.error)
            std::rethrow_exception(p.error);
    }
    return prepared;
}

void Engine::beginWrite()
{
    // IMMEDIATE takes the file's write lock at once, so that a transaction's
    // reads and writes are serialised with every other process's writes.
    const auto deadline = std::chrono::steady_clock::now() + kWriteLockDeadline;
    for (;;) {
        const int rc = m_conn.execRaw("BEGIN IMMEDIATE");
        if (rc == SQLITE_OK)
            return;
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            throw sqliteError(rc, m_conn.db, QStringLiteral("The store could not be locked for writing"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Engine::finishWrite()
{
    const auto deadline = std::chrono::steady_clock::now() + kWriteLockDeadline;
    for (;;) {
        const int rc = m_conn.execRaw("COMMIT");
        if (rc == SQLITE_OK) {
            for (Numbering* numbers : {&m_collections, &m_fields}) {
                for (auto it = numbers->pending.cbegin(); it != numbers->pending.cend(); ++it)
                    numbers->keep(it.key(), it.value());
                numbers->pending.clear();
            }
            return;
        }
        const int primary = rc & 0xFF;
        if (primary != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            throw sqliteError(rc, m_conn.db, QStringLiteral("The write could not be committed"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Engine::applyWrites(const std::vector<Write>& writes, const std::vector<PreparedWrite>& prepared,
                         SlicesAside* preparing)
{
    // One commit time for the whole commit, never before the previous one's
    // (the newest change row holds it), and change numbers that carry on from
    // the newest (see kTables).
    qint64 last = 0;
    qint64 rulesVersion = 0;
    qint64 seq = 0;
    {
        Statement s = m_conn.statement(
            "SELECT key, value FROM meta WHERE key IN ('lastCommitMicros', 'changeSeqFloor', 'indexRules')");
        while (s.step()) {
            const QByteArrayView key = s.view(0);
            if (key == QByteArrayView("lastCommitMicros"))
                last = s.int64(1);
            else if (key == QByteArrayView("changeSeqFloor"))
                seq = s.int64(1);
            else
                rulesVersion = s.int64(1);
        }
    }
    {
        Statement s = m_conn.statement("SELECT seq + count - 1, micros FROM commit_log ORDER BY seq DESC LIMIT 1");
        if (s.step()) {
            seq = std::max(seq, s.int64(0));
            last = std::max(last, s.int64(1));
        }
    }
    // Another process may have changed which fields have an index: its writes follow that too.
    if (rulesVersion != m_rules.version)
        loadIndexRules();
    const qint64 now = std::max(currentMicroseconds(), last + 1);
    const Timestamp commitTime = Timestamp::fromMicrosecondsSinceEpoch(now);

    QSet<QString> changed;
    changed.reserve(static_cast<qsizetype>(writes.size()));
    QStringList order;
    CommitCollections collections;
    for (size_t w = 0; w < writes.size(); ++w) {
        const Write& write = writes[w];
        if (preparing)
            preparing->waitUpTo(static_cast<qsizetype>(w) + 1);
        const PreparedWrite& ready = prepared[w];
        if (ready.error)
            std::rethrow_exception(ready.error);
        const qsizetype slash = write.path.lastIndexOf(QLatin1Char('/'));
        CollectionWrites& c = collectionWrites(collections, QStringView(write.path).first(slash));
        const QByteArray id = QStringView(write.path).sliced(slash + 1).toUtf8();
        const Stored stored = loadForWrite(c, id, write.kind == Write::Kind::Update);
        const std::optional<ValueMap>& old = stored.data;
        // A damaged document can be replaced or deleted, but not merged into.
        if (stored.damaged && write.kind == Write::Kind::Update)
            throw damagedDocument(write.path);
        std::optional<ValueMap> next;
        switch (write.kind) {
        case Write::Kind::Set: {
            if (!ready.stamps) {
                next = write.data; // shared, not copied
                break;
            }
            ValueMap data;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it)
                data.insert(it.key(), resolve(it.value(), commitTime));
            next = std::move(data);
            break;
        }
        case Write::Kind::Update: {
            if (!old)
                throw DatabaseException(QStringLiteral("not-found"),
                                        QStringLiteral("No document to update: %1").arg(write.path));
            ValueMap data = *old;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
                if (it.value().type() == Value::Type::Delete)
                    data.remove(it.key());
                else
                    data.insert(it.key(), resolve(it.value(), commitTime));
            }
            next = std::move(data);
            break;
        }
        case Write::Kind::Delete:
            break;
        }
        if (!old && !next && !stored.damaged)
            continue;
        // A write that leaves the document's bytes as they are changes
        // nothing: no row is rewritten, no listener hears of it (a rewrite of
        // equal data has no event anyway) and, where no write of the commit
        // changed anything, nothing is logged and nothing waits for the disk,
        // as SQLite itself does for an update to the same values.
        const QByteArray bytes = !next ? QByteArray() : ready.encoded ? ready.bytes : encodeDocument(*next);
        if (next && old && !stored.damaged && bytes == stored.bytes)
            continue;
        storeDocument(c, id, stored, next, bytes);
        if (!changed.contains(write.path)) {
            changed.insert(write.path);
            order.append(write.path);
        }
    }

    // A commit that changed nothing leaves no row: nothing holds its time.
    if (order.isEmpty())
        return;
    {
        const QByteArray paths = encodeChangedPaths(order);
        Statement s = m_conn.statement("INSERT INTO commit_log(seq, micros, count, paths) VALUES (?1, ?2, ?3, ?4)");
        s.bind(1, seq + 1).bind(2, now).bind(3, static_cast<qint64>(order.size())).bindBlobInPlace(4, paths).run();
        seq += order.size();
    }
    if (seq > kChangesKept && seq % kPruneEvery < static_cast<qint64>(order.size())) {
        {
            // A row is pruned with its first change: a listener that still
            // wanted its last ones sees the gap and reloads.
            Statement s = m_conn.statement("DELETE FROM commit_log WHERE seq <= ?1");
            s.bind(1, seq - kChangesKept).run();
        }
        Statement s = m_conn.statement(
            "INSERT OR REPLACE INTO meta(key, value) VALUES ('changeSeqFloor', ?1), ('lastCommitMicros', ?2)");
        s.bind(1, seq).bind(2, now).run();
    }
}

Engine::CollectionWrites& Engine::collectionWrites(CommitCollections& all, QStringView path)
{
    if (const auto it = all.find(path); it != all.end())
        return it->second;
    CollectionWrites c;
    c.path = path.toString();
    const auto rule =
        m_rules.learned.isEmpty() ? m_rules.learned.cend() : m_rules.learned.constFind(lastSegment(c.path));
    c.every = rule == m_rules.learned.cend();
    if (!c.every) {
        c.fields.assign(rule->cbegin(), rule->cend());
        std::sort(c.fields.begin(), c.fields.end());
        for (const QString& field : c.fields)
            c.names.push_back(field.toUtf8());
    }
    const QString key = c.path;
    return all.emplace(key, std::move(c)).first->second;
}

Stored Engine::loadForWrite(CollectionWrites& c, QByteArrayView id, bool whole)
{
    if (c.number == 0)
        c.number = existingNumber(m_collections, c.path, "SELECT num FROM collections WHERE path = ?1");
    if (c.number == 0)
        return {}; // no document was ever written in the collection
    Statement s = m_conn.statement("SELECT data FROM docs WHERE collection = ?1 AND id = ?2");
    s.bind(1, c.number).bindTextInPlace(2, id);
    if (!s.step())
        return {};
    const QByteArrayView bytes = s.view(0);
    if (!whole && !c.every) {
        ValueMap picked;
        if (pickPlainFields(bytes, c.names, picked))
            return {std::move(picked), false, bytes.toByteArray()};
        // Another form of document, or damage: the whole decoding tells.
    }
    try {
        return {decodeDocument(bytes), false, bytes.toByteArray()};
    } catch (const DatabaseException&) { // decoding fails only with "data-loss"
        return {std::nullopt, true, {}};
    }
}

qint64 Engine::existingNumber(Numbering& numbers, const QString& name, const char* select)
{
    if (const auto it = numbers.committed.constFind(name); it != numbers.committed.cend())
        return *it;
    if (const auto it = numbers.pending.constFind(name); it != numbers.pending.cend())
        return *it;
    // Given by a commit of another process, or of this one before it was kept.
    Statement s = m_conn.statement(select);
    s.bind(1, name);
    if (!s.step())
        return 0;
    const qint64 number = s.int64(0);
    numbers.keep(name, number);
    return number;
}

qint64 Engine::numberOf(Numbering& numbers, const QString& name, const char* select, const char* insert)
{
    if (const qint64 number = existingNumber(numbers, name, select))
        return number;
    Statement s = m_conn.statement(insert);
    s.bind(1, name).run();
    const qint64 number = sqlite3_last_insert_rowid(m_conn.db);
    numbers.pending.insert(name, number);
    return number;
}

void Engine::storeDocument(CollectionWrites& c, QByteArrayView id, const Stored& stored,
                           const std::optional<ValueMap>& data, const QByteArray& bytes)
{
    const std::optional<ValueMap>& old = stored.data;
    if (c.number == 0)
        c.number = collectionNumber(c.path);
    const qint64 number = c.number;
    if (stored.damaged) {
        // Its fields are unknown, so every index row of it goes.
        Statement s = m_conn.statement("DELETE FROM doc_index WHERE collection = ?1 AND id = ?2");
        s.bind(1, number).bindTextInPlace(2, id).run();
    }
    // Index rows change only for the indexed fields whose value changed, and
    // only those fields' keys are made.
    auto change = [&](const QString& field, const Value* before, const Value* after) {
        if (before && after && *before == *after)
            return;
        const qint64 fieldNum = fieldNumber(field);
        if (before) {
            const QByteArray key = indexKey(*before);
            Statement s =
                m_conn.statement("DELETE FROM doc_index WHERE collection = ?1 AND field = ?2 AND key = ?3 AND id = ?4");
            s.bind(1, number).bind(2, fieldNum).bindBlobInPlace(3, key).bindTextInPlace(4, id).run();
        }
        if (after) {
            const QByteArray key = indexKey(*after);
            Statement s = m_conn.statement(
                "INSERT OR REPLACE INTO doc_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)");
            s.bind(1, number).bind(2, fieldNum).bindBlobInPlace(3, key).bindTextInPlace(4, id).run();
        }
    };
    static const ValueMap kNone;
    const ValueMap& before = old ? *old : kNone;
    const ValueMap& after = data ? *data : kNone;
    if (c.every) {
        // Both maps are in name order, so one pass pairs their fields.
        auto i = before.cbegin();
        auto j = after.cbegin();
        while (i != before.cend() || j != after.cend()) {
            if (j == after.cend() || (i != before.cend() && i.key() < j.key())) {
                change(i.key(), &i.value(), nullptr);
                ++i;
            } else if (i == before.cend() || j.key() < i.key()) {
                change(j.key(), nullptr, &j.value());
                ++j;
            } else {
                change(i.key(), &i.value(), &j.value());
                ++i;
                ++j;
            }
        }
    } else {
        for (const QString& field : c.fields) {
            const auto i = before.constFind(field);
            const auto j = after.constFind(field);
            change(field, i == before.cend() ? nullptr : &i.value(), j == after.cend() ? nullptr : &j.value());
        }
    }
    if (data) {
        // Rewritten where it stands, or added.
        Statement s = m_conn.statement(old || stored.damaged
                                           ? "UPDATE docs SET data = ?3 WHERE collection = ?1 AND id = ?2"
                                           : "INSERT OR REPLACE INTO docs(collection, id, data) VALUES (?1, ?2, ?3)");
        s.bind(1, number).bindTextInPlace(2, id).bindBlobInPlace(3, bytes).run();
    } else {
        Statement s = m_conn.statement("DELETE FROM docs WHERE collection = ?1 AND id = ?2");
        s.bind(1, number).bindTextInPlace(2, id).run();
    }
}

// --- Indexes -------------------------------------------------------------------
//
// Every top-level field of a document has an index row, except in collections
// that learn their indexes (Firestore::learnIndexes): there a field gets its
// index from the first query that needs it (its range, first equality or
// ordering field), made from the documents there are, and every write from
// then on keeps it, in every process. The rules live in the table index_rules
// (a row with an empty field marks a collection id that learns); the count of
// its rows in meta tells a process that another one changed them.

bool IndexRules::learns(const QString& collectionPath) const
{
    return learned.contains(lastSegment(collectionPath));
}

bool IndexRules::indexes(const QString& collectionPath, const QString& field) const
{
    const auto it = learned.constFind(lastSegment(collectionPath));
    return it == learned.cend() || it->contains(field);
}

bool Engine::hasRulesTable()
{
    Statement s = m_conn.statement("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_rules'");
    return s.step() && s.int64(0) > 0;
}

void Engine::createRulesTable()
{
    // A store made by an earlier version has none yet.
    if (!hasRulesTable())
        m_conn.exec("CREATE TABLE index_rules(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
                    " PRIMARY KEY(collection_id, field)) WITHOUT ROWID",
                    QStringLiteral("The store's indexes could not be changed"));
}

qint64 Engine::storedRulesVersion()
{
    Statement s = m_conn.statement("SELECT value FROM meta WHERE key = 'indexRules'");
    return s.step() ? s.int64(0) : 0;
}

void Engine::bumpRulesVersion()
{
    Statement s = m_conn.statement("INSERT OR REPLACE INTO meta(key, value) VALUES ('indexRules', ?1)");
    s.bind(1, m_rules.version + 1).run();
}

void Engine::loadIndexRules()
{
    IndexRules rules;
    rules.version = storedRulesVersion();
    if (hasRulesTable()) {
        Statement s = m_conn.statement("SELECT collection_id, field FROM index_rules");
        while (s.step()) {
            QSet<QString>& fields = rules.learned[s.text(0)];
            const QString field = s.text(1);
            if (!field.isEmpty())
                fields.insert(field);
        }
    }
    m_rules = std::move(rules);
    m_shared.assign(m_rules);
}

QStringList Engine::collectionsWithId(const QString& collectionId)
{
    QStringList collections;
    Statement s = m_conn.statement("SELECT path FROM collections");
    while (s.step()) {
        QString collection = s.text(0);
        if (lastSegment(collection) == collectionId)
            collections.append(std::move(collection));
    }
    return collections;
}

void Engine::learnIndexes(const QString& collectionId)
{
    checkFile();
    if (m_rules.learned.contains(collectionId))
        return;
    beginWrite();
    try {
        checkFile();
        loadIndexRules(); // another process may have done it
        if (!m_rules.learned.contains(collectionId)) {
            createRulesTable();
            Statement s = m_conn.statement("INSERT OR IGNORE INTO index_rules(collection_id, field) VALUES (?1, '')");
            s.bind(1, collectionId).run();
            // The rows of every field go; those its queries need come back.
            for (const QString& collection : collectionsWithId(collectionId)) {
                Statement drop = m_conn.statement(
                    "DELETE FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
                drop.bind(1, collection).run();
            }
            bumpRulesVersion();
            loadIndexRules();
        }
        finishWrite();
    } catch (...) {
        rollback();
        m_rules.version = -1; // read again on next use
        throw;
    }
}

bool Engine::ensureIndexed(const CompiledQuery& q, QStringList& unreadable)
{
    const QString field = indexFieldOf(q);
    if (field.isEmpty() || m_rules.indexes(q.collection, field))
        return true;
    const QString collectionId = lastSegment(q.collection);
    QStringList damaged;
    try {
        beginWrite();
        try {
            checkFile();
            loadIndexRules(); // another process may have made it
            if (!m_rules.indexes(q.collection, field)) {
                buildIndex(collectionId, field, damaged);
                bumpRulesVersion();
                loadIndexRules();
            }
            finishWrite();
        } catch (...) {
            rollback();
            m_rules.version = -1; // read again on next use
            throw;
        }
    } catch (const DatabaseException& e) {
        qWarning().noquote() << "Store: the field" << field
                             << "has no index, its queries read the collection:" << e.message();
        return false;
    }
    // Their fields are unknown, so they have no place in the index: the query
    // that made it says it came across them, as a scan would.
    for (const QString& path : std::as_const(damaged)) {
        if (splitDocumentPath(path).first == q.collection)
            unreadable.append(path);
    }
    return true;
}

void Engine::buildIndex(const QString& collectionId, const QString& field, QStringList& damaged)
{
    {
        Statement s = m_conn.statement("INSERT OR IGNORE INTO index_rules(collection_id, field) VALUES (?1, ?2)");
        s.bind(1, collectionId).bind(2, field).run();
    }
    const qint64 fieldNum = fieldNumber(field);
    for (const QString& collection : collectionsWithId(collectionId)) {
        const qint64 number = collectionNumber(collection);
        Statement read = m_conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
        read.bind(1, collection);
        while (read.step()) {
            ValueMap data;
            try {
                data = decodeDocument(read.view(1));
            } catch (const DatabaseException&) {
                // Indexed when it is written again.
                damaged.append(collection + QLatin1Char('/') + read.text(0));
                continue;
            }
            const auto it = data.constFind(field);
            if (it == data.cend())
                continue;
            Statement s = m_conn.statement(
                "INSERT OR REPLACE INTO doc_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)");
            s.bind(1, number).bind(2, fieldNum).bind(3, indexKey(*it)).bind(4, read.text(0)).run();
        }
    }
}

// --- Transactions --------------------------------------------------------------

namespace {

class TransactionImpl final : public Transaction {
public:
    TransactionImpl(Engine& engine, const StoreCore* owner) : m_engine(engine), m_owner(owner) { }

    DocumentSnapshot get(const DocumentReference& ref) override
    {
        checkRef(ref);
        if (!m_writes.empty())
            invalidArgument(QStringLiteral("Every read of a transaction must come before its writes."));
        const auto [collection, id] = splitDocumentPath(ref.path());
        return DocumentSnapshot(ref.path(), m_engine.readDocument(collection, id));
    }
    void set(const DocumentReference& ref, const ValueMap& data) override { queue(Write::Kind::Set, ref, data); }
    void update(const DocumentReference& ref, const ValueMap& data) override { queue(Write::Kind::Update, ref, data); }
    void remove(const DocumentReference& ref) override { queue(Write::Kind::Delete, ref, {}); }

    std::vector<Write> m_writes;

private:
    void checkRef(const DocumentReference& ref) const
    {
        if (StoreBackend::coreOf(ref).get() != m_owner)
            invalidArgument(QStringLiteral("The document \"%1\" belongs to another store.").arg(ref.path()));
    }
    void queue(Write::Kind kind, const DocumentReference& ref, const ValueMap& data)
    {
        checkRef(ref);
        Write write{kind, ref.path(), data};
        Engine::checkWrite(write);
        m_writes.push_back(std::move(write));
    }

    Engine& m_engine;
    const StoreCore* m_owner;
};

} // namespace

void Engine::runTransaction(const std::function<void(Transaction&)>& fn, const StoreCore* owner)
{
    beginWrite();
    try {
        checkFile();
        TransactionImpl tx(*this, owner);
        fn(tx);
        if (!tx.m_writes.empty())
            applyWrites(tx.m_writes, prepareWrites(tx.m_writes, Checks::Made)); // checked as they were queued
        finishWrite();
    } catch (...) {
        rollback();
        throw;
    }
    drainChanges();
}

// --- Change feed ---------------------------------------------------------------

void Engine::drainChanges()
{
    if (!hasListeners())
        return;
    bool gap = false;
    std::vector<ChangedDocument> changes;
    std::exception_ptr failure;
    try {
        ReadTransaction tx(m_conn);
        std::vector<QString> paths;
        QSet<QString> seen;
        {
            Statement s = m_conn.statement("SELECT seq, count, paths FROM commit_log WHERE seq > ?1 ORDER BY seq");
            s.bind(1, m_lastSeq);
            bool first = true;
            while (s.step()) {
                const qint64 seq = s.int64(0);
                if (first && seq != m_lastSeq + 1)
                    gap = true; // rows this connection never saw were pruned
                first = false;
                m_lastSeq = seq + std::max<qint64>(s.int64(1), 1) - 1;
                const std::optional<QStringList> changed = decodeChangedPaths(s.view(2));
                if (!changed) {
                    gap = true; // a row that says nothing readable: what it changed is unknown
                    continue;
                }
                for (const QString& path : *changed) {
                    if (!seen.contains(path)) {
                        seen.insert(path);
                        paths.push_back(path);
                    }
                }
            }
            if (first) {
                // Numbers behind this connection's last one would mean the
                // log was emptied and numbered anew: nothing says what changed.
                const qint64 newest = maxChangeSeq();
                if (newest < m_lastSeq) {
                    gap = true;
                    m_lastSeq = newest;
                }
            }
        }
        if (gap) {
            resyncAll();
        } else {
            for (const QString& path : paths) {
                const auto [collection, id] = splitDocumentPath(path);
                bool wanted = false;
                for (const auto& [lid, l] : m_documentListeners)
                    wanted = wanted || l.path == path;
                for (const auto& [lid, l] : m_queryListeners)
                    wanted = wanted || l.query.collection == collection;
                if (!wanted)
                    continue;
                Stored stored = loadDocument(collection, id);
                for (auto& [lid, l] : m_documentListeners) {
                    if (l.path == path)
                        updateDocumentListener(l, stored);
                }
                changes.push_back(ChangedDocument{collection, id, path, std::move(stored.data), stored.damaged});
            }
        }
        tx.finish();
    } catch (...) {
        // What was read before the failure still reaches the listeners:
        // the change rows it came from are behind m_lastSeq now.
        failure = std::current_exception();
    }
    // The query results are brought up to date outside the transaction, each
    // sent as soon as it is (see querySendingOrder).
    emitDocumentListeners(m_documentListeners);
    applyAndEmitQueryListeners(m_queryListeners, changes);
    if (failure)
        std::rethrow_exception(failure);
}

void Engine::updateDocumentListener(DocumentListener& l, const Stored& stored)
{
    if (stored.damaged) {
        if (!l.failure)
            l.failure = std::make_exception_ptr(damagedDocument(l.path));
        return;
    }
    DocumentSnapshot next(l.path, stored.data);
    if (!(next == l.current)) {
        l.current = std::move(next);
        l.dirty = true;
    }
}

void Engine::resyncAll()
{
    for (auto& [lid, l] : m_documentListeners)
        updateDocumentListener(l, loadDocument(l.collection, l.id));
    for (auto& [lid, l] : m_queryListeners) {
        const QuerySnapshot before = l.snapshot();
        QStringList unreadable;
        std::vector<ResultEntry> entries = execute(l.query, unreadable);
        l.reset(std::move(entries), std::move(unreadable));
        if (!(before == l.snapshot()))
            l.dirty = true;
    }
}

// --- The core: worker thread and process-wide sharing ----------------------------

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::weak_ptr<StoreCore>>& registry()
{
    static std::map<QString, std::weak_ptr<StoreCore>> stores;
    return stores;
}

} // namespace

const qint64 StoreCore::kSchemaVersion = db_detail::kSchemaVersion;

std::shared_ptr<StoreCore> StoreCore::open(const QString& filePath)
{
    if (filePath.isEmpty())
        invalidArgument(QStringLiteral("A store file path is required."));
    const QString path = canonicalStorePath(filePath);
    std::lock_guard lock(registryMutex());
    auto& stores = registry();
    for (auto it = stores.begin(); it != stores.end();) {
        if (it->second.expired())
            it = stores.erase(it);
        else
            ++it;
    }
    if (auto it = stores.find(path); it != stores.end()) {
        // Shared only while the path still names the file that core opened: a
        // store re-created at the same path is a new store.
        if (auto core = it->second.lock(); core && fileIdentity(path) == std::optional(core->m_identity))
            return core;
    }
    auto core = std::make_shared<StoreCore>(path);
    stores[path] = core;
    return core;
}

// The connection that answers reads on the calling threads.
class ReadConnection {
public:
    // Opens the file the store opened, or throws.
    ReadConnection(const QString& path, const FileIdentity& identity)
        : nativePath(QFile::encodeName(path)), identity(identity)
    {
        conn.open(path, SQLITE_OPEN_READWRITE);
        if (fileIdentity(path) != std::optional(identity))
            throw DatabaseException(QStringLiteral("unavailable"), QStringLiteral("The store file changed."));
        conn.exec("PRAGMA query_only = 1", QStringLiteral("The store could not be configured"));
        configurePages(conn);
    }
    // Whether the path still names the file opened. It is looked at again
    // once kRecheck has passed since it was last found the same: a look
    // costs a system call, as much as a short read's own work, and a read
    // that finds the file of a moment ago gives what a read of that moment
    // gave. Writes look every time, and once one has found the file gone,
    // no read is answered here (see StoreCore::m_fileLost).
    [[nodiscard]] bool fileIsTheSame()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_sameUntil)
            return true;
        struct stat info { };
        const bool same =
            ::stat(nativePath.constData(), &info) == 0 &&
            FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)} == identity;
        if (same)
            m_sameUntil = now + kRecheck;
        return same;
    }
    static constexpr auto kRecheck = std::chrono::milliseconds(50);

    // The number of a collection's path, 0 when it has none yet. Found ones
    // are kept: a number never changes (see kTables).
    qint64 collectionNumber(QByteArrayView path)
    {
        if (const auto it = numbers.find(path); it != numbers.end())
            return it->second;
        Statement s = conn.statement("SELECT num FROM collections WHERE path = ?1");
        s.bindUtf8(1, path.data(), path.size());
        if (!s.step())
            return 0;
        const qint64 number = s.int64(0);
        if (numbers.size() >= 4096)
            numbers.clear();
        numbers.emplace(path.toByteArray(), number);
        return number;
    }

    QByteArray nativePath;
    FileIdentity identity;
    Connection conn;

private:
    std::chrono::steady_clock::time_point m_sameUntil{};
    struct ByteHash {
        using is_transparent = void;
        size_t operator()(QByteArrayView bytes) const noexcept { return idHash(bytes); }
    };
    struct ByteEqual {
        using is_transparent = void;
        bool operator()(QByteArrayView a, QByteArrayView b) const noexcept { return a == b; }
    };
    std::unordered_map<QByteArray, qint64, ByteHash, ByteEqual> numbers;
};

StoreCore::StoreCore(QString canonicalPath) : m_path(std::move(canonicalPath))
{
    m_thread = std::thread([this] { workerLoop(); });
    QFuture<void> opened = submit<void>([this] {
        m_engine = std::make_unique<Engine>(m_path, m_rules, m_fileLost);
        m_identity = m_engine->identity();
        m_schemaFound = m_engine->schemaFound();
        try {
            m_reader = std::make_unique<ReadConnection>(m_path, m_identity);
        } catch (const DatabaseException& e) {
            // Reads then all go through the worker.
            qWarning().noquote() << "Store: reads go through the store's thread:" << e.message();
        }
    });
    try {
        opened.waitForFinished();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        throw;
    }
}

StoreCore::~StoreCore()
{
    {
        // Closed while the worker's connection is open, so that it never is
        // the file's last connection (which would clean up the log).
        std::lock_guard lock(m_readerMutex);
        m_reader.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

const std::shared_ptr<StoreBackend>& StoreBackend::coreOf(const DocumentReference& ref)
{
    return ref.m_core;
}

void StoreCore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void StoreCore::workerLoop()
{
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            const bool polling = m_engine && m_engine->hasListeners();
            // With work for idle moments (see hasIdleWork), it does not wait:
            // a slice of it is done below unless a job came.
            const bool idleWork = m_engine && m_engine->hasIdleWork();
            if (!idleWork && polling)
                m_wake.wait_until(lock, nextPoll, [this] { return m_stopping || !m_jobs.empty(); });
            else if (!idleWork)
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (m_stopping) {
                break;
            }
        }
        if (job)
            job(); // jobs catch their own exceptions
        else if (m_engine && m_engine->hasIdleWork())
            m_engine->doIdleWork();
        if (m_engine && std::chrono::steady_clock::now() >= nextPoll) {
            m_engine->poll();
            nextPoll = std::chrono::steady_clock::now() + kPollInterval;
        }
    }
    m_engine.reset(); // the connection closes on the thread that used it
}

bool StoreCore::readerAnswers(const std::unique_lock<std::mutex>& lock)
{
    return lock.owns_lock() && m_reader && !m_fileLost.load() && m_reader->fileIsTheSame();
}

std::optional<DocumentSnapshot> StoreCore::getDocumentHere(const QString& path)
{
    if (m_pendingWrites.load() != 0)
        return std::nullopt;
    std::unique_lock lock(m_readerMutex, std::try_to_lock);
    if (!readerAnswers(lock))
        return std::nullopt;
    // The collection and id bound straight from the path's bytes.
    const QByteArray utf8 = path.toUtf8();
    const qsizetype slash = utf8.lastIndexOf('/');
    std::optional<ValueMap> data;
    std::shared_ptr<const StoredDocument> stored;
    bool damaged = false;
    try {
        // No number: no document was ever written in the collection.
        const qint64 collection = m_reader->collectionNumber(QByteArrayView(utf8.constData(), slash));
        Statement s = m_reader->conn.statement("SELECT data FROM docs WHERE collection = ?1 AND id = ?2");
        s.bind(1, collection).bindTextInPlace(2, QByteArrayView(utf8).sliced(slash + 1));
        if (collection != 0 && s.step()) {
            // Checked now, decoded when first read (a reader that makes a
            // record walks the bytes and never builds the map).
            const QByteArrayView bytes = s.view(0);
            if (isPlainDocument(bytes)) {
                stored = std::make_shared<const StoredDocument>(bytes.toByteArray());
            } else {
                try {
                    data = decodeDocument(bytes);
                } catch (const DatabaseException&) { // decoding fails only with "data-loss"
                    damaged = true;
                }
            }
        }
    } catch (const DatabaseException&) {
        return std::nullopt; // the worker reads it again and reports what it finds
    }
    if (damaged)
        throw Engine::damagedDocument(path);
    if (stored)
        return DocumentSnapshot(path, std::move(stored));
    return DocumentSnapshot(path, std::move(data));
}

std::optional<QuerySnapshot> StoreCore::runQueryHere(const QuerySpec& spec)
{
    if (m_pendingWrites.load() != 0)
        return std::nullopt;
    const CompiledQuery q = compileQuery(spec);
    const QString field = indexFieldOf(q);
    qint64 rulesVersion = 0;
    if (!field.isEmpty() && !m_rules.indexes(q.collection, field, rulesVersion))
        return std::nullopt; // the worker makes the index first
    std::unique_lock lock(m_readerMutex, std::try_to_lock);
    if (!readerAnswers(lock))
        return std::nullopt;
    try {
        ReadTransaction tx(m_reader->conn);
        if (!field.isEmpty()) {
            // The index is the one the rules promise only while they are the file's.
            Statement s = m_reader->conn.statement("SELECT value FROM meta WHERE key = 'indexRules'");
            if ((s.step() ? s.int64(0) : 0) != rulesVersion)
                return std::nullopt;
        }
        if (std::optional<QuerySnapshot> result = executeInOrder(m_reader->conn, q, true)) {
            tx.finish();
            return result;
        }
        QStringList unreadable;
        std::vector<ResultEntry> entries = executeQuery(m_reader->conn, q, true, unreadable);
        tx.finish();
        return snapshotOf(std::move(entries), std::move(unreadable));
    } catch (const DatabaseException&) {
        return std::nullopt;
    }
}

QFuture<void> StoreCore::learnIndexes(const QString& collectionId)
{
    return submit<void>([this, collectionId] { m_engine->learnIndexes(collectionId); });
}

QFuture<DocumentSnapshot> StoreCore::getDocument(const QString& path)
{
    return submit<DocumentSnapshot>([this, path] { return m_engine->getDocument(path); });
}

QFuture<QuerySnapshot> StoreCore::runQuery(const QuerySpec& spec)
{
    return submit<QuerySnapshot>([this, spec] { return m_engine->runQuery(spec); });
}

QFuture<void> StoreCore::commit(std::vector<WriteBatch::Write> writes)
{
    ++m_pendingWrites;
    return submit<void>([this, writes = std::move(writes)]() mutable {
        const PendingWrite done(m_pendingWrites);
        m_engine->commit(std::move(writes));
    });
}

QFuture<void> StoreCore::runTransaction(const std::function<void(Transaction&)>* fn)
{
    ++m_pendingWrites;
    return submit<void>([this, fn] {
        const PendingWrite done(m_pendingWrites);
        m_engine->runTransaction(*fn, this);
    });
}

quint64 StoreCore::listenDocument(const QString& path, DocumentSink sink)
{
    const quint64 id = m_nextListenerId++;
    post([this, id, path, sink = std::move(sink)] { m_engine->listenDocument(id, path, sink); });
    return id;
}

quint64 StoreCore::listenQuery(const QuerySpec& spec, QuerySink sink)
{
    const quint64 id = m_nextListenerId++;
    post([this, id, spec, sink = std::move(sink)] { m_engine->listenQuery(id, spec, sink); });
    return id;
}

void StoreCore::unlisten(quint64 id)
{
    post([this, id] { m_engine->unlisten(id); });
}

// --- Collections beneath a document ---------------------------------------------

QStringList Engine::collectionPathsUnder(const QString& documentPath)
{
    checkFile();
    // Text compares as its UTF-8 bytes: the paths that begin with "doc/" lie
    // between "doc/" and "doc0", the character after "/". A collection keeps
    // its number once its documents are gone: only those with one count.
    QStringList paths;
    Statement s = m_conn.statement("SELECT c.path FROM collections c WHERE c.path >= ?1 AND c.path < ?2"
                                   " AND EXISTS (SELECT 1 FROM docs d WHERE d.collection = c.num) ORDER BY c.path");
    s.bind(1, documentPath + QLatin1Char('/')).bind(2, documentPath + QLatin1Char('0'));
    while (s.step())
        paths.append(s.text(0));
    return paths;
}

QFuture<QStringList> StoreCore::collectionPathsUnder(const QString& documentPath)
{
    return submit<QStringList>([this, documentPath] { return m_engine->collectionPathsUnder(documentPath); });
}

} // namespace platform::db_detail
