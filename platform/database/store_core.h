#pragma once

// The shared core of one open store file: a worker thread that owns the
// SQLite connection and runs every piece of SQLite work, the listeners of
// document and query streams, and the cross-process change feed.
//
// Internal to platform/database.

#include "platform/async/stream.h"
#include "platform/database/firestore.h"

#include <QFuture>
#include <QPromise>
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

// Which file a path named when it was opened (device and inode), so that a
// file removed or replaced behind the store's back is told apart from it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file at a path now, or none when there is none.
std::optional<FileIdentity> fileIdentity(const QString& path);

class StoreCore {
public:
    // Opens the file, sharing the core of a file this process has open already.
    static std::shared_ptr<StoreCore> open(const QString& filePath);

    explicit StoreCore(QString canonicalPath);
    ~StoreCore();
    StoreCore(const StoreCore&) = delete;
    StoreCore& operator=(const StoreCore&) = delete;

    [[nodiscard]] QString filePath() const { return m_path; }

    QFuture<DocumentSnapshot> getDocument(const QString& path);
    QFuture<QuerySnapshot> runQuery(const QuerySpec& spec);
    // Commits the writes together; the future fails with the first error.
    QFuture<void> commit(std::vector<WriteBatch::Write> writes);
    // Runs *fn inside one write transaction. The function must outlive the future.
    QFuture<void> runTransaction(const std::function<void(Transaction&)>* fn);

    using DocumentSink = std::shared_ptr<StreamSink<DocumentSnapshot>>;
    using QuerySink = std::shared_ptr<StreamSink<QuerySnapshot>>;
    quint64 listenDocument(const QString& path, DocumentSink sink);
    quint64 listenQuery(const QuerySpec& spec, QuerySink sink);
    void unlisten(quint64 id);

    // The store a reference was made from (null for a default-made one).
    static const std::shared_ptr<StoreCore>& coreOf(const DocumentReference& ref);

private:
    void post(std::function<void()> job);
    void workerLoop();

    template <class R, class F>
    QFuture<R> submit(F fn)
    {
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post([promise, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    fn();
                else
                    promise->addResult(fn());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    QString m_path;
    FileIdentity m_identity;          // of the file opened; set once, before the core is shared
    std::unique_ptr<Engine> m_engine; // used on the worker thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::atomic<quint64> m_nextListenerId{1};
    std::thread m_thread;
};

} // namespace platform::db_detail
