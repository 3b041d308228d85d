#pragma once

// A store file of schema version 1, written with raw SQL exactly as that
// version of the store made it, for the tests of bringing it up to date.

#include "platform/database/document_codec.h"
#include "platform/database/firestore.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace version1_store {

using namespace platform;
using platform::db_detail::encodeDocument;
using platform::db_detail::indexKey;

// The file as the first version of the store made it, table for table.
constexpr char kVersion1Tables[] =
    "PRAGMA journal_mode = WAL;"
    "BEGIN;"
    "CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value);"
    "CREATE TABLE documents(collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(collection, id)) WITHOUT ROWID;"
    "CREATE TABLE field_index(collection TEXT NOT NULL, field TEXT NOT NULL, key BLOB NOT NULL,"
    " id TEXT NOT NULL, PRIMARY KEY(collection, field, key, id)) WITHOUT ROWID;"
    "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL);"
    "CREATE TABLE index_rules(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
    " PRIMARY KEY(collection_id, field)) WITHOUT ROWID;"
    "PRAGMA user_version = 1;"
    "COMMIT;"
    "INSERT INTO meta(key, value) VALUES ('format', 'olvex-document-store'), ('schemaVersion', 1),"
    " ('lastCommitMicros', 0), ('indexRules', 0);";

inline Value at(int hour)
{
    return Value(Timestamp{1'741'910'400 + hour * 3600, 0});
}

struct StoredDoc {
    QString collection;
    QString id;
    ValueMap data;
    QString path() const { return collection + QLatin1Char('/') + id; }
};

// Documents in nested collections; the appointments learn their indexes
// (only startAt has one), the others index every top-level field.
inline const std::vector<StoredDoc>& documents()
{
    static const std::vector<StoredDoc> docs = {
        {"clinics", "c1", {{"name", Value("North")}, {"open", Value(true)}}},
        {"clinics/c1/patients", "p1", {{"name", Value("Ann")}, {"age", Value(30)}}},
        {"clinics/c1/patients", "p2", {{"name", Value("Bob")}, {"age", Value(41)}}},
        {"clinics/c1/patients", "p3", {{"name", Value("Ann")}, {"age", Value(52)}, {"note", Value("كلمة")}}},
        {"clinics/c1/patients", "p4", {{"name", Value("Cy")}, {"tags", Value(ValueList{Value("a"), Value(2)})}}},
        {"clinics/c1/patients/p1/visits", "v1", {{"at", at(1)}}},
        {"clinics/c1/patients/p1/visits", "v2", {{"at", at(2)}, {"paid", Value(12.5)}}},
        {"clinics/c1/appointments", "a1", {{"startAt", at(10)}, {"patientId", Value("p1")}, {"reason", Value("x")}}},
        {"clinics/c1/appointments", "a2", {{"startAt", at(5)}, {"patientId", Value("p2")}}},
        {"clinics/c1/appointments", "a3", {{"startAt", at(20)}, {"patientId", Value("p1")}}},
        {"clinics/c2/appointments", "b1", {{"startAt", at(12)}, {"patientId", Value("p1")}}},
    };
    return docs;
}

inline const QString kDamaged = QStringLiteral("clinics/c1/patients/pbad");
// A commit time ahead of the clock: the next commit must still come after it.
inline const qint64 kLastCommitMicros = QDateTime::currentMSecsSinceEpoch() * 1000 + 10LL * 24 * 3600 * 1'000'000;
constexpr int kChangeRows = 14;

inline void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "sql failed: " << (error ? error : "") << " in " << sql.constData();
        sqlite3_free(error);
    }
}

// Runs an INSERT whose third value is bytes and the others text.
inline void insert(sqlite3* db, const char* sql, const std::vector<QByteArray>& values)
{
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (size_t i = 0; i < values.size(); ++i) {
        const QByteArray& v = values[i];
        const int at = static_cast<int>(i + 1);
        if (at == 3)
            sqlite3_bind_blob(stmt, at, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(stmt, at, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
}

// Writes a version-1 store file: the documents above with their index rows,
// a damaged document (with the index row its earlier value left), the index
// rules, a change feed whose oldest rows were pruned, and a commit time.
inline void writeVersion1File(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    exec(db, kVersion1Tables);
    exec(db, "BEGIN");
    for (const StoredDoc& doc : documents()) {
        insert(db, "INSERT INTO documents(collection, id, data) VALUES (?1, ?2, ?3)",
               {doc.collection.toUtf8(), doc.id.toUtf8(), encodeDocument(doc.data)});
        const bool learns = doc.collection.endsWith(QLatin1String("/appointments"));
        for (auto it = doc.data.cbegin(); it != doc.data.cend(); ++it) {
            if (learns && it.key() != QLatin1String("startAt"))
                continue;
            insert(db, "INSERT INTO field_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)",
                   {doc.collection.toUtf8(), it.key().toUtf8(), indexKey(it.value()), doc.id.toUtf8()});
        }
    }
    exec(db, "INSERT INTO documents(collection, id, data) VALUES ('clinics/c1/patients', 'pbad', X'FF')");
    insert(db, "INSERT INTO field_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)",
           {"clinics/c1/patients", "name", indexKey(Value("Ann")), "pbad"});
    exec(db, "INSERT INTO index_rules VALUES ('appointments', ''), ('appointments', 'startAt');"
             "UPDATE meta SET value = 2 WHERE key = 'indexRules';");
    for (int i = 0; i < kChangeRows; ++i)
        exec(db, "INSERT INTO changes(path) VALUES ('clinics/c1/patients/p1')");
    exec(db, "DELETE FROM changes WHERE seq <= 4;");
    exec(db, QByteArray("UPDATE meta SET value = ") + QByteArray::number(kLastCommitMicros) +
                 " WHERE key = 'lastCommitMicros'");
    exec(db, "COMMIT");
    sqlite3_close(db);
}

} // namespace version1_store
