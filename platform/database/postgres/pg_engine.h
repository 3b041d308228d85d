#pragma once

// The worker's side of the server store: the one connection to the server,
// with everything done on the store's thread. Its schema is made in
// pg_schema.cpp; its queries, writes, transactions and change notifications
// are in pg_engine.cpp. Internal to the server store.

#include "platform/database/compiled_query.h"
#include "platform/database/listener_views.h"
#include "platform/database/postgres/pg_connection.h"
#include "platform/database/postgres/postgres_core.h"
#include "platform/database/store_errors.h"
#include "platform/database/write_checks.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace platform::db_detail::pg {

// The version of the tables this version makes (see postgres_core.h).
constexpr qint64 kSchemaVersion = 1;
constexpr qsizetype kMaxBatchWrites = 500;
// A transaction that keeps meeting conflicting commits gives up after this many runs.
constexpr int kMaxTransactionAttempts = 25;
// The channel the tables' trigger notifies.
constexpr char kChannel[] = "olvex_documents";

using Write = WriteBatch::Write;

// The query's compiled form, its collection's path checked first.
CompiledQuery compileServerQuery(const QuerySpec& spec);

// --- The worker's side -------------------------------------------------------------

class PgEngine {
public:
    PgEngine(QString url, QString description) : m_url(std::move(url)), m_description(std::move(description))
    {
        connect();
    }

    [[nodiscard]] int socket() const { return m_conn.isOpen() ? PQsocket(m_conn.raw()) : -1; }
    [[nodiscard]] bool hasListeners() const { return !m_listeners.isEmpty(); }

    DocumentSnapshot getDocument(const QString& path)
    {
        const auto [collection, id] = splitDocumentPath(path);
        return guarded([&] { return DocumentSnapshot(path, readDocument(collection, id)); });
    }

    QuerySnapshot runQuery(const QuerySpec& spec)
    {
        const CompiledQuery q = compileServerQuery(spec);
        return guarded([&] {
            QStringList unreadable;
            std::vector<ResultEntry> entries = execute(q, unreadable);
            QList<DocumentSnapshot> docs;
            docs.reserve(static_cast<qsizetype>(entries.size()));
            for (auto& entry : entries)
                docs.append(std::move(entry.snapshot));
            return QuerySnapshot(std::move(docs), std::move(unreadable));
        });
    }

    void commit(const std::vector<Write>& writes)
    {
        if (static_cast<qsizetype>(writes.size()) > kMaxBatchWrites)
            invalidArgument(
                QStringLiteral("A batch holds at most %1 writes, not %2.").arg(kMaxBatchWrites).arg(writes.size()));
        if (writes.empty())
            return;
        for (const Write& write : writes)
            checkWrite(write);
        // Read committed: once the commit clock's lock is held, every statement
        // sees the latest commits, so merges never work on a stale document.
        inTransaction("BEGIN ISOLATION LEVEL READ COMMITTED", QStringLiteral("The write could not start"),
                      [&] { applyWrites(writes); });
        takeNotifications();
    }

    void runTransaction(const std::function<void(Transaction&)>& fn, const StoreBackend* owner);

    void listenDocument(quint64 id, const QString& path, PostgresCore::DocumentSink sink)
    {
        try {
            const auto [collection, docId] = splitDocumentPath(path);
            DocumentListener listener{path, collection, docId, sink, {}, false, nullptr};
            listener.current = guarded([&] { return DocumentSnapshot(path, readDocument(collection, docId)); });
            sink->add(listener.current);
            m_listeners.documents.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void listenQuery(quint64 id, const QuerySpec& spec, PostgresCore::QuerySink sink)
    {
        try {
            QueryListener listener{compileServerQuery(spec), sink, {}, {}, {}, {}, false};
            guarded([&] {
                QStringList unreadable;
                std::vector<ResultEntry> entries = execute(listener.query, unreadable);
                listener.reset(std::move(entries), std::move(unreadable));
                return 0;
            });
            sink->add(listener.snapshot());
            m_listeners.queries.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void unlisten(quint64 id)
    {
        m_listeners.documents.erase(id);
        m_listeners.queries.erase(id);
    }

    // The server's socket has something to read: notifications, or the end of the connection.
    void onReadable()
    {
        if (!m_conn.isOpen())
            return;
        if (PQconsumeInput(m_conn.raw()) == 0 || PQstatus(m_conn.raw()) != CONNECTION_OK) {
            connectionLost(QString::fromUtf8(PQerrorMessage(m_conn.raw())).trimmed());
            return;
        }
        takeNotifications();
    }

    struct Stored {
        std::optional<ValueMap> data;
        bool damaged = false;
    };
    Stored loadDocument(const QString& collection, const QString& id)
    {
        Result r = m_conn.run("SELECT data FROM olvex_documents WHERE collection = $1 AND id = $2",
                              {utf8(collection), utf8(id)}, QStringLiteral("A document could not be read"));
        if (r.rows() == 0)
            return {};
        try {
            return {decodeDocument(r.bytes(0, 0)), false};
        } catch (const DatabaseException&) {
            return {std::nullopt, true};
        }
    }
    std::optional<ValueMap> readDocument(const QString& collection, const QString& id)
    {
        Stored stored = loadDocument(collection, id);
        if (stored.damaged)
            throw damagedDocument(collection + QLatin1Char('/') + id);
        return std::move(stored.data);
    }

    // Connected, or connects. Throws "unavailable" when the server cannot be reached.
    void ensureConnected()
    {
        if (!m_conn.isOpen())
            connect();
    }

    void applyWrites(const std::vector<Write>& writes);
    void finishCommit()
    {
        Result r = m_conn.exec("COMMIT", QStringLiteral("The write could not be committed"));
        // A transaction the server has already failed answers COMMIT with a
        // rollback, not an error: that must never be taken for a commit.
        if (qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
            throw ServerError(QStringLiteral("aborted"), QStringLiteral("The write was rolled back by the server."),
                              "40001");
    }
    void rollback()
    {
        if (m_conn.isOpen())
            PQclear(PQexec(m_conn.raw(), "ROLLBACK"));
    }

    // Runs work on the connection, connecting first when needed; a failure
    // that lost the connection ends the streams too.
    template <class F>
    auto guarded(F&& work) -> decltype(work())
    {
        ensureConnected();
        try {
            return work();
        } catch (const ServerError&) {
            if (!m_conn.isOpen())
                connectionLost(QString());
            throw;
        }
    }

    static void backOff(int attempt)
    {
        const int ceiling = std::min(50, 1 << std::min(attempt, 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + QRandomGenerator::global()->bounded(ceiling)));
    }

    // Runs `work` in one transaction begun by the statement `begin`, and
    // commits it; runs it again, after a short random wait, while the server
    // fails it for a conflict with another client's commit (at most
    // kMaxTransactionAttempts runs).
    template <class F>
    void inTransaction(const char* begin, const QString& what, F&& work)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                guarded([&] {
                    m_conn.exec(begin, what);
                    try {
                        work();
                        finishCommit();
                    } catch (...) {
                        rollback();
                        throw;
                    }
                    return 0;
                });
                return;
            } catch (const ServerError& e) {
                if (!e.isConflict() || attempt >= kMaxTransactionAttempts)
                    throw;
                backOff(attempt);
            }
        }
    }

private:
    void connect()
    {
        m_conn.connect(m_url, m_description);
        try {
            prepareSchema();
            m_conn.exec("LISTEN olvex_documents", QStringLiteral("The store could not listen for changes"));
        } catch (...) {
            m_conn.close();
            throw;
        }
    }

    void prepareSchema();
    std::vector<ResultEntry> execute(const CompiledQuery& q, QStringList& unreadable);
    void takeNotifications();
    void resyncAll();
    void connectionLost(const QString& detail)
    {
        m_conn.close();
        const auto error = std::make_exception_ptr(DatabaseException(
            QStringLiteral("unavailable"),
            QStringLiteral("The connection to the clinic database server %1 was lost%2")
                .arg(m_description, detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail)));
        m_listeners.fail(error);
    }

    QString m_url;
    QString m_description;
    Connection m_conn;
    ListenerViews m_listeners;

    friend class PgTransaction;

public:
    QStringList collectionPathsUnder(const QString& documentPath);
    // The schema version the last connection found: 0 when it made the tables.
    [[nodiscard]] qint64 schemaVersionFound() const { return m_schemaVersionFound; }

private:
    qint64 m_schemaVersionFound = 0;
};

} // namespace platform::db_detail::pg
