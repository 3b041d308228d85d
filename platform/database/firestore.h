#pragma once

// The embedded document store: the product's default backend for the cloud
// document database. One SQLite file per cloud project, of schema version 3:
// collection paths and indexed field names are numbered in tables of their
// own, each document is kept as its bytes under its collection's number and
// id, each indexed top-level field has an index row, and a log with a row per
// commit, of the paths it changed, serves the listeners of other processes
// (store_core.cpp describes the tables). A file of an earlier version is
// brought up to date when it is opened.
//
// Paths are "collection/id/collection/id...". A collection path has an odd
// number of segments, a document path an even number; empty segments are
// refused with "invalid-argument".
//
// Asynchronous operations return QCoro::Task. Writes, transactions and
// listeners run their SQLite work on the store's single worker thread, and
// the awaiting coroutine resumes on the thread that awaited. A read (get or
// query) is answered at once on the calling thread, from a connection of its
// own that only reads (the log lets it read beside the worker's writes), when
// no write of this process is still on its way, so that a read asked after a
// write sees it; otherwise the worker answers it. Streams deliver on the
// thread that listened.
//
// A query whose result runs to thousands of documents (a clinic's patient
// list) reads its collection once and matches and sorts the documents itself,
// on a few threads, rather than looking each one up from its index. The
// documents of every result, and of a get, are checked when read and decoded
// when first asked for (see DocumentSnapshot::data and forEachField). The
// results are the same.

#include "platform/async/stream.h"
#include "platform/async/task.h"
#include "platform/database/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform {

namespace db_detail {
class StoreBackend;
class StoredDocument;
} // namespace db_detail

// code(): "not-found", "unavailable", "aborted", "invalid-argument",
// "permission-denied", "failed-precondition", "data-loss",
// "resource-exhausted" (the disk is full; nothing was written) or "internal".
// what(): "[code] message".
class DatabaseException : public std::runtime_error {
public:
    DatabaseException(QString code, QString message);
    [[nodiscard]] QString code() const { return m_code; }
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

class DocumentReference;
class CollectionReference;

// One read of one document.
class DocumentSnapshot {
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(QString path, std::optional<ValueMap> data);
    // A document of the store's own whose fields are decoded when first read.
    DocumentSnapshot(QString path, std::shared_ptr<const db_detail::StoredDocument> stored);

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] bool exists() const { return m_data.has_value() || m_stored; }
    // The fields, or none when the document does not exist. A document read
    // from the store is decoded here, the first time it is asked for.
    [[nodiscard]] const std::optional<ValueMap>& data() const;
    // The fields, or an empty map when the document does not exist.
    [[nodiscard]] ValueMap dataOrEmpty() const { return data().value_or(ValueMap{}); }
    // One field, or null when absent.
    [[nodiscard]] Value get(const QString& field) const;
    // Calls fn(name, value) for each field in name order (for none when the
    // document does not exist). A document not decoded yet is read straight
    // from its stored form and nothing is kept: for making records out of a
    // long result without building every document's map.
    void forEachField(const std::function<void(const QString& name, const Value& value)>& fn) const;

    friend bool operator==(const DocumentSnapshot& a, const DocumentSnapshot& b)
    {
        return a.m_path == b.m_path && a.data() == b.data();
    }

private:
    QString m_path;
    std::optional<ValueMap> m_data;
    std::shared_ptr<const db_detail::StoredDocument> m_stored;
};

// The result of a query: every matching document (all exist), in query order.
class QuerySnapshot {
public:
    QuerySnapshot() = default;
    explicit QuerySnapshot(QList<DocumentSnapshot> docs, QStringList unreadablePaths = {})
        : m_docs(std::move(docs)), m_unreadable(std::move(unreadablePaths))
    {
    }
    [[nodiscard]] const QList<DocumentSnapshot>& docs() const { return m_docs; }
    [[nodiscard]] qsizetype size() const { return m_docs.size(); }
    [[nodiscard]] bool isEmpty() const { return m_docs.isEmpty(); }
    // The paths, in order, of documents the query came across but could not
    // decode (damaged in the file). They are left out of docs(), so one
    // damaged document never hides its neighbours; each can still be
    // replaced or deleted.
    [[nodiscard]] const QStringList& unreadablePaths() const { return m_unreadable; }

    friend bool operator==(const QuerySnapshot&, const QuerySnapshot&) = default;

private:
    QList<DocumentSnapshot> m_docs;
    QStringList m_unreadable;
};

// What a query asks for: equality filters, at most one range (at or above,
// strictly below) and at most one ordering. With a range and an ordering, both
// name the same field. With no filter and no ordering, the whole collection in
// document-id order.
struct QuerySpec {
    struct Equality {
        QString field;
        Value value;
        friend bool operator==(const Equality&, const Equality&) = default;
    };
    QString collectionPath;
    QList<Equality> equalities;
    QString rangeField;
    std::optional<Value> atOrAbove;     // field >= value
    std::optional<Value> strictlyBelow; // field < value
    QString orderField;
    bool descending = false;
};

class Query {
public:
    // A query of no store; every operation fails "failed-precondition".
    Query() = default;

    Query where(const QString& field, const Value& isEqualTo) const;
    Query whereAtOrAbove(const QString& field, const Value& value) const;     // >=
    Query whereStrictlyBelow(const QString& field, const Value& value) const; // <
    Query orderBy(const QString& field, bool descending = false) const;

    // Throws DatabaseException "invalid-argument" at once for an unsupported
    // combination (two range fields, range and order on different fields).
    [[nodiscard]] QCoro::Task<QuerySnapshot> get() const;
    // The current result first, then one event after each change of the result.
    [[nodiscard]] Stream<QuerySnapshot> snapshots() const;

    [[nodiscard]] const QuerySpec& spec() const { return m_spec; }

protected:
    Query(std::shared_ptr<db_detail::StoreBackend> core, QuerySpec spec);
    // Throws the first problem the builders found, or one of the combination.
    void checkSupported() const;
    // Why a range on `field` against `value` cannot be added to this query, or nothing.
    [[nodiscard]] QString rangeProblem(const QString& field, const Value& value) const;
    std::shared_ptr<db_detail::StoreBackend> m_core;
    QuerySpec m_spec;
    QString m_problem; // set by a builder given an unsupported condition

    friend class CollectionReference;
};

class DocumentReference {
public:
    DocumentReference() = default;

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] CollectionReference parent() const;
    [[nodiscard]] CollectionReference collection(const QString& relativePath) const;

    [[nodiscard]] QCoro::Task<DocumentSnapshot> get() const;
    // Creates or wholly replaces the document.
    [[nodiscard]] QCoro::Task<void> set(const ValueMap& data) const;
    // Changes only the given keys; fails "not-found" when the document is missing.
    [[nodiscard]] QCoro::Task<void> update(const ValueMap& data) const;
    [[nodiscard]] QCoro::Task<void> remove() const;
    // The current state first, then one event after each change of the document.
    [[nodiscard]] Stream<DocumentSnapshot> snapshots() const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b) { return a.m_path == b.m_path; }

private:
    DocumentReference(std::shared_ptr<db_detail::StoreBackend> core, QString path);
    std::shared_ptr<db_detail::StoreBackend> m_core;
    QString m_path;

    friend class CollectionReference;
    friend class Firestore;
    friend class db_detail::StoreBackend;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString path() const { return m_spec.collectionPath; }
    // A document by id.
    [[nodiscard]] DocumentReference doc(const QString& id) const;
    // A new document with a generated id (20 characters from a cryptographic
    // source), readable before any write.
    [[nodiscard]] DocumentReference doc() const;
    // Creates a document with a generated id.
    [[nodiscard]] QCoro::Task<DocumentReference> add(const ValueMap& data) const;

private:
    CollectionReference(std::shared_ptr<db_detail::StoreBackend> core, QString path);
    friend class Firestore;
    friend class DocumentReference;
};

// A typed view of a document: reads yield the record, or none when the
// document does not exist.
template <class T>
class TypedDocumentReference {
public:
    using Reader = std::function<T(const DocumentSnapshot&)>;
    using Writer = std::function<ValueMap(const T&)>;

    TypedDocumentReference(DocumentReference ref, Reader reader, Writer writer)
        : m_ref(std::move(ref)), m_reader(std::move(reader)), m_writer(std::move(writer))
    {
    }
    [[nodiscard]] const DocumentReference& reference() const { return m_ref; }
    [[nodiscard]] QCoro::Task<std::optional<T>> get() const
    {
        auto ref = m_ref;
        auto reader = m_reader;
        QCoro::Task<DocumentSnapshot> pending = ref.get();
        const DocumentSnapshot snap = co_await pending;
        if (!snap.exists())
            co_return std::nullopt;
        co_return reader(snap);
    }
    [[nodiscard]] QCoro::Task<void> set(const T& value) const { return m_ref.set(m_writer(value)); }

private:
    DocumentReference m_ref;
    Reader m_reader;
    Writer m_writer;
};

// Runs on the store's worker thread inside one SQLite write transaction. All
// reads come before any write: a get() after a queued write throws
// DatabaseException "invalid-argument". Queued writes commit together when
// the function returns; if it throws, nothing is written and its exception
// is the transaction's result. The function holds the file's write lock while
// it runs, so it runs once (no retries) and must not wait for the store itself
// (no awaiting of the store's tasks inside it).
class Transaction {
public:
    virtual ~Transaction() = default;
    virtual DocumentSnapshot get(const DocumentReference& ref) = 0;
    virtual void set(const DocumentReference& ref, const ValueMap& data) = 0;
    // Fails "not-found" at commit when the document is missing.
    virtual void update(const DocumentReference& ref, const ValueMap& data) = 0;
    virtual void remove(const DocumentReference& ref) = 0;
};

// Queued writes committed together. At most 500 writes per batch; a commit of
// more fails "invalid-argument" and writes nothing.
class WriteBatch {
public:
    WriteBatch& set(const DocumentReference& ref, const ValueMap& data);
    WriteBatch& update(const DocumentReference& ref, const ValueMap& data);
    WriteBatch& remove(const DocumentReference& ref);
    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_writes.size()); }
    [[nodiscard]] QCoro::Task<void> commit();

    struct Write {
        enum class Kind { Set, Update, Delete } kind;
        QString path;
        ValueMap data;
    };

private:
    explicit WriteBatch(std::shared_ptr<db_detail::StoreBackend> core) : m_core(std::move(core)) { }
    std::shared_ptr<db_detail::StoreBackend> m_core;
    std::vector<Write> m_writes;
    bool m_committed = false;
    friend class Firestore;
};

// A handle to one store file; cheap to copy, all copies share the store.
class Firestore {
public:
    Firestore() = default;

    // Opens (creating when absent) the store file. A file of an earlier
    // schema is brought up to date first, in one transaction: when that fails
    // it is left as it was, and the error says so. Throws DatabaseException:
    // "data-loss" for a file that is not a store or is corrupt,
    // "failed-precondition" for a store written by a newer schema,
    // "unavailable" when the file cannot be opened (or, for one of an earlier
    // schema, written). Any other file is left untouched.
    static Firestore open(const QString& filePath);

    // The store on a database server that a connection address names (a
    // libpq URL or key=value string, "postgresql://clinic@db.example/olvex"),
    // shared by every computer of a clinic, with the same operations and
    // results as a store file. The password comes from ~/.pgpass or the file
    // PGPASSFILE names; an address holding one is refused. Creates the
    // store's tables when the database has none. Throws DatabaseException:
    // "invalid-argument" for an address that holds a password or cannot be
    // read, "unavailable" when the server cannot be reached,
    // "permission-denied" when it refuses the role, "failed-precondition"
    // for tables of a newer version, "data-loss" for tables of another
    // program. A lost connection fails operations with "unavailable" and ends
    // streams with that error; the next operation connects again.
    static Firestore connect(const QString& url);

    [[nodiscard]] bool isValid() const { return static_cast<bool>(m_core); }
    // The store file, or empty for a store on a server.
    [[nodiscard]] QString filePath() const;
    // The file, or the role, server and database (never a password), for messages.
    [[nodiscard]] QString location() const;

    [[nodiscard]] CollectionReference collection(const QString& path) const;
    [[nodiscard]] DocumentReference doc(const QString& path) const;
    [[nodiscard]] WriteBatch batch() const;

    // Collections with this id (the last segment of their path, at any depth)
    // index from now on only the top-level fields their queries need (the
    // range, first equality or ordering field), each from the first query that
    // needs it; other collections index every top-level field. Results are the
    // same either way: this saves the file the index rows of fields no query
    // uses (free text, say) and their writes. The choice is kept in the file
    // and holds for every process on it. Throws "invalid-argument" for an id
    // that is empty, holds "/" or is not valid Unicode text.
    [[nodiscard]] QCoro::Task<void> learnIndexes(const QString& collectionId) const;

    // Runs fn on the worker thread in one transaction (see Transaction).
    template <class T>
    [[nodiscard]] QCoro::Task<T> runTransaction(std::function<T(Transaction&)> fn) const
    {
        auto result = std::make_shared<std::optional<T>>();
        std::function<void(Transaction&)> body = [fn = std::move(fn), result](Transaction& tx) {
            result->emplace(fn(tx));
        };
        // Awaited from a named task: GCC 12 mishandles temporaries inside co_await.
        QCoro::Task<void> pending = runTransactionImpl(std::move(body));
        co_await pending;
        co_return std::move(**result);
    }
    [[nodiscard]] QCoro::Task<void> runTransaction(std::function<void(Transaction&)> fn) const
    {
        return runTransactionImpl(std::move(fn));
    }

    friend bool operator==(const Firestore& a, const Firestore& b) { return a.m_core == b.m_core; }

    // The paths of every collection beneath a document, at any depth, that
    // holds at least one document (whether or not the documents between
    // exist), in the order of their UTF-8 bytes. Throws "invalid-argument"
    // for a path that is no document path.
    [[nodiscard]] QCoro::Task<QStringList> collectionPathsUnder(const QString& documentPath) const;

    // Creates or upgrades the store's tables on a database server (see
    // connect(), same errors) and says which schema version it found (0: the
    // database had none) and which it left.
    struct ServerSchema {
        qint64 before = 0;
        qint64 after = 0;
    };
    static ServerSchema migrateServer(const QString& url);
    // Opens a store file as open() does (same errors) and says which schema
    // version it found (0: opening made the file) and which it left. A file
    // this process has open already reports what its first opening found.
    struct FileSchema {
        QString filePath;
        qint64 before = 0;
        qint64 after = 0;
    };
    static FileSchema migrateFile(const QString& filePath);
    // The role, server and database a connection address names (never a
    // password), for messages, without connecting.
    static QString describeServer(const QString& url);

private:
    explicit Firestore(std::shared_ptr<db_detail::StoreBackend> core) : m_core(std::move(core)) { }
    [[nodiscard]] QCoro::Task<void> runTransactionImpl(std::function<void(Transaction&)> fn) const;
    std::shared_ptr<db_detail::StoreBackend> m_core;
};

} // namespace platform
