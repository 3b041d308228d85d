#pragma once

// A database of its own for each test process on the throw-away server that
// CTest starts (OLVEX_TEST_POSTGRES_STATE names the folder holding its
// address), raw SQL for the checks that look beneath the store, and a few
// store helpers.

#include "platform/database/firestore.h"
#include "support/await.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>

namespace pg_test {

using namespace platform;

// The throw-away server's address (its maintenance database), or empty.
inline QString serverUrl()
{
    const QByteArray state = qgetenv("OLVEX_TEST_POSTGRES_STATE");
    QFile file(QString::fromLocal8Bit(state) + QStringLiteral("/url"));
    if (state.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Runs SQL through a connection of its own; returns the first column of the
// first row, if any. Fails the test on an error unless `mayFail`.
inline std::optional<QString> rawSql(const QString& url, const QString& sql, bool mayFail = false)
{
    PGconn* conn = PQconnectdb(url.toUtf8().constData());
    std::optional<QString> first;
    if (PQstatus(conn) != CONNECTION_OK) {
        if (!mayFail)
            ADD_FAILURE() << "cannot connect: " << PQerrorMessage(conn);
        PQfinish(conn);
        return first;
    }
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        first = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !mayFail)
        ADD_FAILURE() << "sql failed: " << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return first;
}

// A new, empty database on the throw-away server, dropped when the process
// ends; empty when there is no server.
inline QString newDatabaseUrl()
{
    static const QString server = serverUrl();
    static QStringList made;
    if (server.isEmpty())
        return {};
    const QString name =
        QStringLiteral("olvex_test_%1_%2").arg(::getpid()).arg(QRandomGenerator::global()->generate() & 0xFFFFFF);
    rawSql(server, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
    if (made.isEmpty()) {
        std::atexit([] {
            for (const QString& db : std::as_const(made))
                rawSql(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db), true);
        });
    }
    made.append(name);
    QString own = server;
    own.replace(QStringLiteral("/postgres?"), QStringLiteral("/%1?").arg(name));
    return own;
}

// One database for the whole process. Each test runs in a process of its
// own, so tests never see each other's documents or notifications.
inline QString freshDatabaseUrl()
{
    static const QString url = newDatabaseUrl();
    return url;
}

// The bytes as an SQL bytea literal.
inline QString byteaLiteral(const QByteArray& bytes)
{
    return QStringLiteral("'\\x%1'::bytea").arg(QString::fromLatin1(bytes.toHex()));
}

inline QString errorCode(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const DatabaseException& e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

} // namespace pg_test
