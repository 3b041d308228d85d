/*
 * Implements the operations of EngineBackend by handing each one to m_engine as a lambda. Reads go
 * through submit and come back as a QFuture of the engine's result. Listener calls and unlisten go
 * through post and return nothing from the engine. Arguments are captured by value, so the lambda
 * keeps its own copies after the caller's references are gone.
 */
#pragma once

// The members of EngineBackend, for the one source file of each backend that
// instantiates it. Internal to platform/database.

#include "platform/database/engine_backend.h"

namespace platform::db_detail {

template <class Engine>
QFuture<DocumentSnapshot> EngineBackend<Engine>::getDocument(const QString& path)
{
    return submit<DocumentSnapshot>([this, path] { return m_engine->getDocument(path); });
}

template <class Engine>
QFuture<QuerySnapshot> EngineBackend<Engine>::runQuery(const QuerySpec& spec)
{
    return submit<QuerySnapshot>([this, spec] { return m_engine->runQuery(spec); });
}

template <class Engine>
quint64 EngineBackend<Engine>::listenDocument(const QString& path, DocumentSink sink)
{
    // The id is taken on the calling thread before the work is posted. The caller holds it at
    // once, and a later unlisten names the same id the engine registers.
    const quint64 id = m_nextListenerId++;
    post([this, id, path, sink = std::move(sink)] { m_engine->listenDocument(id, path, sink); });
    return id;
}

template <class Engine>
quint64 EngineBackend<Engine>::listenQuery(const QuerySpec& spec, QuerySink sink)
{
    const quint64 id = m_nextListenerId++;
    post([this, id, spec, sink = std::move(sink)] { m_engine->listenQuery(id, spec, sink); });
    return id;
}

template <class Engine>
void EngineBackend<Engine>::unlisten(quint64 id)
{
    post([this, id] { m_engine->unlisten(id); });
}

template <class Engine>
QFuture<QStringList> EngineBackend<Engine>::collectionPathsUnder(const QString& documentPath)
{
    return submit<QStringList>([this, documentPath] { return m_engine->collectionPathsUnder(documentPath); });
}

} // namespace platform::db_detail
