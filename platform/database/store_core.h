#pragma once

// The shared core of one open store file: a worker thread that owns the
// SQLite connection and runs every piece of SQLite work, the listeners of
// document and query streams, and the cross-process change feed. Opening
// brings a file of an earlier schema up to date; the file's tables (schema
// version 2: numbered collections and field names, documents and index rows
// keyed by those numbers, a change log) are described in store_file.cpp.
//
// Internal to platform/database.

#include "platform/async/stream.h"
#include "platform/database/firestore.h"
#include "platform/database/engine_backend.h"
#include "platform/database/private_files.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::db_detail {

class Engine;
class ReadConnection;

// Which top-level fields of a collection have an index. By default every one
// does. Collections whose id (the last segment of their path) has been given
// to Firestore::learnIndexes index only the fields their queries have needed,
// each from the first query that needed it. Kept in the file, so that every
// process on it agrees; `version` counts its rows, which are only ever added.
struct IndexRules {
    qint64 version = 0;
    QHash<QString, QSet<QString>> learned; // collection id -> its indexed fields

    [[nodiscard]] bool learns(const QString& collectionPath) const;
    [[nodiscard]] bool indexes(const QString& collectionPath, const QString& field) const;
};

// The rules shared between the worker, which keeps them, and the reads on
// other threads, which look at them.
class SharedIndexRules {
public:
    [[nodiscard]] IndexRules get() const
    {
        std::lock_guard lock(m_mutex);
        return m_rules;
    }
    [[nodiscard]] bool indexes(const QString& collectionPath, const QString& field, qint64& version) const
    {
        std::lock_guard lock(m_mutex);
        version = m_rules.version;
        return m_rules.indexes(collectionPath, field);
    }
    void assign(IndexRules rules)
    {
        std::lock_guard lock(m_mutex);
        m_rules = std::move(rules);
    }

private:
    mutable std::mutex m_mutex;
    IndexRules m_rules;
};

// Which file a path named when it was opened (device and inode, or volume
// and file index), so that a file removed or replaced behind the store's back
// is told apart from it.
using FileIdentity = files::FileIdentity;
// The identity of the file at a path now, or none when there is none.
using files::fileIdentity;

extern template class EngineBackend<Engine>;

class StoreCore final : public EngineBackend<Engine> {
public:
    // Opens the file, sharing the core of a file this process has open already.
    static std::shared_ptr<StoreCore> open(const QString& filePath);

    explicit StoreCore(QString canonicalPath);
    ~StoreCore() override;
    StoreCore(const StoreCore&) = delete;
    StoreCore& operator=(const StoreCore&) = delete;

    [[nodiscard]] QString filePath() const { return m_path; }
    // The schema version of the files this version writes, and the one the
    // file had when this core opened it (0 when opening made it).
    static const qint64 kSchemaVersion;
    [[nodiscard]] qint64 schemaFound() const { return m_schemaFound; }
    [[nodiscard]] QString location() const override { return m_path; }

    // A read answered at once on the calling thread, from a connection of its
    // own (the log lets it read beside the worker's writes), or none when the
    // worker must answer: a write of this process is still on its way (so a
    // read after a write sees it), the reader is busy on another thread, the
    // file is not the one opened (looked at again 50 ms after the last look
    // at most, and at once by every write), or a query needs an index not
    // made yet.
    // Throws what the worker's read would throw for a damaged document.
    std::optional<DocumentSnapshot> getDocumentHere(const QString& path) override;
    std::optional<QuerySnapshot> runQueryHere(const QuerySpec& spec) override;

    // Commits the writes together; the future fails with the first error.
    QFuture<void> commit(std::vector<WriteBatch::Write> writes) override;
    // Runs *fn inside one write transaction. The function must outlive the future.
    QFuture<void> runTransaction(const std::function<void(Transaction&)>* fn) override;
    // See Firestore::learnIndexes.
    QFuture<void> learnIndexes(const QString& collectionId) override;

private:
    void post(std::function<void()> job) override;
    // Whether the reader may answer on the calling thread: `lock` holds it,
    // and the file is still the one opened.
    bool readerAnswers(const std::unique_lock<std::mutex>& lock);
    void workerLoop();

    // Counts a write from its submission until the worker has finished with it.
    class PendingWrite {
    public:
        explicit PendingWrite(std::atomic<int>& count) : m_count(count) { }
        ~PendingWrite() { --m_count; }
        PendingWrite(const PendingWrite&) = delete;
        PendingWrite& operator=(const PendingWrite&) = delete;

    private:
        std::atomic<int>& m_count;
    };

    QString m_path;
    FileIdentity m_identity;  // of the file opened; set once, before the core is shared
    qint64 m_schemaFound = 0; // likewise
    SharedIndexRules m_rules;
    std::mutex m_readerMutex;
    std::unique_ptr<ReadConnection> m_reader; // used under m_readerMutex, by any thread
    std::atomic<int> m_pendingWrites{0};
    // Set by the worker once it finds that the path no longer names the file
    // opened: reads are then all the worker's, which refuses them.
    std::atomic<bool> m_fileLost{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform::db_detail
