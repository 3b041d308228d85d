#pragma once

// The part of a backend that hands the facade's reads and listeners to its
// engine on the backend's own thread, as both backends do. Each backend
// instantiates it once, for its engine, in its own source file, where the
// engine is known (the members are defined in engine_backend_impl.h); its
// header declares that instantiation extern.
//
// Internal to platform/database.

#include "platform/database/store_backend.h"

#include <atomic>
#include <memory>

namespace platform::db_detail {

template <class Engine>
class EngineBackend : public StoreBackend {
public:
    QFuture<DocumentSnapshot> getDocument(const QString& path) override;
    QFuture<QuerySnapshot> runQuery(const QuerySpec& spec) override;

    quint64 listenDocument(const QString& path, DocumentSink sink) override;
    quint64 listenQuery(const QuerySpec& spec, QuerySink sink) override;
    void unlisten(quint64 id) override;

    QFuture<QStringList> collectionPathsUnder(const QString& documentPath) override;

protected:
    std::unique_ptr<Engine> m_engine; // made, used and let go on the backend's thread only

private:
    std::atomic<quint64> m_nextListenerId{1};
};

} // namespace platform::db_detail
