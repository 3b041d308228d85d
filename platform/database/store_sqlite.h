#pragma once

// The embedded store's use of SQLite: its errors in the store's terms, one
// use of a prepared statement, a connection with its statements prepared
// once, a read transaction, and a document as stored. Internal to the
// embedded store.

#include "platform/database/firestore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <optional>
#include <unordered_map>

namespace platform::db_detail {

// SQLite's own wait for a lock.
constexpr int kBusyTimeoutMs = 5000;

// A failure of SQLite as the store reports it: a full disk, damage, a busy
// file and the rest told apart.
DatabaseException sqliteError(int rc, sqlite3* db, const QString& what);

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

// How a connection keeps the file's pages (see store_sqlite.cpp).
void configurePages(Connection& conn);

// The document at a path, or a damaged one told apart; within a transaction.
Stored loadStored(Connection& conn, const QString& collection, const QString& id);

} // namespace platform::db_detail
