#pragma once

// What a backend keeps of each live stream between changes, the same for the
// embedded store and the server store: a document listener's last snapshot,
// and a query listener's result in order, so that a change of one document
// moves one entry instead of reading the query again. Internal to the
// backends.

#include "platform/database/firestore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <optional>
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

// A query listener's result. `Query` answers match(data): the document's sort
// key when it belongs to the result, else none; and `descending`.
template <class Query, class Sink>
struct QueryView {
    Query query;
    Sink sink;
    QList<DocumentSnapshot> docs; // the result in order, shared with the last event
    QList<Slot> places;           // parallel to docs
    QHash<QString, QByteArray> keyOf;
    QStringList unreadable; // sorted paths of damaged documents of the collection it came across
    bool dirty = false;

    [[nodiscard]] QuerySnapshot snapshot() const { return QuerySnapshot(docs, unreadable); }

    void reset(std::vector<ResultEntry> entries, QStringList damaged)
    {
        unreadable = std::move(damaged);
        docs.clear();
        places.clear();
        keyOf.clear();
        docs.reserve(static_cast<qsizetype>(entries.size()));
        places.reserve(static_cast<qsizetype>(entries.size()));
        for (auto& entry : entries) {
            keyOf.insert(entry.snapshot.id(), entry.slot.key);
            places.append(std::move(entry.slot));
            docs.append(std::move(entry.snapshot));
        }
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

} // namespace platform::db_detail
