#pragma once

// The worker's side of the embedded store: the one connection that writes
// the file, with everything done on the store's thread. Its work is kept by
// concern: opening and the file (store_file.cpp), reads (store_reads.cpp),
// writes and transactions (store_writes.cpp), indexes (store_indexes.cpp) and
// listeners with the change feed (store_listeners.cpp). Internal to the
// embedded store.

#include "platform/async/slices.h"
#include "platform/database/listener_views.h"
#include "platform/database/store_core.h"
#include "platform/database/store_errors.h"
#include "platform/database/store_sqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform::db_detail {

// Version 1 kept each collection path in every document row and index row,
// and each field name in every index row; version 2 numbers them (see
// kTables in store_file.cpp); version 3 logs each commit's changed documents in one row, where
// version 2 had a row for each. A file of an earlier version is brought up to
// date when it is opened.
constexpr qint64 kSchemaVersion = 3;

using Write = WriteBatch::Write;

class Engine {
public:
    // `lost` is set once the file at the path is found not to be the one
    // opened (and then stays set): the reads of other threads look at it.
    Engine(const QString& path, SharedIndexRules& rules, std::atomic<bool>& lost)
        : m_path(path), m_shared(rules), m_lost(lost)
    {
        open();
    }

    [[nodiscard]] FileIdentity identity() const { return m_identity; }
    // The schema version the file had when it was opened: 0 when opening made it.
    [[nodiscard]] qint64 schemaFound() const { return m_schemaFound; }

    DocumentSnapshot getDocument(const QString& path);

    QuerySnapshot runQuery(const QuerySpec& spec);

    void commit(std::vector<Write> writes);

    void runTransaction(const std::function<void(Transaction&)>& fn, const StoreCore* owner);

    void listenDocument(quint64 id, const QString& path, StoreCore::DocumentSink sink);

    void listenQuery(quint64 id, const QuerySpec& spec, StoreCore::QuerySink sink);

    void unlisten(quint64 id);

    // Whether there is work for when no job waits: leftovers of ended
    // listeners to free, or the key table of a new result to fill.
    [[nodiscard]] bool hasIdleWork() const;

    // A slice of that work.
    void doIdleWork();

    // Frees a slice of what ended listeners left.
    void freeSomeLeftovers();

    // A write of a commit as far as it can be made ready before the write
    // lock, with no need of the file: checked, whether it holds a server
    // timestamp, and for a set of none the bytes of its data.
    struct PreparedWrite {
        std::exception_ptr error;
        bool stamps = false;
        bool encoded = false;
        QByteArray bytes;
    };
    // Throws the error of the first write the store refuses, unless they were
    // all checked when they were queued (a transaction's). A long list is made
    // ready on a few threads at once.
    enum class Checks { Make, Made };
    static std::vector<PreparedWrite> prepareWrites(const std::vector<Write>& writes, Checks checks);
    // One write made ready; what the store refuses is kept in p.error.
    static void prepareWrite(const Write& write, PreparedWrite& p, Checks checks);
    // A write takes a few microseconds to make ready: a batch of a few
    // hundred is worth the threads.
    static constexpr SliceSizes kPrepareSlices{32, 128};

    // Results of at least this many documents are freed in slices.
    static constexpr qsizetype kLetGoAside = 4096;

    [[nodiscard]] bool hasListeners() const { return !m_listeners.isEmpty(); }

    // Picks up commits of other connections to the file.
    void poll();

    // Within a transaction. Throws "data-loss" for a document that cannot be decoded.
    std::optional<ValueMap> readDocument(const QString& collection, const QString& id)
    {
        Stored stored = loadDocument(collection, id);
        if (stored.damaged)
            throw damagedDocument(collection + QLatin1Char('/') + id);
        return std::move(stored.data);
    }

    Stored loadDocument(const QString& collection, const QString& id) { return loadStored(m_conn, collection, id); }

private:
    void open();
    // Throws "unavailable" once the file at the path is no longer the one
    // opened (removed, or replaced by another): SQLite would carry on with
    // the removed file, acknowledging writes that nobody can ever read.
    void checkFile();
    [[nodiscard]] QString walPath() const { return m_path + QStringLiteral("-wal"); }
    // Makes the store file; false when another process made it first.
    bool createStore(const QString& target);
    // The file's schema version; throws when it is not a store or is newer.
    qint64 validate(Connection& conn);
    // Brings a file of an earlier schema up to date, in one transaction.
    void upgrade();

    [[nodiscard]] qint64 dataVersion()
    {
        Statement s = m_conn.statement("PRAGMA data_version");
        return s.step() ? s.int64(0) : 0;
    }
    [[nodiscard]] qint64 maxChangeSeq()
    {
        Statement s = m_conn.statement(
            "SELECT max(coalesce((SELECT seq + count - 1 FROM commit_log ORDER BY seq DESC LIMIT 1), 0),"
            " coalesce((SELECT value FROM meta WHERE key = 'changeSeqFloor'), 0))");
        return s.step() ? s.int64(0) : 0;
    }

    // The first listener starts from the file's current state.
    void catchUpIfIdle()
    {
        if (hasListeners())
            return;
        m_lastSeq = maxChangeSeq();
        m_dataVersion = dataVersion();
    }

    // The matching documents in order; the paths of damaged ones it came
    // across go to `unreadable`. Within a transaction: the rules are brought
    // up to date first, so the index it uses is the file's.
    std::vector<ResultEntry> execute(const CompiledQuery& q, QStringList& unreadable);

    // Makes the index of the query's field when it has none yet: true once it
    // has one. Without one (the file cannot be written), queries on it read the
    // collection. The damaged documents of the query's collection that making
    // it came across go to `unreadable`.
    bool ensureIndexed(const CompiledQuery& q, QStringList& unreadable);
    void buildIndex(const QString& collectionId, const QString& field, QStringList& damaged);
    [[nodiscard]] bool hasRulesTable();
    void createRulesTable();
    [[nodiscard]] qint64 storedRulesVersion();
    // The rules as the file says; within a transaction.
    void loadIndexRules();
    void refreshIndexRules()
    {
        if (storedRulesVersion() != m_rules.version)
            loadIndexRules();
    }
    void bumpRulesVersion();
    // What the writes of one commit into one collection look up once.
    struct CollectionWrites {
        QString path;
        qint64 number = 0;             // 0 while the collection has none
        bool every = true;             // every top-level field has an index, else only these:
        std::vector<QString> fields;   // in name order
        std::vector<QByteArray> names; // the same, as UTF-8
    };
    using CommitCollections = std::map<QString, CollectionWrites, std::less<>>;
    CollectionWrites& collectionWrites(CommitCollections& all, QStringView path);
    // The document as the write needs it: whole for an update, which merges
    // into it; else only its indexed fields (a document that exists has a
    // map, maybe empty), which is all that a replace or delete changes. Its
    // bytes come too, so that a write that leaves them as they are is seen.
    Stored loadForWrite(CollectionWrites& c, QByteArrayView id, bool whole);
    // The collections of the store with this id.
    [[nodiscard]] QStringList collectionsWithId(const QString& collectionId);

public:
    void learnIndexes(const QString& collectionId);

private:
    void beginWrite();
    void finishWrite();
    void rollback()
    {
        m_conn.execRaw("ROLLBACK");
        m_collections.pending.clear();
        m_fields.pending.clear();
    }
    // The numbers of collection paths and field names (see kTables), within a
    // write transaction; a name without one is given the next.
    struct Numbering {
        QHash<QString, qint64> committed; // numbers never change: kept while the file is open
        QHash<QString, qint64> pending;   // given by the write under way
        // A collection per patient (their visits, say) makes many: past a
        // few thousand the kept ones start afresh, and are read again.
        void keep(const QString& name, qint64 number)
        {
            if (committed.size() >= 4096)
                committed.clear();
            committed.insert(name, number);
        }
    };
    qint64 numberOf(Numbering& numbers, const QString& name, const char* select, const char* insert);
    // The number a name has, or 0 when it has none yet.
    qint64 existingNumber(Numbering& numbers, const QString& name, const char* select);
    qint64 collectionNumber(const QString& path)
    {
        return numberOf(m_collections, path, "SELECT num FROM collections WHERE path = ?1",
                        "INSERT INTO collections(path) VALUES (?1)");
    }
    qint64 fieldNumber(const QString& name)
    {
        return numberOf(m_fields, name, "SELECT num FROM fields WHERE name = ?1",
                        "INSERT INTO fields(name) VALUES (?1)");
    }
    // `prepared` holds prepareWrites(writes), or is being filled by
    // `preparing`: each write waits for its own, and a refused one throws.
    void applyWrites(const std::vector<Write>& writes, const std::vector<PreparedWrite>& prepared,
                     SlicesAside* preparing = nullptr);
    // Writes a document's bytes (encodeDocument of its data), or deletes it
    // where there are none, and its index rows.
    void storeDocument(CollectionWrites& c, QByteArrayView id, const Stored& old, const std::optional<ValueMap>& data,
                       const QByteArray& bytes);

    void drainChanges();
    void resyncAll();

    QString m_path;
    SharedIndexRules& m_shared;
    std::atomic<bool>& m_lost;
    IndexRules m_rules; // the worker's own copy of m_shared
    Connection m_conn;
    FileIdentity m_identity;
    std::optional<FileIdentity> m_walIdentity;
    qint64 m_schemaFound = kSchemaVersion;
    Numbering m_collections;
    Numbering m_fields;
    qint64 m_lastSeq = 0;
    qint64 m_dataVersion = -1;
    ListenerViews m_listeners;
    // The results of ended listeners, freed in slices (see freeSomeLeftovers).
    struct Leftover {
        QList<DocumentSnapshot> docs;
        QList<Slot> places;
        IdKeys keys;
    };
    std::deque<Leftover> m_leftovers;

public:
    QStringList collectionPathsUnder(const QString& documentPath);
};

} // namespace platform::db_detail
