#pragma once

// What the embedded store and the server store share of their live streams:
// what is kept of each between changes (a document listener's last snapshot,
// a query listener's result in order, so that a change of one document moves
// one entry instead of reading the query again), and how the listeners are
// brought up to date once documents have changed. Internal to the backends.

#include "platform/database/compiled_query.h"
#include "platform/database/document_codec.h"
#include "platform/database/firestore.h"
#include "platform/database/store_backend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::db_detail {

// Where a document stands in a result: its sort key, then its id's bytes.
struct Slot {
    QByteArray key;
    QByteArray id;
};

inline bool slotLess(const Slot& a, const Slot& b, bool descending)
{
    const int c = a.key.compare(b.key);
    const bool less = c != 0 ? c < 0 : a.id < b.id;
    const bool greater = c != 0 ? c > 0 : b.id < a.id;
    return descending ? greater : less;
}

struct ResultEntry {
    Slot slot;
    DocumentSnapshot snapshot;
};

// The sort key of each document in a query listener's result, by id. Kept by
// the ids' UTF-8 bytes, which the result's slots hold already, under a cheap
// hash. A new result's keys are put in the table when it is first used (a
// change to look up) or when the store has nothing else to do, not while the
// result is on its way to its listener.
class IdKeys {
    struct Hash {
        size_t operator()(const QByteArray& id) const noexcept { return idHash(id); }
    };
    using Map = std::unordered_map<QByteArray, QByteArray, Hash>;

public:
    // Dereferences to the key.
    class const_iterator {
    public:
        explicit const_iterator(Map::const_iterator it) : m_it(it) { }
        const QByteArray& operator*() const { return m_it->second; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        Map::const_iterator m_it;
        friend class IdKeys;
    };

    [[nodiscard]] const_iterator constFind(const QString& id) const
    {
        fill();
        return const_iterator(m_map.find(id.toUtf8()));
    }
    [[nodiscard]] const_iterator cend() const
    {
        fill();
        return const_iterator(m_map.cend());
    }
    void insert(const QString& id, QByteArray key)
    {
        fill();
        m_map.insert_or_assign(id.toUtf8(), std::move(key));
    }
    void erase(const_iterator it)
    {
        fill();
        m_map.erase(it.m_it);
    }
    // Every key of these slots (a result's, in its order) in place of the table's.
    void assign(QList<Slot> result)
    {
        m_map.clear();
        m_unfilled = std::move(result);
    }
    // Whether the keys of the last assign are still to be put in the table.
    [[nodiscard]] bool isUnfilled() const { return !m_unfilled.isEmpty(); }
    void fill() const
    {
        if (m_unfilled.isEmpty())
            return;
        m_map.reserve(static_cast<size_t>(m_unfilled.size()));
        for (const Slot& slot : std::as_const(m_unfilled))
            m_map.insert_or_assign(slot.id, slot.key);
        m_unfilled = {};
    }
    [[nodiscard]] bool isEmpty() const { return m_map.empty() && m_unfilled.isEmpty(); }
    // Erases up to n entries.
    void eraseSome(qsizetype n)
    {
        m_unfilled = {};
        for (auto it = m_map.begin(); it != m_map.end() && n > 0; --n)
            it = m_map.erase(it);
    }

private:
    mutable Map m_map;
    mutable QList<Slot> m_unfilled; // shares the result's slots until filled
};

template <class Sink>
struct DocumentView {
    QString path;
    QString collection;
    QString id;
    Sink sink;
    DocumentSnapshot current;
    bool dirty = false;
    // Set when the document can no longer be decoded: the listener ends with it.
    std::exception_ptr failure;
};

// A query listener's result.
template <class Query, class Sink>
struct QueryView {
    Query query;
    Sink sink;
    QList<DocumentSnapshot> docs; // the result in order, shared with the last event
    QList<Slot> places;           // parallel to docs
    IdKeys keyOf;
    QStringList unreadable; // sorted paths of damaged documents of the collection it came across
    bool dirty = false;

    [[nodiscard]] QuerySnapshot snapshot() const { return QuerySnapshot(docs, unreadable); }

    void reset(std::vector<ResultEntry> entries, QStringList damaged)
    {
        unreadable = std::move(damaged);
        docs.clear();
        places.clear();
        docs.reserve(static_cast<qsizetype>(entries.size()));
        places.reserve(static_cast<qsizetype>(entries.size()));
        for (auto& entry : entries) {
            places.append(std::move(entry.slot));
            docs.append(std::move(entry.snapshot));
        }
        keyOf.assign(places);
    }

    [[nodiscard]] qsizetype position(const Slot& slot) const
    {
        const auto it = std::lower_bound(places.cbegin(), places.cend(), slot, [this](const Slot& a, const Slot& b) {
            return slotLess(a, b, query.descending);
        });
        return it - places.cbegin();
    }

    // Brings the result up to date with one document's new state. A damaged
    // document leaves the result and is reported instead.
    void apply(const QString& id, const QString& path, const std::optional<ValueMap>& data, bool damaged = false)
    {
        const auto listed = std::lower_bound(unreadable.begin(), unreadable.end(), path);
        const bool wasListed = listed != unreadable.end() && *listed == path;
        if (damaged && !wasListed) {
            unreadable.insert(listed, path);
            dirty = true;
        } else if (!damaged && wasListed) {
            unreadable.erase(listed);
            dirty = true;
        }
        const QByteArray idBytes = id.toUtf8();
        const std::optional<QByteArray> newKey = data ? query.match(*data) : std::nullopt;
        const auto old = keyOf.constFind(id);
        if (old != keyOf.cend()) {
            const qsizetype at = position(Slot{*old, idBytes});
            if (newKey && *newKey == *old) {
                if (docs.at(at).data() == data)
                    return;
                docs[at] = DocumentSnapshot(path, data);
                dirty = true;
                return;
            }
            docs.removeAt(at);
            places.removeAt(at);
            keyOf.erase(old);
            dirty = true;
        }
        if (newKey) {
            Slot slot{*newKey, idBytes};
            const qsizetype at = position(slot);
            docs.insert(at, DocumentSnapshot(path, data));
            places.insert(at, std::move(slot));
            keyOf.insert(id, *newKey);
            dirty = true;
        }
    }
};

// A document as read after a change: its fields, none when it is gone, or
// damaged (it cannot be decoded).
struct ChangedDocument {
    QString collection;
    QString id;
    QString path;
    std::optional<ValueMap> data;
    bool damaged = false;
};

// Sends each changed document listener its new state: one whose document can
// no longer be decoded gets the error and ends (the others carry on). The map
// holds listeners by id.
template <class DocumentListeners>
void emitDocumentListeners(DocumentListeners& documents)
{
    for (auto it = documents.begin(); it != documents.end();) {
        auto& l = it->second;
        if (l.failure) {
            l.sink->addError(l.failure);
            it = documents.erase(it);
            continue;
        }
        if (l.dirty) {
            l.dirty = false;
            l.sink->add(l.current);
        }
        ++it;
    }
}

// The query listeners, smallest result first (ties in the map's order). A
// listener's next result is a copy of its whole list whenever the previous
// event is still held, which for a whole collection costs milliseconds: a
// listener of a few documents is brought up to date and sent its event before
// that work, never behind it. Each listener still gets its own events in the
// order of the changes; the order between listeners is no promise.
template <class QueryListeners>
auto querySendingOrder(QueryListeners& queries)
{
    std::vector<typename QueryListeners::mapped_type*> order;
    order.reserve(queries.size());
    for (auto& [lid, l] : queries)
        order.push_back(&l);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->docs.size() < b->docs.size(); });
    return order;
}

// Brings each query listener up to date with the changed documents and sends
// it its new result at once, in querySendingOrder.
template <class QueryListeners>
void applyAndEmitQueryListeners(QueryListeners& queries, const std::vector<ChangedDocument>& changes)
{
    for (auto* l : querySendingOrder(queries)) {
        for (const ChangedDocument& change : changes) {
            if (l->query.collection == change.collection)
                l->apply(change.id, change.path, change.data, change.damaged);
        }
        if (l->dirty) {
            l->dirty = false;
            l->sink->add(l->snapshot());
        }
    }
}

using DocumentListener = DocumentView<StoreBackend::DocumentSink>;
using QueryListener = QueryView<CompiledQuery, StoreBackend::QuerySink>;

// A backend's live streams, by listener id.
class ListenerViews {
public:
    std::map<quint64, DocumentListener> documents;
    std::map<quint64, QueryListener> queries;

    [[nodiscard]] bool isEmpty() const { return documents.empty() && queries.empty(); }

    // A changed document, read with `load(collection, id)` (its data and
    // whether it is damaged) only when a listener wants it: its document
    // listeners are brought up to date, and the change is kept in `changes`
    // for the query listeners.
    template <class Load>
    void readChange(const QString& collection, const QString& id, const QString& path, Load&& load,
                    std::vector<ChangedDocument>& changes)
    {
        if (!wants(collection, path))
            return;
        auto stored = load(collection, id);
        for (auto& [lid, l] : documents) {
            if (l.path == path)
                update(l, stored.data, stored.damaged);
        }
        changes.push_back(ChangedDocument{collection, id, path, std::move(stored.data), stored.damaged});
    }

    // Every listener's state read again, when what changed is unknown:
    // `load` as for readChange, `execute(query, unreadable)` a query's result.
    template <class Load, class Execute>
    void resync(Load&& load, Execute&& execute)
    {
        for (auto& [lid, l] : documents) {
            const auto stored = load(l.collection, l.id);
            update(l, stored.data, stored.damaged);
        }
        for (auto& [lid, l] : queries) {
            const QuerySnapshot before = l.snapshot();
            QStringList unreadable;
            std::vector<ResultEntry> entries = execute(l.query, unreadable);
            l.reset(std::move(entries), std::move(unreadable));
            if (!(before == l.snapshot()))
                l.dirty = true;
        }
    }

    // Sends each changed listener its new state: the document listeners
    // first, then the query listeners, each brought up to date with the
    // changes and sent its result at once (see querySendingOrder).
    void send(const std::vector<ChangedDocument>& changes)
    {
        emitDocumentListeners(documents);
        applyAndEmitQueryListeners(queries, changes);
    }

    // Ends every stream with the error.
    void fail(const std::exception_ptr& error);

    // A document listener's new state; a document that can no longer be
    // decoded ends its listener at the next send.
    static void update(DocumentListener& l, const std::optional<ValueMap>& data, bool damaged);

private:
    [[nodiscard]] bool wants(const QString& collection, const QString& path) const;
};

} // namespace platform::db_detail
