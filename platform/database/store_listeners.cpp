#include "platform/database/store_engine.h"

#include "platform/database/document_codec.h"

#include <QSet>

#include <algorithm>

namespace platform::db_detail {

// --- Listeners -------------------------------------------------------------------

void Engine::listenDocument(quint64 id, const QString& path, StoreCore::DocumentSink sink)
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
        m_listeners.documents.emplace(id, std::move(listener));
    } catch (...) {
        sink->addError(std::current_exception());
    }
}

void Engine::listenQuery(quint64 id, const QuerySpec& spec, StoreCore::QuerySink sink)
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
        m_listeners.queries.emplace(id, std::move(listener));
    } catch (...) {
        sink->addError(std::current_exception());
    }
}

void Engine::unlisten(quint64 id)
{
    m_listeners.documents.erase(id);
    const auto it = m_listeners.queries.find(id);
    if (it == m_listeners.queries.end())
        return;
    if (it->second.docs.size() >= kLetGoAside) {
        // Tens of thousands of documents take long to free: they are let
        // go a slice at a time whenever this thread has nothing else to do,
        // so that the jobs behind this one need not wait.
        QueryListener& l = it->second;
        m_leftovers.push_back(Leftover{std::move(l.docs), std::move(l.places), std::move(l.keyOf)});
    }
    m_listeners.queries.erase(it);
}

bool Engine::hasIdleWork() const
{
    if (!m_leftovers.empty())
        return true;
    return std::any_of(m_listeners.queries.cbegin(), m_listeners.queries.cend(),
                       [](const auto& entry) { return entry.second.keyOf.isUnfilled(); });
}

void Engine::doIdleWork()
{
    if (m_leftovers.empty()) {
        for (auto& [lid, l] : m_listeners.queries) {
            if (l.keyOf.isUnfilled()) {
                l.keyOf.fill();
                return;
            }
        }
        return;
    }
    freeSomeLeftovers();
}

void Engine::freeSomeLeftovers()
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

void Engine::poll()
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
        m_listeners.fail(std::current_exception());
    }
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
            const auto load = [this](const QString& collection, const QString& id) {
                return loadDocument(collection, id);
            };
            for (const QString& path : paths) {
                const auto [collection, id] = splitDocumentPath(path);
                m_listeners.readChange(collection, id, path, load, changes);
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
    m_listeners.send(changes);
    if (failure)
        std::rethrow_exception(failure);
}

void Engine::resyncAll()
{
    m_listeners.resync([this](const QString& collection, const QString& id) { return loadDocument(collection, id); },
                       [this](const CompiledQuery& q, QStringList& unreadable) { return execute(q, unreadable); });
}

} // namespace platform::db_detail
