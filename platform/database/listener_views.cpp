/*
 * Keeps the backend's live streams in step: fail ends all of them with one error, update records a
 * document listener's new snapshot or its pending failure, and wants lets readChange skip loading
 * documents that no listener watches.
 */
#include "platform/database/listener_views.h"

#include "platform/database/store_errors.h"

namespace platform::db_detail {

void ListenerViews::fail(const std::exception_ptr& error)
{
    for (auto& [id, l] : documents)
        l.sink->addError(error);
    for (auto& [id, l] : queries)
        l.sink->addError(error);
    documents.clear();
    queries.clear();
}

void ListenerViews::update(DocumentListener& l, const std::optional<ValueMap>& data, bool damaged)
{
    if (damaged) {
        if (!l.failure)
            l.failure = std::make_exception_ptr(damagedDocument(l.path));
        return;
    }
    DocumentSnapshot next(l.path, data);
    // Only a snapshot that differs marks the listener dirty, so rewriting a document with the same
    // data sends no event.
    if (!(next == l.current)) {
        l.current = std::move(next);
        l.dirty = true;
    }
}

bool ListenerViews::wants(const QString& collection, const QString& path) const
{
    bool wanted = false;
    for (const auto& [lid, l] : documents)
        wanted = wanted || l.path == path;
    for (const auto& [lid, l] : queries)
        wanted = wanted || l.query.collection == collection;
    return wanted;
}

} // namespace platform::db_detail
