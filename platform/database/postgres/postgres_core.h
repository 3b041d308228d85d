#pragma once

// The document store on a PostgreSQL server, shared by every computer of a
// clinic: the same documents, queries, transactions, batches and live
// streams as the embedded store file, kept in a few tables of one database.
//
// One worker thread owns the connection (libpq) and runs every statement;
// it also listens for the change notifications the tables raise, so a write
// of any client, or of a program that writes the tables itself, reaches
// every listener. A lost connection fails the operations in flight with
// "unavailable" and ends the streams with an error; the next operation
// connects again.
//
// The tables (schema version 1), for programs that read or write them:
//   olvex_meta(key text, value text)         "format", "schemaVersion"
//   olvex_documents(collection, id, data)    bytea UTF-8 path parts; data is
//                                            the document's CBOR encoding
//   olvex_field_index(collection, field, key, id)
//                                            one row per top-level field: key
//                                            is the order-preserving encoding
//                                            of its value
//   olvex_commit_clock                       sequence: the last commit time,
//                                            in microseconds since the epoch
// A trigger on olvex_documents notifies channel "olvex_documents" with
// "<hex collection>/<hex id>" for every row written or removed ("*" when
// every listener should read again). A program that writes olvex_documents
// itself writes the matching olvex_field_index rows in the same transaction
// (the encodings are those of document_codec.h), and calls
// olvex_next_commit_time() for the time of a server timestamp; the trigger
// tells every listener either way.
//
// Internal to platform/database.

#include "platform/async/stream.h"
#include "platform/database/firestore.h"
#include "platform/database/engine_backend.h"
#include "platform/database/postgres/socket_wait.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::db_detail {

namespace pg {
class PgEngine;
} // namespace pg

extern template class EngineBackend<pg::PgEngine>;

class PostgresCore final : public EngineBackend<pg::PgEngine> {
public:
    // Connects to the server named by a libpq connection URL or key=value
    // string ("postgresql://clinic@db.example/olvex"). A password belongs in
    // ~/.pgpass or the file PGPASSFILE names: an address holding one is
    // refused with "invalid-argument", as is one libpq cannot read. Creates or
    // upgrades the tables when they are missing or older. Throws
    // DatabaseException: "unavailable" when the server cannot be reached,
    // "permission-denied" when it refuses the role, "failed-precondition"
    // when the tables were made by a newer version of Olvex, "data-loss"
    // when the database holds other tables of the same names.
    static std::shared_ptr<PostgresCore> open(const QString& url);

    // Creates or upgrades the tables of the database, then disconnects.
    // Same errors as open().
    static void migrate(const QString& url);

    explicit PostgresCore(QString url);
    ~PostgresCore() override;
    PostgresCore(const PostgresCore&) = delete;
    PostgresCore& operator=(const PostgresCore&) = delete;

    // The role, server and database, for messages (never the password).
    [[nodiscard]] QString location() const override { return m_description; }

    // Commits the writes together (at most 500); the future fails with the first error.
    QFuture<void> commit(std::vector<WriteBatch::Write> writes) override;
    // Runs *fn in one serializable transaction, again when another client's
    // commit conflicts with it. The function must outlive the future.
    QFuture<void> runTransaction(const std::function<void(Transaction&)>* fn) override;
    // Every top-level field has an index row on the server: nothing to learn,
    // and the results are the same.
    QFuture<void> learnIndexes(const QString& collectionId) override;

private:
    void post(std::function<void()> job) override;
    void workerLoop();

    QString m_url;
    QString m_description;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    pg::SocketWait m_wake; // wakes the worker while it waits on the server's socket
    std::thread m_thread;

public:
    // The schema version a migration found (0: the database had no tables)
    // and the one it left.
    struct Migration {
        qint64 before = 0;
        qint64 after = 0;
    };
    // Creates or upgrades the tables, as migrate() does, and says what it found.
    static Migration migrateAndReport(const QString& url);
    // The role, server and database an address names, for messages (never
    // the password); nothing is connected.
    static QString describeAddress(const QString& url);
};

} // namespace platform::db_detail
