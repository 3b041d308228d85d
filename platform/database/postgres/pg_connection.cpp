/*
 * Turns libpq failures into the store's error codes, names a connection string's target for
 * messages, and encodes byte lists in the server's binary array format. serverError takes the
 * SQLSTATE and primary message from a result, falls back to the connection's own error text, and
 * lets codeFor pick the code.
 */
#include "platform/database/postgres/pg_connection.h"

namespace platform::db_detail::pg {

namespace {

// The store's code for a server's SQLSTATE.
QString codeFor(const QByteArray& state, bool connectionLost)
{
    // A lost connection overrides the state: any failure on a dead connection is reported as
    // unavailable, whatever SQLSTATE came back.
    if (connectionLost)
        return QStringLiteral("unavailable");
    // The first two characters of a SQLSTATE are its class; e.g. "08006" has class "08" and so
    // maps to unavailable below.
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

void appendInt32(QByteArray& out, quint32 v)
{
    // Big-endian, most significant byte first: 17 appends the bytes 00 00 00 11.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}
} // namespace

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
    // This state gets its own message with `what` embedded, in place of the server's detail.
    if (state == "53100")
        message = QStringLiteral("The database server's disk is full. %1.").arg(what);
    else if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    return ServerError(codeFor(state, lost), message, state);
}

QString describe(const QString& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    // An unparsable address yields a fixed text, and the error string libpq allocated is still
    // freed.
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
    // An empty host is shown as localhost; e.g. user "u", port "5433" and no dbname give
    // "u@localhost:5433/(default database)".
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QString out = user.isEmpty() ? host : user + QLatin1Char('@') + host;
    if (!port.isEmpty())
        out += QLatin1Char(':') + port;
    return out + QLatin1Char('/') + (db.isEmpty() ? QStringLiteral("(default database)") : db);
}

QByteArray byteaArray(const std::vector<QByteArray>& items)
{
    QByteArray out;
    // The header comes first: dimension count, null flag, element type, then the one dimension's
    // length and lower bound.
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

} // namespace platform::db_detail::pg
