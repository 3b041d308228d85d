#include "platform/database/store_core.h"

#include "platform/database/document_codec.h"
#include "platform/database/engine_backend_impl.h"
#include "platform/database/store_engine.h"
#include "platform/database/store_reads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <map>
#include <unordered_map>

namespace platform::db_detail {

template class EngineBackend<Engine>;

namespace {

// How often listeners look for commits of other processes.
constexpr auto kPollInterval = std::chrono::milliseconds(30);

} // namespace

namespace {

QString canonicalStorePath(const QString& filePath)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : dir + QLatin1Char('/') + info.fileName();
}

} // namespace

// --- The core: worker thread and process-wide sharing ----------------------------

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::weak_ptr<StoreCore>>& registry()
{
    static std::map<QString, std::weak_ptr<StoreCore>> stores;
    return stores;
}

} // namespace

const qint64 StoreCore::kSchemaVersion = db_detail::kSchemaVersion;

std::shared_ptr<StoreCore> StoreCore::open(const QString& filePath)
{
    if (filePath.isEmpty())
        invalidArgument(QStringLiteral("A store file path is required."));
    const QString path = canonicalStorePath(filePath);
    std::lock_guard lock(registryMutex());
    auto& stores = registry();
    for (auto it = stores.begin(); it != stores.end();) {
        if (it->second.expired())
            it = stores.erase(it);
        else
            ++it;
    }
    if (auto it = stores.find(path); it != stores.end()) {
        // Shared only while the path still names the file that core opened: a
        // store re-created at the same path is a new store.
        if (auto core = it->second.lock(); core && fileIdentity(path) == std::optional(core->m_identity))
            return core;
    }
    auto core = std::make_shared<StoreCore>(path);
    stores[path] = core;
    return core;
}

// The connection that answers reads on the calling threads.
class ReadConnection {
public:
    // Opens the file the store opened, or throws.
    ReadConnection(const QString& path, const FileIdentity& identity) : filePath(path), identity(identity)
    {
        conn.open(path, SQLITE_OPEN_READWRITE);
        if (fileIdentity(path) != std::optional(identity))
            throw DatabaseException(QStringLiteral("unavailable"), QStringLiteral("The store file changed."));
        conn.exec("PRAGMA query_only = 1", QStringLiteral("The store could not be configured"));
        configurePages(conn);
    }
    // Whether the path still names the file opened. It is looked at again
    // once kRecheck has passed since it was last found the same: a look
    // costs a system call, as much as a short read's own work, and a read
    // that finds the file of a moment ago gives what a read of that moment
    // gave. Writes look every time, and once one has found the file gone,
    // no read is answered here (see StoreCore::m_fileLost).
    [[nodiscard]] bool fileIsTheSame()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_sameUntil)
            return true;
        const bool same = fileIdentity(filePath) == identity;
        if (same)
            m_sameUntil = now + kRecheck;
        return same;
    }
    static constexpr auto kRecheck = std::chrono::milliseconds(50);

    // The number of a collection's path, 0 when it has none yet. Found ones
    // are kept: a number never changes (see kTables).
    qint64 collectionNumber(QByteArrayView path)
    {
        if (const auto it = numbers.find(path); it != numbers.end())
            return it->second;
        Statement s = conn.statement("SELECT num FROM collections WHERE path = ?1");
        s.bindUtf8(1, path.data(), path.size());
        if (!s.step())
            return 0;
        const qint64 number = s.int64(0);
        if (numbers.size() >= 4096)
            numbers.clear();
        numbers.emplace(path.toByteArray(), number);
        return number;
    }

    QString filePath;
    FileIdentity identity;
    Connection conn;

private:
    std::chrono::steady_clock::time_point m_sameUntil{};
    struct ByteHash {
        using is_transparent = void;
        size_t operator()(QByteArrayView bytes) const noexcept { return idHash(bytes); }
    };
    struct ByteEqual {
        using is_transparent = void;
        bool operator()(QByteArrayView a, QByteArrayView b) const noexcept { return a == b; }
    };
    std::unordered_map<QByteArray, qint64, ByteHash, ByteEqual> numbers;
};

StoreCore::StoreCore(QString canonicalPath) : m_path(std::move(canonicalPath))
{
    m_thread = std::thread([this] { workerLoop(); });
    QFuture<void> opened = submit<void>([this] {
        m_engine = std::make_unique<Engine>(m_path, m_rules, m_fileLost);
        m_identity = m_engine->identity();
        m_schemaFound = m_engine->schemaFound();
        try {
            m_reader = std::make_unique<ReadConnection>(m_path, m_identity);
        } catch (const DatabaseException& e) {
            // Reads then all go through the worker.
            qWarning().noquote() << "Store: reads go through the store's thread:" << e.message();
        }
    });
    try {
        opened.waitForFinished();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        throw;
    }
}

StoreCore::~StoreCore()
{
    {
        // Closed while the worker's connection is open, so that it never is
        // the file's last connection (which would clean up the log).
        std::lock_guard lock(m_readerMutex);
        m_reader.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

const std::shared_ptr<StoreBackend>& StoreBackend::coreOf(const DocumentReference& ref)
{
    return ref.m_core;
}

void StoreCore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void StoreCore::workerLoop()
{
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            const bool polling = m_engine && m_engine->hasListeners();
            // With work for idle moments (see hasIdleWork), it does not wait:
            // a slice of it is done below unless a job came.
            const bool idleWork = m_engine && m_engine->hasIdleWork();
            if (!idleWork && polling)
                m_wake.wait_until(lock, nextPoll, [this] { return m_stopping || !m_jobs.empty(); });
            else if (!idleWork)
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (m_stopping) {
                break;
            }
        }
        if (job)
            job(); // jobs catch their own exceptions
        else if (m_engine && m_engine->hasIdleWork())
            m_engine->doIdleWork();
        if (m_engine && std::chrono::steady_clock::now() >= nextPoll) {
            m_engine->poll();
            nextPoll = std::chrono::steady_clock::now() + kPollInterval;
        }
    }
    m_engine.reset(); // the connection closes on the thread that used it
}

bool StoreCore::readerAnswers(const std::unique_lock<std::mutex>& lock)
{
    return lock.owns_lock() && m_reader && !m_fileLost.load() && m_reader->fileIsTheSame();
}

std::optional<DocumentSnapshot> StoreCore::getDocumentHere(const QString& path)
{
    if (m_pendingWrites.load() != 0)
        return std::nullopt;
    std::unique_lock lock(m_readerMutex, std::try_to_lock);
    if (!readerAnswers(lock))
        return std::nullopt;
    // The collection and id bound straight from the path's bytes.
    const QByteArray utf8 = path.toUtf8();
    const qsizetype slash = utf8.lastIndexOf('/');
    std::optional<ValueMap> data;
    std::shared_ptr<const StoredDocument> stored;
    bool damaged = false;
    try {
        // No number: no document was ever written in the collection.
        const qint64 collection = m_reader->collectionNumber(QByteArrayView(utf8.constData(), slash));
        Statement s = m_reader->conn.statement("SELECT data FROM docs WHERE collection = ?1 AND id = ?2");
        s.bind(1, collection).bindTextInPlace(2, QByteArrayView(utf8).sliced(slash + 1));
        if (collection != 0 && s.step()) {
            // Checked now, decoded when first read (a reader that makes a
            // record walks the bytes and never builds the map).
            const QByteArrayView bytes = s.view(0);
            if (isPlainDocument(bytes)) {
                stored = std::make_shared<const StoredDocument>(bytes.toByteArray());
            } else {
                try {
                    data = decodeDocument(bytes);
                } catch (const DatabaseException&) { // decoding fails only with "data-loss"
                    damaged = true;
                }
            }
        }
    } catch (const DatabaseException&) {
        return std::nullopt; // the worker reads it again and reports what it finds
    }
    if (damaged)
        throw damagedDocument(path);
    if (stored)
        return DocumentSnapshot(path, std::move(stored));
    return DocumentSnapshot(path, std::move(data));
}

std::optional<QuerySnapshot> StoreCore::runQueryHere(const QuerySpec& spec)
{
    if (m_pendingWrites.load() != 0)
        return std::nullopt;
    const CompiledQuery q = compileQuery(spec);
    const QString field = indexFieldOf(q);
    qint64 rulesVersion = 0;
    if (!field.isEmpty() && !m_rules.indexes(q.collection, field, rulesVersion))
        return std::nullopt; // the worker makes the index first
    std::unique_lock lock(m_readerMutex, std::try_to_lock);
    if (!readerAnswers(lock))
        return std::nullopt;
    try {
        ReadTransaction tx(m_reader->conn);
        if (!field.isEmpty()) {
            // The index is the one the rules promise only while they are the file's.
            Statement s = m_reader->conn.statement("SELECT value FROM meta WHERE key = 'indexRules'");
            if ((s.step() ? s.int64(0) : 0) != rulesVersion)
                return std::nullopt;
        }
        if (std::optional<QuerySnapshot> result = executeInOrder(m_reader->conn, q, true)) {
            tx.finish();
            return result;
        }
        QStringList unreadable;
        std::vector<ResultEntry> entries = executeQuery(m_reader->conn, q, true, unreadable);
        tx.finish();
        return snapshotOf(std::move(entries), std::move(unreadable));
    } catch (const DatabaseException&) {
        return std::nullopt;
    }
}

QFuture<void> StoreCore::learnIndexes(const QString& collectionId)
{
    return submit<void>([this, collectionId] { m_engine->learnIndexes(collectionId); });
}

QFuture<void> StoreCore::commit(std::vector<WriteBatch::Write> writes)
{
    ++m_pendingWrites;
    return submit<void>([this, writes = std::move(writes)]() mutable {
        const PendingWrite done(m_pendingWrites);
        m_engine->commit(std::move(writes));
    });
}

QFuture<void> StoreCore::runTransaction(const std::function<void(Transaction&)>* fn)
{
    ++m_pendingWrites;
    return submit<void>([this, fn] {
        const PendingWrite done(m_pendingWrites);
        m_engine->runTransaction(*fn, this);
    });
}

} // namespace platform::db_detail
