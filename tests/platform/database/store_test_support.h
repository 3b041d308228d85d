#pragma once

// Shared pieces of the document store's tests: a store in a temporary
// folder, waiting for tasks, error codes, and raw access to the file for the
// checks that look beneath the store.

#include "platform/database/document_codec.h"
#include "platform/database/firestore.h"
#include "support/await.h"
#include "support/test_app.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

namespace store_test {

using namespace platform;
using olvex_test::await;

// The code of the DatabaseException fn throws, "none" when it returns,
// "other" for another exception.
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

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The store's index rows for raw SQL, with their collection paths and field
// names in place of the numbers the file keeps:
//   "SELECT count(*) FROM " + indexRowsTable() + " WHERE field = 'n'"
inline QString indexRowsTable()
{
    return QStringLiteral("(SELECT c.path AS collection, f.name AS field, i.key AS key, i.id AS id FROM doc_index i"
                          " JOIN collections c ON c.num = i.collection JOIN fields f ON f.num = i.field)");
}

// Raw SQL that logs a commit of the documents at `paths`, as another
// process's commit would, `skipped` change numbers past the newest.
inline QString logCommitSql(const QStringList& paths, qint64 skipped = 0)
{
    return QStringLiteral("INSERT INTO commit_log(seq, micros, count, paths) VALUES ("
                          "max(coalesce((SELECT max(seq + count) FROM commit_log), 1),"
                          " (SELECT value + 1 FROM meta WHERE key = 'changeSeqFloor')) + %1,"
                          " coalesce((SELECT max(micros) FROM commit_log), 0), %2, x'%3')")
        .arg(skipped)
        .arg(paths.size())
        .arg(QString::fromLatin1(platform::db_detail::encodeChangedPaths(paths).toHex()));
}

// The number the file gives a collection path, as raw SQL.
inline QString collectionNumberSql(const QString& path)
{
    return QStringLiteral("(SELECT num FROM collections WHERE path = '%1')").arg(path);
}

// Runs one SQL text on the file through a connection of its own; returns the
// first column of the first row, if any.
inline std::optional<QString> rawSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    std::optional<QString> first;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE)
            ADD_FAILURE() << "sql failed: " << sqlite3_errmsg(db);
    } else {
        ADD_FAILURE() << "sql failed: " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return first;
}

class StoreTest : public ::testing::Test {
protected:
    QString storePath() const { return m_dir.filePath(QStringLiteral("store.olvexdb")); }
    Firestore& db()
    {
        if (!m_db.isValid())
            m_db = Firestore::open(storePath());
        return m_db;
    }
    // Drops this test's handle, closing the store when nothing else holds it.
    void closeStore() { m_db = Firestore(); }

    QTemporaryDir m_dir;
    Firestore m_db;
};

// Collects the events of a stream on the test's thread.
template <class T>
struct Recorder {
    QList<T> events;
    QList<QString> errors;
    Subscription subscription;

    explicit Recorder(const Stream<T>& stream)
    {
        subscription = stream.listen([this](const T& v) { events.append(v); },
                                     [this](std::exception_ptr e) {
                                         try {
                                             std::rethrow_exception(e);
                                         } catch (const DatabaseException& error) {
                                             errors.append(error.code());
                                         } catch (...) {
                                             errors.append(QStringLiteral("other"));
                                         }
                                     });
    }
    bool waitForCount(qsizetype n, int timeoutMs = olvex_test::kDefaultWaitMs)
    {
        return olvex_test::processEventsUntil([&] { return events.size() >= n; }, timeoutMs);
    }
};

inline QStringList ids(const QuerySnapshot& snap)
{
    QStringList out;
    for (const DocumentSnapshot& d : snap.docs())
        out << d.id();
    return out;
}

} // namespace store_test
