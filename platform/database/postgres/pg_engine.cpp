/*
 * Runs the server store's queries, writes, transactions and change notifications over one libpq
 * connection. A query picks a single index lookup, decodes each row, keeps the documents its
 * compiled form matches and sorts them; rows that fail to decode are reported by path instead. A
 * write batch takes the commit clock, reads every touched document in one statement, applies the
 * writes in memory, then changes the index and document rows with one statement per kind.
 * Notifications name changed documents, which are read again only for listeners that want them, or
 * call for a full resync.
 */
#include "platform/database/postgres/pg_engine.h"

#include "platform/database/document_codec.h"

#include <QDebug>
#include <QHash>
#include <QSet>

namespace platform::db_detail::pg {

// --- Queries -------------------------------------------------------------------
//
// The same compiled form (compiled_query.h), matching and ordering as the
// embedded store, so both give the same results for the same documents.

CompiledQuery compileServerQuery(const QuerySpec& spec)
{
    // The path is checked before a statement names it.
    checkedCollectionPath(spec.collectionPath);
    return compileQuery(spec);
}

// Appends the collection/id path of each row that fails to decode to `unreadable`, which is not
// cleared first, and returns the matching entries in the query's order.
std::vector<ResultEntry> PgEngine::execute(const CompiledQuery& q, QStringList& unreadable)
{
    std::vector<ResultEntry> entries;
    const QString what = QStringLiteral("A query could not be run");
    auto collect = [&](const Result& r) {
        for (int row = 0; row < r.rows(); ++row) {
            const QString id = r.text(row, 0);
            ValueMap data;
            try {
                data = decodeDocument(r.bytes(row, 1));
            } catch (const DatabaseException&) {
                // A damaged row is skipped rather than failing the query, so one bad document does
                // not hide the rest.
                unreadable.append(q.collection + QLatin1Char('/') + id);
                continue;
            }
            // The index only narrows the rows: match applies every condition and yields the sort
            // key, or nothing when the document fails one.
            if (std::optional<QByteArray> key = q.match(data))
                entries.push_back(ResultEntry{Slot{std::move(*key), id.toUtf8()},
                                              DocumentSnapshot(q.collection + QLatin1Char('/') + id, std::move(data))});
        }
    };
    // One index answers the query, as in the embedded store; the rest is
    // checked on the documents it yields. Each is one statement, so one
    // consistent state.
    if (!q.rangeField.isEmpty()) {
        // An empty range, where first is not below end, needs no statement and leaves the result
        // empty.
        if (q.rangeFirst < q.rangeEnd) {
            collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                               " ON d.collection = f.collection AND d.id = f.id"
                               " WHERE f.collection = $1 AND f.field = $2 AND f.key >= $3 AND f.key < $4",
                               {utf8(q.collection), utf8(q.rangeField), q.rangeFirst, q.rangeEnd}, what));
        }
    } else if (!q.equalities.empty()) {
        // Only the first equality is looked up; match checks the others on each row.
        collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                           " ON d.collection = f.collection AND d.id = f.id"
                           " WHERE f.collection = $1 AND f.field = $2 AND f.key = $3",
                           {utf8(q.collection), utf8(q.equalities.front().first), q.equalities.front().second}, what));
    } else if (!q.orderField.isEmpty()) {
        // Ordering by a field keeps only documents with an index row for it, which are those that
        // have the field.
        collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                           " ON d.collection = f.collection AND d.id = f.id"
                           " WHERE f.collection = $1 AND f.field = $2",
                           {utf8(q.collection), utf8(q.orderField)}, what));
    } else {
        // With no condition and no order, every document of the collection is read.
        collect(m_conn.run("SELECT id, data FROM olvex_documents WHERE collection = $1", {utf8(q.collection)}, what));
    }
    // The statements return rows in no set order, so the slots (key, then id bytes) decide the
    // order here.
    std::sort(entries.begin(), entries.end(),
              [&q](const ResultEntry& a, const ResultEntry& b) { return slotLess(a.slot, b.slot, q.descending); });
    // Sorted so that QueryView::apply can binary-search these paths later.
    std::sort(unreadable.begin(), unreadable.end());
    if (!unreadable.isEmpty())
        qWarning().noquote() << "Store: left out damaged documents:" << unreadable.join(QStringLiteral(", "));
    return entries;
}

// --- Writes ------------------------------------------------------------------------

void PgEngine::applyWrites(const std::vector<Write>& writes)
{
    const QString what = QStringLiteral("The write could not be committed");
    // The commit clock's lock comes first, whether or not a value needs the
    // time: it orders this commit after every commit before it.
    Result clock = m_conn.run("SELECT olvex_next_commit_time()", {}, what);
    // The clock's microseconds become the time that every server timestamp in this commit resolves
    // to, so all of its writes share one time.
    const Timestamp commitTime = Timestamp::fromMicrosecondsSinceEpoch(clock.int64(0, 0));

    // Every document the commit touches, read in one statement.
    struct Touched {
        QString collection;
        QString id;
        Stored before;
        std::optional<ValueMap> after;
    };
    std::vector<Touched> touched;
    // Maps a path to its Touched slot: a path written several times is read and written only once.
    QHash<QString, size_t> indexOf;
    Rows keys(2);
    for (const Write& write : writes) {
        if (indexOf.contains(write.path))
            continue;
        const auto [collection, id] = splitDocumentPath(write.path);
        indexOf.insert(write.path, touched.size());
        touched.push_back(Touched{collection, id, {}, std::nullopt});
        keys.add({utf8(collection), utf8(id)});
    }
    {
        // Documents that do not exist return no row and keep an empty before and an after of
        // nullopt.
        Result r = m_conn.run("SELECT d.collection, d.id, d.data FROM unnest($1::bytea[], $2::bytea[]) AS k(c, i)"
                              " JOIN olvex_documents d ON d.collection = k.c AND d.id = k.i",
                              {keys.column(0), keys.column(1)}, what, kByteaArrayOid);
        for (int row = 0; row < r.rows(); ++row) {
            Touched& t = touched[indexOf.value(r.text(row, 0) + QLatin1Char('/') + r.text(row, 1))];
            try {
                t.before = Stored{decodeDocument(r.bytes(row, 2)), false};
            } catch (const DatabaseException&) {
                // A row that fails to decode is marked damaged with no data, so after also starts
                // empty.
                t.before = Stored{std::nullopt, true};
            }
            t.after = t.before.data;
        }
    }

    // The writes in order, on the documents as they stand in this commit.
    QSet<QString> replaced; // damaged documents a later write replaced or deleted
    for (const Write& write : writes) {
        Touched& t = touched[indexOf.value(write.path)];
        // A damaged document only blocks writes until one in this commit replaces or deletes it;
        // e.g. Set then Update on a damaged path passes, while an Update first throws.
        const bool damaged = t.before.damaged && !replaced.contains(write.path);
        // An update needs the old fields, which a damaged document cannot supply.
        if (damaged && write.kind == Write::Kind::Update)
            throw damagedDocument(write.path);
        switch (write.kind) {
        case Write::Kind::Set: {
            ValueMap data;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it)
                data.insert(it.key(), resolve(it.value(), commitTime));
            t.after = std::move(data);
            break;
        }
        case Write::Kind::Update: {
            // An update of an absent document, or of one deleted earlier in this commit, throws
            // before any row is written.
            if (!t.after)
                throw DatabaseException(QStringLiteral("not-found"),
                                        QStringLiteral("No document to update: %1").arg(write.path));
            ValueMap& data = *t.after;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
                // A Delete value removes the field instead of being stored.
                if (it.value().type() == Value::Type::Delete)
                    data.remove(it.key());
                else
                    data.insert(it.key(), resolve(it.value(), commitTime));
            }
            break;
        }
        case Write::Kind::Delete:
            t.after.reset();
            break;
        }
        // Recorded after the switch, so a write's own check above still sees the document as
        // damaged.
        if (damaged)
            replaced.insert(write.path);
    }

    // The rows that change, each kind in one statement.
    Rows dropAllIndex(2);
    Rows dropIndex(4);
    Rows addIndex(4);
    Rows put(3);
    Rows drop(2);
    for (const Touched& t : touched) {
        // Absent both before and after, e.g. a new document set and then deleted, needs no row
        // change.
        if (!t.before.data && !t.after && !t.before.damaged)
            continue;
        const QByteArray c = utf8(t.collection);
        const QByteArray i = utf8(t.id);
        if (t.before.damaged || !t.after) {
            // Every index row of the document goes: its fields are unknown, or it is gone.
            dropAllIndex.add({c, i});
        }
        if (!t.after) {
            drop.add({c, i});
            continue;
        }
        // A damaged document has no before data, so oldKeys stays empty and every field of the new
        // data is indexed afresh.
        QHash<QString, QByteArray> oldKeys;
        if (t.before.data) {
            for (auto it = t.before.data->cbegin(); it != t.before.data->cend(); ++it)
                oldKeys.insert(it.key(), indexKey(it.value()));
        }
        QHash<QString, QByteArray> newKeys;
        for (auto it = t.after->cbegin(); it != t.after->cend(); ++it)
            newKeys.insert(it.key(), indexKey(it.value()));
        // Index rows change only for the fields whose value changed.
        for (auto it = oldKeys.cbegin(); it != oldKeys.cend(); ++it) {
            const auto now = newKeys.constFind(it.key());
            if (now == newKeys.cend() || *now != it.value())
                dropIndex.add({c, utf8(it.key()), it.value(), i});
        }
        for (auto it = newKeys.cbegin(); it != newKeys.cend(); ++it) {
            const auto was = oldKeys.constFind(it.key());
            if (t.before.damaged || was == oldKeys.cend() || *was != it.value())
                addIndex.add({c, utf8(it.key()), it.value(), i});
        }
        // The whole document is rewritten even when no index row changed.
        put.add({c, i, encodeDocument(*t.after)});
    }
    // The order matters: for a damaged document every index row is deleted first and then added
    // again from its new fields; inserting first would let this delete remove them.
    if (!dropAllIndex.empty())
        m_conn.run("DELETE FROM olvex_field_index f USING unnest($1::bytea[], $2::bytea[]) AS k(c, i)"
                   " WHERE f.collection = k.c AND f.id = k.i",
                   {dropAllIndex.column(0), dropAllIndex.column(1)}, what, kByteaArrayOid);
    if (!dropIndex.empty())
        m_conn.run("DELETE FROM olvex_field_index f"
                   " USING unnest($1::bytea[], $2::bytea[], $3::bytea[], $4::bytea[]) AS k(c, fl, ky, i)"
                   " WHERE f.collection = k.c AND f.field = k.fl AND f.key = k.ky AND f.id = k.i",
                   {dropIndex.column(0), dropIndex.column(1), dropIndex.column(2), dropIndex.column(3)}, what,
                   kByteaArrayOid);
    if (!addIndex.empty())
        m_conn.run("INSERT INTO olvex_field_index(collection, field, key, id)"
                   " SELECT * FROM unnest($1::bytea[], $2::bytea[], $3::bytea[], $4::bytea[])"
                   " ON CONFLICT DO NOTHING",
                   {addIndex.column(0), addIndex.column(1), addIndex.column(2), addIndex.column(3)}, what,
                   kByteaArrayOid);
    // Upsert: new documents are inserted, and existing ones get the new encoded data.
    if (!put.empty())
        m_conn.run("INSERT INTO olvex_documents(collection, id, data)"
                   " SELECT * FROM unnest($1::bytea[], $2::bytea[], $3::bytea[])"
                   " ON CONFLICT (collection, id) DO UPDATE SET data = EXCLUDED.data",
                   {put.column(0), put.column(1), put.column(2)}, what, kByteaArrayOid);
    if (!drop.empty())
        m_conn.run("DELETE FROM olvex_documents d USING unnest($1::bytea[], $2::bytea[]) AS k(c, i)"
                   " WHERE d.collection = k.c AND d.id = k.i",
                   {drop.column(0), drop.column(1)}, what, kByteaArrayOid);
}

// --- Transactions --------------------------------------------------------------------

// Its reads are the worker's, within its serializable transaction.
class PgTransaction final : public QueuedTransaction {
public:
    PgTransaction(PgEngine& engine, const StoreBackend* owner) : QueuedTransaction(owner), m_engine(engine) { }

private:
    DocumentSnapshot read(const QString& documentPath) override
    {
        const QString path = checkedDocumentPath(documentPath);
        const auto [collection, id] = splitDocumentPath(path);
        return DocumentSnapshot(path, m_engine.readDocument(collection, id));
    }

    PgEngine& m_engine;
};

void PgEngine::runTransaction(const std::function<void(Transaction&)>& fn, const StoreBackend* owner)
{
    // Serializable: the server fails the commit (or a read) of a transaction
    // whose reads another commit changed in between, and the function runs
    // again on the new state.
    inTransaction("BEGIN ISOLATION LEVEL SERIALIZABLE", QStringLiteral("The transaction could not start"), [&] {
        PgTransaction tx(*this, owner);
        fn(tx);
        // The cap is checked after fn has run, before any row is written.
        if (static_cast<qsizetype>(tx.m_writes.size()) > kMaxBatchWrites)
            invalidArgument(QStringLiteral("A transaction writes at most %1 documents.").arg(kMaxBatchWrites));
        // A transaction that only read writes nothing and does not take the commit clock.
        if (!tx.m_writes.empty())
            applyWrites(tx.m_writes);
    });
    // Notifications already queued on the connection are handled once the transaction is over.
    takeNotifications();
}

// --- Change notifications --------------------------------------------------------------

void PgEngine::takeNotifications()
{
    if (!m_conn.isOpen())
        return;
    std::vector<std::pair<QString, QString>> changed; // collection, id
    QSet<QString> seen;
    bool everything = false;
    // Every pending notification is drained, even when there are no listeners, so that none are
    // left queued for a later call.
    while (PGnotify* n = PQnotifies(m_conn.raw())) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        // A payload of "*" means the change is unknown and every listener must be read again.
        if (payload == "*") {
            everything = true;
            continue;
        }
        // Other payloads are a hex collection and a hex id joined by a slash; e.g. "6162/31" gives
        // "ab/1". A payload without a slash is ignored.
        const qsizetype slash = payload.indexOf('/');
        if (slash < 0)
            continue;
        const QString collection = QString::fromUtf8(QByteArray::fromHex(payload.left(slash)));
        const QString id = QString::fromUtf8(QByteArray::fromHex(payload.mid(slash + 1)));
        const QString path = collection + QLatin1Char('/') + id;
        // A document named several times is read only once.
        if (!seen.contains(path)) {
            seen.insert(path);
            changed.emplace_back(collection, id);
        }
    }
    // Without listeners, or with nothing named, the drained notifications are simply dropped.
    if (!hasListeners() || (changed.empty() && !everything))
        return;
    std::vector<ChangedDocument> changes;
    try {
        if (everything) {
            // A full resync ignores the individual paths collected alongside it.
            resyncAll();
        } else {
            const auto load = [this](const QString& collection, const QString& id) {
                return loadDocument(collection, id);
            };
            for (const auto& [collection, id] : changed)
                m_listeners.readChange(collection, id, collection + QLatin1Char('/') + id, load, changes);
        }
    } catch (const ServerError& e) {
        // A failure on a lost connection ends in connectionLost and sends nothing; otherwise the
        // error is logged, and the changes read so far are still sent.
        if (!m_conn.isOpen()) {
            connectionLost(e.message());
            return;
        }
        qWarning().noquote() << "Store: a change could not be read:" << e.message();
    }
    // Each query result is sent as soon as it is up to date, the small ones first.
    m_listeners.send(changes);
}

void PgEngine::resyncAll()
{
    m_listeners.resync([this](const QString& collection, const QString& id) { return loadDocument(collection, id); },
                       [this](const CompiledQuery& q, QStringList& unreadable) { return execute(q, unreadable); });
}

// --- Collections beneath a document, migration report ------------------------------

QStringList PgEngine::collectionPathsUnder(const QString& documentPath)
{
    // Lists every collection path under the document at any depth; e.g. for "a/b" the range runs
    // from "a/b/" up to "a/b0", which also holds "a/b/c/d/e".
    return guarded([&] {
        // bytea compares byte by byte: the paths that begin with "doc/" lie
        // between "doc/" and "doc0", the character after "/".
        Result r = m_conn.run("SELECT DISTINCT collection FROM olvex_documents WHERE collection >= $1 AND "
                              "collection < $2 ORDER BY collection",
                              {utf8(documentPath + QLatin1Char('/')), utf8(documentPath + QLatin1Char('0'))},
                              QStringLiteral("The collections could not be listed"));
        QStringList paths;
        for (int row = 0; row < r.rows(); ++row)
            paths.append(r.text(row, 0));
        return paths;
    });
}

} // namespace platform::db_detail::pg
