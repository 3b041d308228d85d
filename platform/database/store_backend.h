#pragma once

// What the store's facade (Firestore and its references) asks of a backend:
// the embedded store file (StoreCore) or the store on a database server
// (PostgresCore). Both give the same results for the same operations.
//
// Internal to platform/database.

#include "platform/async/stream.h"
#include "platform/database/firestore.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::db_detail {

class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    // Where the store is, for messages and for telling stores apart: the
    // file's path, or the server and database (never a password).
    [[nodiscard]] virtual QString location() const = 0;

    // A read answered at once on the calling thread, or none when the
    // backend's worker must answer it.
    virtual std::optional<DocumentSnapshot> getDocumentHere(const QString&) { return std::nullopt; }
    virtual std::optional<QuerySnapshot> runQueryHere(const QuerySpec&) { return std::nullopt; }

    virtual QFuture<DocumentSnapshot> getDocument(const QString& path) = 0;
    virtual QFuture<QuerySnapshot> runQuery(const QuerySpec& spec) = 0;
    // Commits the writes together; the future fails with the first error.
    virtual QFuture<void> commit(std::vector<WriteBatch::Write> writes) = 0;
    // Runs *fn in one transaction. The function must outlive the future.
    virtual QFuture<void> runTransaction(const std::function<void(Transaction&)>* fn) = 0;
    // See Firestore::learnIndexes.
    virtual QFuture<void> learnIndexes(const QString& collectionId) = 0;

    using DocumentSink = std::shared_ptr<StreamSink<DocumentSnapshot>>;
    using QuerySink = std::shared_ptr<StreamSink<QuerySnapshot>>;
    virtual quint64 listenDocument(const QString& path, DocumentSink sink) = 0;
    virtual quint64 listenQuery(const QuerySpec& spec, QuerySink sink) = 0;
    virtual void unlisten(quint64 id) = 0;

    // The store a reference was made from (null for a default-made one).
    static const std::shared_ptr<StoreBackend>& coreOf(const DocumentReference& ref);

    // See Firestore::collectionPathsUnder.
    virtual QFuture<QStringList> collectionPathsUnder(const QString& documentPath) = 0;

protected:
    // Queues a job for the backend's own thread.
    virtual void post(std::function<void()> job) = 0;

    // Runs fn on the backend's thread; the future answers with what it returns or throws.
    template <class R, class F>
    QFuture<R> submit(F fn);
};

// A job for a backend's own thread that answers the future with what `fn`
// returns or throws. What `fn` holds (a batch's documents, say) is let go
// before the answer, on that thread: let go after it, it would be freed while
// the caller, who carries on at once, allocates its next batch, and the two
// threads would contend for the allocator (a batch of 400 took half as long
// again).
template <class R, class F>
std::pair<QFuture<R>, std::function<void()>> promisedJob(F fn)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    std::function<void()> job = [promise, held = std::optional<F>(std::move(fn))]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                (*held)();
            else
                promise->addResult((*held)());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        held.reset();
        promise->finish();
    };
    return {std::move(future), std::move(job)};
}

template <class R, class F>
QFuture<R> StoreBackend::submit(F fn)
{
    auto [future, job] = promisedJob<R>(std::move(fn));
    post(std::move(job));
    return std::move(future);
}

} // namespace platform::db_detail
