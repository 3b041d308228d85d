#pragma once

// How the embedded store answers a query from its file: the rows of the
// query's index (or of its collection) joined with their documents, matched
// and ordered, decoded on several threads when they are many. Used by the
// worker and by the reads answered on the calling thread. Internal to the
// embedded store.

#include "platform/database/listener_views.h"
#include "platform/database/store_sqlite.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform::db_detail {

// The field whose index answers a query: the range field's, else the first
// equality's, else the ordering field's; none for a scan of the collection.
QString indexFieldOf(const CompiledQuery& q);

// The matching documents in order; the paths of damaged ones it came across
// go to `unreadable`. With `indexed`, the index of the query's field answers
// it and the rest is checked on the documents it yields; without, the
// collection is read.
std::vector<ResultEntry> executeQuery(Connection& conn, const CompiledQuery& q, bool indexed, QStringList& unreadable);

// A query answered once, without the places a listener keeps: when its
// index (or the collection, read in id order) yields the documents in the
// result's order, they are taken as they come. None when they do not (the
// query orders by another field, or an index row disagrees with its
// document); executeQuery then answers it.
std::optional<QuerySnapshot> executeInOrder(Connection& conn, const CompiledQuery& q, bool indexed);

// The snapshot of a result executeQuery gave.
QuerySnapshot snapshotOf(std::vector<ResultEntry> entries, QStringList unreadable);

} // namespace platform::db_detail
