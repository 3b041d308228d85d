#include "platform/database/store_engine.h"
#include "platform/database/store_reads.h"

#include "platform/database/document_codec.h"

#include <QDebug>

namespace platform::db_detail {

// --- Indexes -------------------------------------------------------------------
//
// Every top-level field of a document has an index row, except in collections
// that learn their indexes (Firestore::learnIndexes): there a field gets its
// index from the first query that needs it (its range, first equality or
// ordering field), made from the documents there are, and every write from
// then on keeps it, in every process. The rules live in the table index_rules
// (a row with an empty field marks a collection id that learns); the count of
// its rows in meta tells a process that another one changed them.

bool IndexRules::learns(const QString& collectionPath) const
{
    return learned.contains(lastSegment(collectionPath));
}

bool IndexRules::indexes(const QString& collectionPath, const QString& field) const
{
    const auto it = learned.constFind(lastSegment(collectionPath));
    return it == learned.cend() || it->contains(field);
}

bool Engine::hasRulesTable()
{
    Statement s = m_conn.statement("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_rules'");
    return s.step() && s.int64(0) > 0;
}

void Engine::createRulesTable()
{
    // A store made by an earlier version has none yet.
    if (!hasRulesTable())
        m_conn.exec("CREATE TABLE index_rules(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
                    " PRIMARY KEY(collection_id, field)) WITHOUT ROWID",
                    QStringLiteral("The store's indexes could not be changed"));
}

qint64 Engine::storedRulesVersion()
{
    Statement s = m_conn.statement("SELECT value FROM meta WHERE key = 'indexRules'");
    return s.step() ? s.int64(0) : 0;
}

void Engine::bumpRulesVersion()
{
    Statement s = m_conn.statement("INSERT OR REPLACE INTO meta(key, value) VALUES ('indexRules', ?1)");
    s.bind(1, m_rules.version + 1).run();
}

void Engine::loadIndexRules()
{
    IndexRules rules;
    rules.version = storedRulesVersion();
    if (hasRulesTable()) {
        Statement s = m_conn.statement("SELECT collection_id, field FROM index_rules");
        while (s.step()) {
            QSet<QString>& fields = rules.learned[s.text(0)];
            const QString field = s.text(1);
            if (!field.isEmpty())
                fields.insert(field);
        }
    }
    m_rules = std::move(rules);
    m_shared.assign(m_rules);
}

QStringList Engine::collectionsWithId(const QString& collectionId)
{
    QStringList collections;
    Statement s = m_conn.statement("SELECT path FROM collections");
    while (s.step()) {
        QString collection = s.text(0);
        if (lastSegment(collection) == collectionId)
            collections.append(std::move(collection));
    }
    return collections;
}

void Engine::learnIndexes(const QString& collectionId)
{
    checkFile();
    if (m_rules.learned.contains(collectionId))
        return;
    beginWrite();
    try {
        checkFile();
        loadIndexRules(); // another process may have done it
        if (!m_rules.learned.contains(collectionId)) {
            createRulesTable();
            Statement s = m_conn.statement("INSERT OR IGNORE INTO index_rules(collection_id, field) VALUES (?1, '')");
            s.bind(1, collectionId).run();
            // The rows of every field go; those its queries need come back.
            for (const QString& collection : collectionsWithId(collectionId)) {
                Statement drop = m_conn.statement(
                    "DELETE FROM doc_index WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
                drop.bind(1, collection).run();
            }
            bumpRulesVersion();
            loadIndexRules();
        }
        finishWrite();
    } catch (...) {
        rollback();
        m_rules.version = -1; // read again on next use
        throw;
    }
}

bool Engine::ensureIndexed(const CompiledQuery& q, QStringList& unreadable)
{
    const QString field = indexFieldOf(q);
    if (field.isEmpty() || m_rules.indexes(q.collection, field))
        return true;
    const QString collectionId = lastSegment(q.collection);
    QStringList damaged;
    try {
        beginWrite();
        try {
            checkFile();
            loadIndexRules(); // another process may have made it
            if (!m_rules.indexes(q.collection, field)) {
                buildIndex(collectionId, field, damaged);
                bumpRulesVersion();
                loadIndexRules();
            }
            finishWrite();
        } catch (...) {
            rollback();
            m_rules.version = -1; // read again on next use
            throw;
        }
    } catch (const DatabaseException& e) {
        qWarning().noquote() << "Store: the field" << field
                             << "has no index, its queries read the collection:" << e.message();
        return false;
    }
    // Their fields are unknown, so they have no place in the index: the query
    // that made it says it came across them, as a scan would.
    for (const QString& path : std::as_const(damaged)) {
        if (splitDocumentPath(path).first == q.collection)
            unreadable.append(path);
    }
    return true;
}

void Engine::buildIndex(const QString& collectionId, const QString& field, QStringList& damaged)
{
    {
        Statement s = m_conn.statement("INSERT OR IGNORE INTO index_rules(collection_id, field) VALUES (?1, ?2)");
        s.bind(1, collectionId).bind(2, field).run();
    }
    const qint64 fieldNum = fieldNumber(field);
    for (const QString& collection : collectionsWithId(collectionId)) {
        const qint64 number = collectionNumber(collection);
        Statement read = m_conn.statement(
            "SELECT id, data FROM docs WHERE collection = (SELECT num FROM collections WHERE path = ?1)");
        read.bind(1, collection);
        while (read.step()) {
            ValueMap data;
            try {
                data = decodeDocument(read.view(1));
            } catch (const DatabaseException&) {
                // Indexed when it is written again.
                damaged.append(collection + QLatin1Char('/') + read.text(0));
                continue;
            }
            const auto it = data.constFind(field);
            if (it == data.cend())
                continue;
            Statement s = m_conn.statement(
                "INSERT OR REPLACE INTO doc_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)");
            s.bind(1, number).bind(2, fieldNum).bind(3, indexKey(*it)).bind(4, read.text(0)).run();
        }
    }
}

} // namespace platform::db_detail
