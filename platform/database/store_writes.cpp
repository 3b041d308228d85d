#include "platform/database/store_engine.h"

#include "platform/database/document_codec.h"
#include "platform/database/write_checks.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform::db_detail {

namespace {

// Below this many writes, a commit lets go of its documents itself: handing
// them to another thread would cost more than freeing them.
constexpr size_t kFreedAside = 64;
// The longest a write waits for the file's lock in all.
constexpr auto kWriteLockDeadline = std::chrono::seconds(30);
// Change rows kept for listeners of other processes; one that falls further
// behind reloads its results instead.
constexpr qint64 kChangesKept = 10000;
constexpr qint64 kPruneEvery = 512;

} // namespace

// --- Writes --------------------------------------------------------------------

void Engine::commit(std::vector<Write> writes)
{
    if (writes.empty())
        return;
    // A long commit is made ready (checked and encoded) on a few other
    // threads while this one takes the write lock and writes the
    // documents made ready first. A refused write still fails the commit
    // before anything is written, and its error comes first.
    const auto count = static_cast<qsizetype>(writes.size());
    std::vector<PreparedWrite> prepared(writes.size());
    SlicesAside preparing(
        count,
        [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                prepareWrite(writes[static_cast<size_t>(i)], prepared[static_cast<size_t>(i)], Checks::Make);
        },
        kPrepareSlices);
    const auto refused = [&]() -> std::exception_ptr {
        preparing.waitUpTo(count);
        for (const PreparedWrite& p : prepared) {
            if (p.error)
                return p.error;
        }
        return {};
    };
    bool locked = false;
    try {
        beginWrite();
        locked = true;
        checkFile(); // under the write lock, so no write lands in a file that is gone
        applyWrites(writes, prepared, &preparing);
        // The documents are written: a long commit's are let go on another
        // thread while this one waits for the disk (freeing a batch of 400
        // takes a tenth of its commit), and before the caller hears back
        // and starts on its next batch (see promisedJob).
        std::optional<AsideJob> letGo;
        if (writes.size() >= kFreedAside) {
            letGo.emplace([held = std::move(writes), ready = std::move(prepared)]() mutable {
                held = {};
                ready = {};
            });
        }
        finishWrite();
    } catch (...) {
        if (locked)
            rollback();
        if (const std::exception_ptr first = refused())
            std::rethrow_exception(first);
        throw;
    }
    drainChanges();
}

void Engine::prepareWrite(const Write& write, PreparedWrite& p, Checks checks)
{
    try {
        if (checks == Checks::Make)
            checkWrite(write);
        p.stamps = std::any_of(write.data.cbegin(), write.data.cend(), holdsServerTimestamp);
        if (write.kind == Write::Kind::Set && !p.stamps) {
            p.bytes = encodeDocument(write.data);
            p.encoded = true;
        }
    } catch (...) {
        p.error = std::current_exception();
    }
}

std::vector<Engine::PreparedWrite> Engine::prepareWrites(const std::vector<Write>& writes, Checks checks)
{
    std::vector<PreparedWrite> prepared(writes.size());
    forEachSlice(
        static_cast<qsizetype>(writes.size()),
        [&](qsizetype begin, qsizetype end) {
            for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i)
                prepareWrite(writes[i], prepared[i], checks);
        },
        kPrepareSlices);
    // The first refused write's error, whichever thread met it.
    for (const PreparedWrite& p : prepared) {
        if (p.error)
            std::rethrow_exception(p.error);
    }
    return prepared;
}

void Engine::beginWrite()
{
    // IMMEDIATE takes the file's write lock at once, so that a transaction's
    // reads and writes are serialised with every other process's writes.
    const auto deadline = std::chrono::steady_clock::now() + kWriteLockDeadline;
    for (;;) {
        const int rc = m_conn.execRaw("BEGIN IMMEDIATE");
        if (rc == SQLITE_OK)
            return;
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            throw sqliteError(rc, m_conn.db, QStringLiteral("The store could not be locked for writing"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Engine::finishWrite()
{
    const auto deadline = std::chrono::steady_clock::now() + kWriteLockDeadline;
    for (;;) {
        const int rc = m_conn.execRaw("COMMIT");
        if (rc == SQLITE_OK) {
            for (Numbering* numbers : {&m_collections, &m_fields}) {
                for (auto it = numbers->pending.cbegin(); it != numbers->pending.cend(); ++it)
                    numbers->keep(it.key(), it.value());
                numbers->pending.clear();
            }
            return;
        }
        const int primary = rc & 0xFF;
        if (primary != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            throw sqliteError(rc, m_conn.db, QStringLiteral("The write could not be committed"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Engine::applyWrites(const std::vector<Write>& writes, const std::vector<PreparedWrite>& prepared,
                         SlicesAside* preparing)
{
    // One commit time for the whole commit, never before the previous one's
    // (the newest change row holds it), and change numbers that carry on from
    // the newest (see kTables).
    qint64 last = 0;
    qint64 rulesVersion = 0;
    qint64 seq = 0;
    {
        Statement s = m_conn.statement(
            "SELECT key, value FROM meta WHERE key IN ('lastCommitMicros', 'changeSeqFloor', 'indexRules')");
        while (s.step()) {
            const QByteArrayView key = s.view(0);
            if (key == QByteArrayView("lastCommitMicros"))
                last = s.int64(1);
            else if (key == QByteArrayView("changeSeqFloor"))
                seq = s.int64(1);
            else
                rulesVersion = s.int64(1);
        }
    }
    {
        Statement s = m_conn.statement("SELECT seq + count - 1, micros FROM commit_log ORDER BY seq DESC LIMIT 1");
        if (s.step()) {
            seq = std::max(seq, s.int64(0));
            last = std::max(last, s.int64(1));
        }
    }
    // Another process may have changed which fields have an index: its writes follow that too.
    if (rulesVersion != m_rules.version)
        loadIndexRules();
    const qint64 now = std::max(currentMicroseconds(), last + 1);
    const Timestamp commitTime = Timestamp::fromMicrosecondsSinceEpoch(now);

    QSet<QString> changed;
    changed.reserve(static_cast<qsizetype>(writes.size()));
    QStringList order;
    CommitCollections collections;
    for (size_t w = 0; w < writes.size(); ++w) {
        const Write& write = writes[w];
        if (preparing)
            preparing->waitUpTo(static_cast<qsizetype>(w) + 1);
        const PreparedWrite& ready = prepared[w];
        if (ready.error)
            std::rethrow_exception(ready.error);
        const qsizetype slash = write.path.lastIndexOf(QLatin1Char('/'));
        CollectionWrites& c = collectionWrites(collections, QStringView(write.path).first(slash));
        const QByteArray id = QStringView(write.path).sliced(slash + 1).toUtf8();
        const Stored stored = loadForWrite(c, id, write.kind == Write::Kind::Update);
        const std::optional<ValueMap>& old = stored.data;
        // A damaged document can be replaced or deleted, but not merged into.
        if (stored.damaged && write.kind == Write::Kind::Update)
            throw damagedDocument(write.path);
        std::optional<ValueMap> next;
        switch (write.kind) {
        case Write::Kind::Set: {
            if (!ready.stamps) {
                next = write.data; // shared, not copied
                break;
            }
            ValueMap data;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it)
                data.insert(it.key(), resolve(it.value(), commitTime));
            next = std::move(data);
            break;
        }
        case Write::Kind::Update: {
            if (!old)
                throw DatabaseException(QStringLiteral("not-found"),
                                        QStringLiteral("No document to update: %1").arg(write.path));
            ValueMap data = *old;
            for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
                if (it.value().type() == Value::Type::Delete)
                    data.remove(it.key());
                else
                    data.insert(it.key(), resolve(it.value(), commitTime));
            }
            next = std::move(data);
            break;
        }
        case Write::Kind::Delete:
            break;
        }
        if (!old && !next && !stored.damaged)
            continue;
        // A write that leaves the document's bytes as they are changes
        // nothing: no row is rewritten, no listener hears of it (a rewrite of
        // equal data has no event anyway) and, where no write of the commit
        // changed anything, nothing is logged and nothing waits for the disk,
        // as SQLite itself does for an update to the same values.
        const QByteArray bytes = !next ? QByteArray() : ready.encoded ? ready.bytes : encodeDocument(*next);
        if (next && old && !stored.damaged && bytes == stored.bytes)
            continue;
        storeDocument(c, id, stored, next, bytes);
        if (!changed.contains(write.path)) {
            changed.insert(write.path);
            order.append(write.path);
        }
    }

    // A commit that changed nothing leaves no row: nothing holds its time.
    if (order.isEmpty())
        return;
    {
        const QByteArray paths = encodeChangedPaths(order);
        Statement s = m_conn.statement("INSERT INTO commit_log(seq, micros, count, paths) VALUES (?1, ?2, ?3, ?4)");
        s.bind(1, seq + 1).bind(2, now).bind(3, static_cast<qint64>(order.size())).bindBlobInPlace(4, paths).run();
        seq += order.size();
    }
    if (seq > kChangesKept && seq % kPruneEvery < static_cast<qint64>(order.size())) {
        {
            // A row is pruned with its first change: a listener that still
            // wanted its last ones sees the gap and reloads.
            Statement s = m_conn.statement("DELETE FROM commit_log WHERE seq <= ?1");
            s.bind(1, seq - kChangesKept).run();
        }
        Statement s = m_conn.statement(
            "INSERT OR REPLACE INTO meta(key, value) VALUES ('changeSeqFloor', ?1), ('lastCommitMicros', ?2)");
        s.bind(1, seq).bind(2, now).run();
    }
}

Engine::CollectionWrites& Engine::collectionWrites(CommitCollections& all, QStringView path)
{
    if (const auto it = all.find(path); it != all.end())
        return it->second;
    CollectionWrites c;
    c.path = path.toString();
    const auto rule =
        m_rules.learned.isEmpty() ? m_rules.learned.cend() : m_rules.learned.constFind(lastSegment(c.path));
    c.every = rule == m_rules.learned.cend();
    if (!c.every) {
        c.fields.assign(rule->cbegin(), rule->cend());
        std::sort(c.fields.begin(), c.fields.end());
        for (const QString& field : c.fields)
            c.names.push_back(field.toUtf8());
    }
    const QString key = c.path;
    return all.emplace(key, std::move(c)).first->second;
}

Stored Engine::loadForWrite(CollectionWrites& c, QByteArrayView id, bool whole)
{
    if (c.number == 0)
        c.number = existingNumber(m_collections, c.path, "SELECT num FROM collections WHERE path = ?1");
    if (c.number == 0)
        return {}; // no document was ever written in the collection
    Statement s = m_conn.statement("SELECT data FROM docs WHERE collection = ?1 AND id = ?2");
    s.bind(1, c.number).bindTextInPlace(2, id);
    if (!s.step())
        return {};
    const QByteArrayView bytes = s.view(0);
    if (!whole && !c.every) {
        ValueMap picked;
        if (pickPlainFields(bytes, c.names, picked))
            return {std::move(picked), false, bytes.toByteArray()};
        // Another form of document, or damage: the whole decoding tells.
    }
    try {
        return {decodeDocument(bytes), false, bytes.toByteArray()};
    } catch (const DatabaseException&) { // decoding fails only with "data-loss"
        return {std::nullopt, true, {}};
    }
}

qint64 Engine::existingNumber(Numbering& numbers, const QString& name, const char* select)
{
    if (const auto it = numbers.committed.constFind(name); it != numbers.committed.cend())
        return *it;
    if (const auto it = numbers.pending.constFind(name); it != numbers.pending.cend())
        return *it;
    // Given by a commit of another process, or of this one before it was kept.
    Statement s = m_conn.statement(select);
    s.bind(1, name);
    if (!s.step())
        return 0;
    const qint64 number = s.int64(0);
    numbers.keep(name, number);
    return number;
}

qint64 Engine::numberOf(Numbering& numbers, const QString& name, const char* select, const char* insert)
{
    if (const qint64 number = existingNumber(numbers, name, select))
        return number;
    Statement s = m_conn.statement(insert);
    s.bind(1, name).run();
    const qint64 number = sqlite3_last_insert_rowid(m_conn.db);
    numbers.pending.insert(name, number);
    return number;
}

void Engine::storeDocument(CollectionWrites& c, QByteArrayView id, const Stored& stored,
                           const std::optional<ValueMap>& data, const QByteArray& bytes)
{
    const std::optional<ValueMap>& old = stored.data;
    if (c.number == 0)
        c.number = collectionNumber(c.path);
    const qint64 number = c.number;
    if (stored.damaged) {
        // Its fields are unknown, so every index row of it goes.
        Statement s = m_conn.statement("DELETE FROM doc_index WHERE collection = ?1 AND id = ?2");
        s.bind(1, number).bindTextInPlace(2, id).run();
    }
    // Index rows change only for the indexed fields whose value changed, and
    // only those fields' keys are made.
    auto change = [&](const QString& field, const Value* before, const Value* after) {
        if (before && after && *before == *after)
            return;
        const qint64 fieldNum = fieldNumber(field);
        if (before) {
            const QByteArray key = indexKey(*before);
            Statement s =
                m_conn.statement("DELETE FROM doc_index WHERE collection = ?1 AND field = ?2 AND key = ?3 AND id = ?4");
            s.bind(1, number).bind(2, fieldNum).bindBlobInPlace(3, key).bindTextInPlace(4, id).run();
        }
        if (after) {
            const QByteArray key = indexKey(*after);
            Statement s = m_conn.statement(
                "INSERT OR REPLACE INTO doc_index(collection, field, key, id) VALUES (?1, ?2, ?3, ?4)");
            s.bind(1, number).bind(2, fieldNum).bindBlobInPlace(3, key).bindTextInPlace(4, id).run();
        }
    };
    static const ValueMap kNone;
    const ValueMap& before = old ? *old : kNone;
    const ValueMap& after = data ? *data : kNone;
    if (c.every) {
        // Both maps are in name order, so one pass pairs their fields.
        auto i = before.cbegin();
        auto j = after.cbegin();
        while (i != before.cend() || j != after.cend()) {
            if (j == after.cend() || (i != before.cend() && i.key() < j.key())) {
                change(i.key(), &i.value(), nullptr);
                ++i;
            } else if (i == before.cend() || j.key() < i.key()) {
                change(j.key(), nullptr, &j.value());
                ++j;
            } else {
                change(i.key(), &i.value(), &j.value());
                ++i;
                ++j;
            }
        }
    } else {
        for (const QString& field : c.fields) {
            const auto i = before.constFind(field);
            const auto j = after.constFind(field);
            change(field, i == before.cend() ? nullptr : &i.value(), j == after.cend() ? nullptr : &j.value());
        }
    }
    if (data) {
        // Rewritten where it stands, or added.
        Statement s = m_conn.statement(old || stored.damaged
                                           ? "UPDATE docs SET data = ?3 WHERE collection = ?1 AND id = ?2"
                                           : "INSERT OR REPLACE INTO docs(collection, id, data) VALUES (?1, ?2, ?3)");
        s.bind(1, number).bindTextInPlace(2, id).bindBlobInPlace(3, bytes).run();
    } else {
        Statement s = m_conn.statement("DELETE FROM docs WHERE collection = ?1 AND id = ?2");
        s.bind(1, number).bindTextInPlace(2, id).run();
    }
}

// --- Transactions --------------------------------------------------------------

namespace {

// Its reads are the worker's, within its write transaction.
class TransactionImpl final : public QueuedTransaction {
public:
    TransactionImpl(Engine& engine, const StoreCore* owner) : QueuedTransaction(owner), m_engine(engine) { }

private:
    DocumentSnapshot read(const QString& path) override
    {
        const auto [collection, id] = splitDocumentPath(path);
        return DocumentSnapshot(path, m_engine.readDocument(collection, id));
    }

    Engine& m_engine;
};

} // namespace

void Engine::runTransaction(const std::function<void(Transaction&)>& fn, const StoreCore* owner)
{
    beginWrite();
    try {
        checkFile();
        TransactionImpl tx(*this, owner);
        fn(tx);
        if (!tx.m_writes.empty())
            applyWrites(tx.m_writes, prepareWrites(tx.m_writes, Checks::Made)); // checked as they were queued
        finishWrite();
    } catch (...) {
        rollback();
        throw;
    }
    drainChanges();
}

} // namespace platform::db_detail
