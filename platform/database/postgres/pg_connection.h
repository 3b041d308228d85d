#pragma once

// The server store's use of libpq: the server's failures in the store's
// terms, one result, the worker's connection with its statements prepared
// once, and the bytea arrays that carry a whole commit's rows in one
// statement. Internal to the server store.

#include "platform/database/firestore.h"

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::db_detail::pg {

// How long a connection attempt may take before the store says "unavailable".
constexpr char kConnectTimeoutSeconds[] = "10";
constexpr unsigned kByteaOid = 17;
constexpr unsigned kByteaArrayOid = 1001;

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

// The failure of a statement or of the connection, as the store reports it.
ServerError serverError(PGconn* conn, const PGresult* result, const QString& what);

// The host (or socket folder) and database a connection string names, for
// messages; the password is never part of it.
QString describe(const QString& url);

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

inline QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

// A one-dimensional bytea[] in the server's binary array format, so that one
// statement carries the rows of a whole commit (through unnest()).
QByteArray byteaArray(const std::vector<QByteArray>& items);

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

} // namespace platform::db_detail::pg
