#include "platform/database/postgres/postgres_core.h"

#include "platform/database/compiled_query.h"
#include "platform/database/document_codec.h"
#include "platform/database/listener_views.h"
#include "platform/database/store_errors.h"
#include "platform/database/write_checks.h"

#include <QDebug>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace platform::db_detail {

namespace {

constexpr qint64 kSchemaVersion = 1;
constexpr char kFormatName[] = "olvex-document-store";
constexpr qsizetype kMaxBatchWrites = 500;
// A transaction that keeps meeting conflicting commits gives up after this many runs.
constexpr int kMaxTransactionAttempts = 25;
// How long a connection attempt may take before the store says "unavailable".
constexpr char kConnectTimeoutSeconds[] = "10";
constexpr unsigned kByteaOid = 17;
constexpr unsigned kByteaArrayOid = 1001;
constexpr char kChannel[] = "olvex_documents";

using Write = WriteBatch::Write;

// A failure the server reported, with its SQLSTATE kept so that conflicts can be told apart.
class ServerError : public DatabaseException {
public:
    ServerError(QString code, QString message, QByteArray sqlState)
        : DatabaseException(std::move(code), std::move(message)), m_sqlState(std::move(sqlState))
    {
    }
    [[nodiscard]] const QByteArray& sqlState() const { return m_sqlState; }
    // A serialization failure or a deadlock: running the work again may succeed.
    [[nodiscard]] bool isConflict() const { return m_sqlState == "40001" || m_sqlState == "40P01"; }

private:
    QByteArray m_sqlState;
};

// The store's code for a server's SQLSTATE.
QString codeFor(const QByteArray& state, bool connectionLost)
{
    if (connectionLost)
        return QStringLiteral("unavailable");
    const QByteArray cls = state.left(2);
    if (state == "40001" || state == "40P01")
        return QStringLiteral("aborted");
    if (state == "42501" || cls == "28")
        return QStringLiteral("permission-denied");
    if (state == "53100")
        return QStringLiteral("resource-exhausted");
    if (cls == "08" || cls == "53" || cls == "57" || cls == "58" || state == "3D000")
        return QStringLiteral("unavailable");
    if (cls == "22" || cls == "54")
        return QStringLiteral("invalid-argument");
    return QStringLiteral("internal");
}

ServerError serverError(PGconn* conn, const PGresult* result, const QString& what)
{
    QByteArray state;
    QString detail;
    if (result) {
        if (const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = s;
        if (const char* m = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            detail = QString::fromUtf8(m);
    }
    if (detail.isEmpty() && conn)
        detail = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const bool lost = !conn || PQstatus(conn) != CONNECTION_OK;
    QString message = what;
    if (state == "53100")
        message = QStringLiteral("The database server's disk is full. %1.").arg(what);
    else if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    return ServerError(codeFor(state, lost), message, state);
}

// The host (or socket folder) and database a connection string names, for
// messages; the password is never part of it.
QString describe(const QString& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return QStringLiteral("(an invalid database address)");
    }
    QString host;
    QString port;
    QString db;
    QString user;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString value = QString::fromUtf8(o->val);
        if (qstrcmp(o->keyword, "host") == 0)
            host = value;
        else if (qstrcmp(o->keyword, "port") == 0)
            port = value;
        else if (qstrcmp(o->keyword, "dbname") == 0)
            db = value;
        else if (qstrcmp(o->keyword, "user") == 0)
            user = value;
    }
    PQconninfoFree(options);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QString out = user.isEmpty() ? host : user + QLatin1Char('@') + host;
    if (!port.isEmpty())
        out += QLatin1Char(':') + port;
    return out + QLatin1Char('/') + (db.isEmpty() ? QStringLiteral("(default database)") : db);
}

// One result, freed with it.
class Result {
public:
    explicit Result(PGresult* r = nullptr) : m_r(r) { }
    ~Result() { PQclear(m_r); }
    Result(Result&& other) noexcept : m_r(std::exchange(other.m_r, nullptr)) { }
    Result& operator=(Result&& other) noexcept
    {
        std::swap(m_r, other.m_r);
        return *this;
    }
    [[nodiscard]] PGresult* get() const { return m_r; }
    [[nodiscard]] int rows() const { return PQntuples(m_r); }
    [[nodiscard]] bool isNull(int row, int col) const { return PQgetisnull(m_r, row, col) != 0; }
    [[nodiscard]] QByteArray bytes(int row, int col) const
    {
        return QByteArray(PQgetvalue(m_r, row, col), PQgetlength(m_r, row, col));
    }
    [[nodiscard]] QString text(int row, int col) const { return QString::fromUtf8(bytes(row, col)); }
    // A binary int8 column.
    [[nodiscard]] qint64 int64(int row, int col) const
    {
        const QByteArray b = bytes(row, col);
        if (b.size() != 8)
            return 0;
        quint64 v = 0;
        for (const char c : b)
            v = (v << 8) | static_cast<unsigned char>(c);
        return static_cast<qint64>(v);
    }

private:
    PGresult* m_r;
};

// The connection of the worker thread: statements prepared once per connection.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    void connect(const QString& url, const QString& description)
    {
        close();
        const QByteArray urlBytes = url.toUtf8();
        // Defaults first: whatever the address itself says wins.
        const char* keys[] = {"connect_timeout", "fallback_application_name", "client_encoding", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, "olvex", "UTF8", urlBytes.constData(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 1);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            const QString detail = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
            const bool refused = detail.contains(QLatin1String("password authentication failed")) ||
                                 detail.contains(QLatin1String("no password supplied")) ||
                                 detail.contains(QLatin1String("permission denied")) ||
                                 detail.contains(QLatin1String("no pg_hba.conf entry"));
            close();
            throw DatabaseException(
                refused ? QStringLiteral("permission-denied") : QStringLiteral("unavailable"),
                QStringLiteral("The clinic database server %1 cannot be reached: %2").arg(description, detail));
        }
    }
    void close()
    {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        m_prepared.clear();
    }
    [[nodiscard]] bool isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }
    [[nodiscard]] PGconn* raw() const { return m_conn; }

    // A statement without parameters; throws on failure.
    Result exec(const char* sql, const QString& what)
    {
        requireOpen(what);
        Result r(PQexec(m_conn, sql));
        check(r, what);
        return r;
    }

    // A constant statement with bytea parameters (bound as raw bytes), results in binary.
    // With `type` kByteaArrayOid every parameter is a bytea[] (see byteaArray()).
    Result run(const char* sql, std::initializer_list<QByteArray> params, const QString& what,
               unsigned type = kByteaOid)
    {
        requireOpen(what);
        auto it = m_prepared.find(sql);
        if (it == m_prepared.end()) {
            const QByteArray name = "olvex_" + QByteArray::number(m_prepared.size());
            std::vector<unsigned> types(params.size(), type);
            Result prepared(PQprepare(m_conn, name.constData(), sql, static_cast<int>(params.size()), types.data()));
            check(prepared, what);
            it = m_prepared.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const QByteArray& p : params) {
            values.push_back(p.constData());
            lengths.push_back(static_cast<int>(p.size()));
            formats.push_back(1);
        }
        Result r(PQexecPrepared(m_conn, it->second.constData(), static_cast<int>(values.size()), values.data(),
                                lengths.data(), formats.data(), 1));
        check(r, what);
        return r;
    }

private:
    void requireOpen(const QString& what)
    {
        if (!isOpen())
            throw ServerError(QStringLiteral("unavailable"),
                              QStringLiteral("%1: the connection to the database server was lost.").arg(what), {});
    }
    void check(const Result& r, const QString& what)
    {
        const ExecStatusType status = r.get() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        throw serverError(m_conn, r.get(), what);
    }

    PGconn* m_conn = nullptr;
    std::unordered_map<const char*, QByteArray> m_prepared;
};

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

void appendInt32(QByteArray& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

// A one-dimensional bytea[] in the server's binary array format, so that one
// statement carries the rows of a whole commit (through unnest()).
QByteArray byteaArray(const std::vector<QByteArray>& items)
{
    QByteArray out;
    appendInt32(out, 1); // dimensions
    appendInt32(out, 0); // no nulls
    appendInt32(out, kByteaOid);
    appendInt32(out, static_cast<quint32>(items.size()));
    appendInt32(out, 1); // lower bound
    for (const QByteArray& item : items) {
        appendInt32(out, static_cast<quint32>(item.size()));
        out.append(item);
    }
    return out;
}

// Columns of rows, built one row at a time.
struct Rows {
    std::vector<std::vector<QByteArray>> columns;
    explicit Rows(size_t width) : columns(width) { }
    void add(std::initializer_list<QByteArray> row)
    {
        size_t c = 0;
        for (const QByteArray& v : row)
            columns[c++].push_back(v);
    }
    [[nodiscard]] bool empty() const { return columns.front().empty(); }
    [[nodiscard]] QByteArray column(size_t c) const { return byteaArray(columns[c]); }
};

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

// The schema, made in one transaction. The commit clock function takes one
// lock that every writer of the store takes, so commits that use it follow
// each other and each one's time is later than the one before, whatever the
// clocks of the clients say.
constexpr char kCreateSchema[] = R"SQL(
CREATE TABLE olvex_meta(key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE olvex_documents(
  collection bytea NOT NULL,
  id bytea NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY (collection, id));
CREATE TABLE olvex_field_index(
  collection bytea NOT NULL,
  field bytea NOT NULL,
  key bytea NOT NULL,
  id bytea NOT NULL,
  PRIMARY KEY (collection, field, key, id));
CREATE INDEX olvex_field_index_by_document ON olvex_field_index(collection, id);
CREATE SEQUENCE olvex_commit_clock;
CREATE FUNCTION olvex_next_commit_time() RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
  t bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(7318270533911301201);
  SELECT greatest(last_value + 1, floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint)
    INTO t FROM olvex_commit_clock;
  PERFORM setval('olvex_commit_clock', t);
  RETURN t;
END $$;
CREATE FUNCTION olvex_notify_document() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  p text;
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    PERFORM pg_notify('olvex_documents', '*');
    RETURN NULL;
  END IF;
  IF TG_OP <> 'INSERT' THEN
    p := encode(OLD.collection, 'hex') || '/' || encode(OLD.id, 'hex');
    PERFORM pg_notify('olvex_documents', CASE WHEN octet_length(p) < 7900 THEN p ELSE '*' END);
  END IF;
  IF TG_OP <> 'DELETE' THEN
    p := encode(NEW.collection, 'hex') || '/' || encode(NEW.id, 'hex');
    PERFORM pg_notify('olvex_documents', CASE WHEN octet_length(p) < 7900 THEN p ELSE '*' END);
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER olvex_documents_changed AFTER INSERT OR UPDATE OR DELETE ON olvex_documents
  FOR EACH ROW EXECUTE FUNCTION olvex_notify_document();
CREATE TRIGGER olvex_documents_emptied AFTER TRUNCATE ON olvex_documents
  FOR EACH STATEMENT EXECUTE FUNCTION olvex_notify_document();
)SQL";

// Taken while the schema is looked at or made, so two first clients never make it twice.
constexpr char kLockSchema[] = "SELECT pg_advisory_xact_lock(7318270533911301200)";

} // namespace

// --- The worker's side -------------------------------------------------------------

class PgEngine {
public:
    PgEngine(QString url, QString description) : m_url(std::move(url)), m_description(std::move(description))
    {
        connect();
    }

    [[nodiscard]] int socket() const { return m_conn.isOpen() ? PQsocket(m_conn.raw()) : -1; }
    [[nodiscard]] bool hasListeners() const { return !m_listeners.isEmpty(); }

    DocumentSnapshot getDocument(const QString& path)
    {
        const auto [collection, id] = splitDocumentPath(path);
        return guarded([&] { return DocumentSnapshot(path, readDocument(collection, id)); });
    }

    QuerySnapshot runQuery(const QuerySpec& spec)
    {
        const CompiledQuery q = compileServerQuery(spec);
        return guarded([&] {
            QStringList unreadable;
            std::vector<ResultEntry> entries = execute(q, unreadable);
            QList<DocumentSnapshot> docs;
            docs.reserve(static_cast<qsizetype>(entries.size()));
            for (auto& entry : entries)
                docs.append(std::move(entry.snapshot));
            return QuerySnapshot(std::move(docs), std::move(unreadable));
        });
    }

    void commit(const std::vector<Write>& writes)
    {
        if (static_cast<qsizetype>(writes.size()) > kMaxBatchWrites)
            invalidArgument(
                QStringLiteral("A batch holds at most %1 writes, not %2.").arg(kMaxBatchWrites).arg(writes.size()));
        if (writes.empty())
            return;
        for (const Write& write : writes)
            checkWrite(write);
        // Read committed: once the commit clock's lock is held, every statement
        // sees the latest commits, so merges never work on a stale document.
        inTransaction("BEGIN ISOLATION LEVEL READ COMMITTED", QStringLiteral("The write could not start"),
                      [&] { applyWrites(writes); });
        takeNotifications();
    }

    void runTransaction(const std::function<void(Transaction&)>& fn, const StoreBackend* owner);

    void listenDocument(quint64 id, const QString& path, PostgresCore::DocumentSink sink)
    {
        try {
            const auto [collection, docId] = splitDocumentPath(path);
            DocumentListener listener{path, collection, docId, sink, {}, false, nullptr};
            listener.current = guarded([&] { return DocumentSnapshot(path, readDocument(collection, docId)); });
            sink->add(listener.current);
            m_listeners.documents.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void listenQuery(quint64 id, const QuerySpec& spec, PostgresCore::QuerySink sink)
    {
        try {
            QueryListener listener{compileServerQuery(spec), sink, {}, {}, {}, {}, false};
            guarded([&] {
                QStringList unreadable;
                std::vector<ResultEntry> entries = execute(listener.query, unreadable);
                listener.reset(std::move(entries), std::move(unreadable));
                return 0;
            });
            sink->add(listener.snapshot());
            m_listeners.queries.emplace(id, std::move(listener));
        } catch (...) {
            sink->addError(std::current_exception());
        }
    }

    void unlisten(quint64 id)
    {
        m_listeners.documents.erase(id);
        m_listeners.queries.erase(id);
    }

    // The server's socket has something to read: notifications, or the end of the connection.
    void onReadable()
    {
        if (!m_conn.isOpen())
            return;
        if (PQconsumeInput(m_conn.raw()) == 0 || PQstatus(m_conn.raw()) != CONNECTION_OK) {
            connectionLost(QString::fromUtf8(PQerrorMessage(m_conn.raw())).trimmed());
            return;
        }
        takeNotifications();
    }

    struct Stored {
        std::optional<ValueMap> data;
        bool damaged = false;
    };
    Stored loadDocument(const QString& collection, const QString& id)
    {
        Result r = m_conn.run("SELECT data FROM olvex_documents WHERE collection = $1 AND id = $2",
                              {utf8(collection), utf8(id)}, QStringLiteral("A document could not be read"));
        if (r.rows() == 0)
            return {};
        try {
            return {decodeDocument(r.bytes(0, 0)), false};
        } catch (const DatabaseException&) {
            return {std::nullopt, true};
        }
    }
    std::optional<ValueMap> readDocument(const QString& collection, const QString& id)
    {
        Stored stored = loadDocument(collection, id);
        if (stored.damaged)
            throw damagedDocument(collection + QLatin1Char('/') + id);
        return std::move(stored.data);
    }

    // Connected, or connects. Throws "unavailable" when the server cannot be reached.
    void ensureConnected()
    {
        if (!m_conn.isOpen())
            connect();
    }

    void applyWrites(const std::vector<Write>& writes);
    void finishCommit()
    {
        Result r = m_conn.exec("COMMIT", QStringLiteral("The write could not be committed"));
        // A transaction the server has already failed answers COMMIT with a
        // rollback, not an error: that must never be taken for a commit.
        if (qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
            throw ServerError(QStringLiteral("aborted"), QStringLiteral("The write was rolled back by the server."),
                              "40001");
    }
    void rollback()
    {
        if (m_conn.isOpen())
            PQclear(PQexec(m_conn.raw(), "ROLLBACK"));
    }

    // Runs work on the connection, connecting first when needed; a failure
    // that lost the connection ends the streams too.
    template <class F>
    auto guarded(F&& work) -> decltype(work())
    {
        ensureConnected();
        try {
            return work();
        } catch (const ServerError&) {
            if (!m_conn.isOpen())
                connectionLost(QString());
            throw;
        }
    }

    static void backOff(int attempt)
    {
        const int ceiling = std::min(50, 1 << std::min(attempt, 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + QRandomGenerator::global()->bounded(ceiling)));
    }

    // Runs `work` in one transaction begun by the statement `begin`, and
    // commits it; runs it again, after a short random wait, while the server
    // fails it for a conflict with another client's commit (at most
    // kMaxTransactionAttempts runs).
    template <class F>
    void inTransaction(const char* begin, const QString& what, F&& work)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                guarded([&] {
                    m_conn.exec(begin, what);
                    try {
                        work();
                        finishCommit();
                    } catch (...) {
                        rollback();
                        throw;
                    }
                    return 0;
                });
                return;
            } catch (const ServerError& e) {
                if (!e.isConflict() || attempt >= kMaxTransactionAttempts)
                    throw;
                backOff(attempt);
            }
        }
    }

private:
    void connect()
    {
        m_conn.connect(m_url, m_description);
        try {
            prepareSchema();
            m_conn.exec("LISTEN olvex_documents", QStringLiteral("The store could not listen for changes"));
        } catch (...) {
            m_conn.close();
            throw;
        }
    }

    void prepareSchema();
    std::vector<ResultEntry> execute(const CompiledQuery& q, QStringList& unreadable);
    void takeNotifications();
    void resyncAll();
    void connectionLost(const QString& detail)
    {
        m_conn.close();
        const auto error = std::make_exception_ptr(DatabaseException(
            QStringLiteral("unavailable"),
            QStringLiteral("The connection to the clinic database server %1 was lost%2")
                .arg(m_description, detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail)));
        m_listeners.fail(error);
    }

    QString m_url;
    QString m_description;
    Connection m_conn;
    ListenerViews m_listeners;

    friend class PgTransaction;

public:
    QStringList collectionPathsUnder(const QString& documentPath);
    // The schema version the last connection found: 0 when it made the tables.
    [[nodiscard]] qint64 schemaVersionFound() const { return m_schemaVersionFound; }

private:
    qint64 m_schemaVersionFound = 0;
};

// --- Schema ------------------------------------------------------------------------

void PgEngine::prepareSchema()
{
    const QString what = QStringLiteral("The store's tables could not be prepared");
    m_conn.exec("BEGIN", what);
    try {
        m_conn.exec(kLockSchema, what);
        Result present = m_conn.exec("SELECT to_regclass('olvex_meta') IS NOT NULL", what);
        if (PQgetvalue(present.get(), 0, 0)[0] == 't') {
            QString format;
            qint64 version = 0;
            Result meta =
                m_conn.exec("SELECT key, value FROM olvex_meta WHERE key IN ('format', 'schemaVersion')", what);
            for (int row = 0; row < meta.rows(); ++row) {
                const QString key = QString::fromUtf8(PQgetvalue(meta.get(), row, 0));
                const QString value = QString::fromUtf8(PQgetvalue(meta.get(), row, 1));
                if (key == QLatin1String("format"))
                    format = value;
                else
                    version = value.toLongLong();
            }
            if (format != QLatin1String(kFormatName))
                throw DatabaseException(
                    QStringLiteral("data-loss"),
                    QStringLiteral("The database %1 holds tables of another program.").arg(m_description));
            if (version > kSchemaVersion)
                throw DatabaseException(
                    QStringLiteral("failed-precondition"),
                    QStringLiteral("The database %1 was prepared by a newer version of Olvex (schema %2).")
                        .arg(m_description)
                        .arg(version));
            // Version 1 is the first; later versions upgrade here, step by step.
            m_schemaVersionFound = version;
        } else {
            m_schemaVersionFound = 0;
            m_conn.exec(kCreateSchema, what);
            const QByteArray insert = "INSERT INTO olvex_meta(key, value) VALUES ('format', '" +
                                      QByteArray(kFormatName) + "'), ('schemaVersion', '" +
                                      QByteArray::number(kSchemaVersion) + "')";
            m_conn.exec(insert.constData(), what);
        }
        m_conn.exec("COMMIT", what);
    } catch (const ServerError& e) {
        rollback();
        if (e.sqlState() == "42P07" || e.sqlState() == "42723")
            throw DatabaseException(
                QStringLiteral("data-loss"),
                QStringLiteral("The database %1 holds tables of another program.").arg(m_description));
        throw;
    } catch (...) {
        rollback();
        throw;
    }
}

// --- Queries -----------------------------------------------------------------------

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
                unreadable.append(q.collection + QLatin1Char('/') + id);
                continue;
            }
            if (std::optional<QByteArray> key = q.match(data))
                entries.push_back(ResultEntry{Slot{std::move(*key), id.toUtf8()},
                                              DocumentSnapshot(q.collection + QLatin1Char('/') + id, std::move(data))});
        }
    };
    // One index answers the query, as in the embedded store; the rest is
    // checked on the documents it yields. Each is one statement, so one
    // consistent state.
    if (!q.rangeField.isEmpty()) {
        if (q.rangeFirst < q.rangeEnd) {
            collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                               " ON d.collection = f.collection AND d.id = f.id"
                               " WHERE f.collection = $1 AND f.field = $2 AND f.key >= $3 AND f.key < $4",
                               {utf8(q.collection), utf8(q.rangeField), q.rangeFirst, q.rangeEnd}, what));
        }
    } else if (!q.equalities.empty()) {
        collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                           " ON d.collection = f.collection AND d.id = f.id"
                           " WHERE f.collection = $1 AND f.field = $2 AND f.key = $3",
                           {utf8(q.collection), utf8(q.equalities.front().first), q.equalities.front().second}, what));
    } else if (!q.orderField.isEmpty()) {
        collect(m_conn.run("SELECT d.id, d.data FROM olvex_field_index f JOIN olvex_documents d"
                           " ON d.collection = f.collection AND d.id = f.id"
                           " WHERE f.collection = $1 AND f.field = $2",
                           {utf8(q.collection), utf8(q.orderField)}, what));
    } else {
        collect(m_conn.run("SELECT id, data FROM olvex_documents WHERE collection = $1", {utf8(q.collection)}, what));
    }
    std::sort(entries.begin(), entries.end(),
              [&q](const ResultEntry& a, const ResultEntry& b) { return slotLess(a.slot, b.slot, q.descending); });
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
    const Timestamp commitTime = Timestamp::fromMicrosecondsSinceEpoch(clock.int64(0, 0));

    // Every document the commit touches, read in one statement.
    struct Touched {
        QString collection;
        QString id;
        Stored before;
        std::optional<ValueMap> after;
    };
    std::vector<Touched> touched;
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
        Result r = m_conn.run("SELECT d.collection, d.id, d.data FROM unnest($1::bytea[], $2::bytea[]) AS k(c, i)"
                              " JOIN olvex_documents d ON d.collection = k.c AND d.id = k.i",
                              {keys.column(0), keys.column(1)}, what, kByteaArrayOid);
        for (int row = 0; row < r.rows(); ++row) {
            Touched& t = touched[indexOf.value(r.text(row, 0) + QLatin1Char('/') + r.text(row, 1))];
            try {
                t.before = Stored{decodeDocument(r.bytes(row, 2)), false};
            } catch (const DatabaseException&) {
                t.before = Stored{std::nullopt, true};
            }
            t.after = t.before.data;
        }
    }

    // The writes in order, on the documents as they stand in this commit.
    QSet<QString> replaced; // damaged documents a later write replaced or deleted
    for (const Write& write : writes) {
        Touched& t = touched[indexOf.value(write.path)];
        const bool damaged = t.before.damaged && !replaced.contains(write.path);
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
            if (!t.after)
                throw DatabaseException(QStringLiteral("not-found"),
                                        QStringLiteral("No document to update: %1").arg(write.path));
            ValueMap& data = *t.after;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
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
        put.add({c, i, encodeDocument(*t.after)});
    }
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
        if (static_cast<qsizetype>(tx.m_writes.size()) > kMaxBatchWrites)
            invalidArgument(QStringLiteral("A transaction writes at most %1 documents.").arg(kMaxBatchWrites));
        if (!tx.m_writes.empty())
            applyWrites(tx.m_writes);
    });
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
    while (PGnotify* n = PQnotifies(m_conn.raw())) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        if (payload == "*") {
            everything = true;
            continue;
        }
        const qsizetype slash = payload.indexOf('/');
        if (slash < 0)
            continue;
        const QString collection = QString::fromUtf8(QByteArray::fromHex(payload.left(slash)));
        const QString id = QString::fromUtf8(QByteArray::fromHex(payload.mid(slash + 1)));
        const QString path = collection + QLatin1Char('/') + id;
        if (!seen.contains(path)) {
            seen.insert(path);
            changed.emplace_back(collection, id);
        }
    }
    if (!hasListeners() || (changed.empty() && !everything))
        return;
    std::vector<ChangedDocument> changes;
    try {
        if (everything) {
            resyncAll();
        } else {
            const auto load = [this](const QString& collection, const QString& id) {
                return loadDocument(collection, id);
            };
            for (const auto& [collection, id] : changed)
                m_listeners.readChange(collection, id, collection + QLatin1Char('/') + id, load, changes);
        }
    } catch (const ServerError& e) {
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

// --- The core: the worker thread ----------------------------------------------------------

std::shared_ptr<PostgresCore> PostgresCore::open(const QString& url)
{
    if (url.trimmed().isEmpty())
        invalidArgument(QStringLiteral("A database server address is required."));
    // The address sits in an options file or the environment, readable where
    // a password must not be: the password belongs in the password file.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        const QString detail = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        invalidArgument(QStringLiteral("The database server address is not valid: %1").arg(detail));
    }
    bool hasPassword = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        hasPassword = hasPassword || (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val);
    PQconninfoFree(options);
    if (hasPassword)
        invalidArgument(QStringLiteral("The database server address must not hold a password; put it in ~/.pgpass "
                                       "or in the file PGPASSFILE names."));
    return std::make_shared<PostgresCore>(url);
}

void PostgresCore::migrate(const QString& url)
{
    // Opening prepares the tables; the connection closes with the core.
    auto core = open(url);
    core.reset();
}

PostgresCore::PostgresCore(QString url) : m_url(std::move(url)), m_description(describe(m_url))
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        throw DatabaseException(QStringLiteral("internal"), QStringLiteral("The store's worker could not start."));
    m_thread = std::thread([this] { workerLoop(); });
    QFuture<void> opened = submit<void>([this] { m_engine = std::make_unique<PgEngine>(m_url, m_description); });
    try {
        opened.waitForFinished();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
        ::close(m_wakeFd);
        throw;
    }
}

PostgresCore::~PostgresCore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    const quint64 one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wakeFd);
}

void PostgresCore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    const quint64 one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

void PostgresCore::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (m_stopping) {
                break;
            }
        }
        if (job) {
            job(); // jobs catch their own exceptions
            continue;
        }
        // Wait for a job or for the server: a job posted after the check above
        // has already raised the eventfd, so the wait returns at once.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_engine ? m_engine->socket() : -1, POLLIN, 0}};
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] auto r = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && m_engine)
            m_engine->onReadable();
    }
    m_engine.reset(); // the connection closes on the thread that used it
}

QFuture<DocumentSnapshot> PostgresCore::getDocument(const QString& path)
{
    return submit<DocumentSnapshot>([this, path] { return m_engine->getDocument(path); });
}

QFuture<void> PostgresCore::learnIndexes(const QString&)
{
    return submit<void>([] {});
}

QFuture<QuerySnapshot> PostgresCore::runQuery(const QuerySpec& spec)
{
    return submit<QuerySnapshot>([this, spec] { return m_engine->runQuery(spec); });
}

QFuture<void> PostgresCore::commit(std::vector<WriteBatch::Write> writes)
{
    return submit<void>([this, writes = std::move(writes)] { m_engine->commit(writes); });
}

QFuture<void> PostgresCore::runTransaction(const std::function<void(Transaction&)>* fn)
{
    return submit<void>([this, fn] { m_engine->runTransaction(*fn, this); });
}

quint64 PostgresCore::listenDocument(const QString& path, DocumentSink sink)
{
    const quint64 id = m_nextListenerId++;
    post([this, id, path, sink = std::move(sink)] { m_engine->listenDocument(id, path, sink); });
    return id;
}

quint64 PostgresCore::listenQuery(const QuerySpec& spec, QuerySink sink)
{
    const quint64 id = m_nextListenerId++;
    post([this, id, spec, sink = std::move(sink)] { m_engine->listenQuery(id, spec, sink); });
    return id;
}

void PostgresCore::unlisten(quint64 id)
{
    post([this, id] { m_engine->unlisten(id); });
}

// --- Collections beneath a document, migration report ------------------------------

QStringList PgEngine::collectionPathsUnder(const QString& documentPath)
{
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

QFuture<QStringList> PostgresCore::collectionPathsUnder(const QString& documentPath)
{
    return submit<QStringList>([this, documentPath] { return m_engine->collectionPathsUnder(documentPath); });
}

PostgresCore::Migration PostgresCore::migrateAndReport(const QString& url)
{
    // Opening prepares the tables; the connection closes with the core.
    auto core = open(url);
    QFuture<qint64> found = core->submit<qint64>([c = core.get()] { return c->m_engine->schemaVersionFound(); });
    found.waitForFinished();
    return {found.result(), kSchemaVersion};
}

QString PostgresCore::describeAddress(const QString& url)
{
    return describe(url);
}

} // namespace platform::db_detail
