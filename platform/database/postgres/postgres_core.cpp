#include "platform/database/postgres/postgres_core.h"

#include "platform/database/engine_backend_impl.h"
#include "platform/database/postgres/pg_engine.h"

namespace platform::db_detail {

using pg::PgEngine;

template class EngineBackend<PgEngine>;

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

PostgresCore::PostgresCore(QString url) : m_url(std::move(url)), m_description(pg::describe(m_url))
{
    m_thread = std::thread([this] { workerLoop(); });
    QFuture<void> opened = submit<void>([this] { m_engine = std::make_unique<PgEngine>(m_url, m_description); });
    try {
        opened.waitForFinished();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.wake();
        m_thread.join();
        throw;
    }
}

PostgresCore::~PostgresCore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.wake();
    if (m_thread.joinable())
        m_thread.join();
}

void PostgresCore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.wake();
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
        // has already woken the wait, so it returns at once.
        if (m_wake.wait(m_engine ? m_engine->socket() : -1) && m_engine)
            m_engine->onReadable();
    }
    m_engine.reset(); // the connection closes on the thread that used it
}

QFuture<void> PostgresCore::learnIndexes(const QString&)
{
    return submit<void>([] {});
}

QFuture<void> PostgresCore::commit(std::vector<WriteBatch::Write> writes)
{
    return submit<void>([this, writes = std::move(writes)] { m_engine->commit(writes); });
}

QFuture<void> PostgresCore::runTransaction(const std::function<void(Transaction&)>* fn)
{
    return submit<void>([this, fn] { m_engine->runTransaction(*fn, this); });
}

PostgresCore::Migration PostgresCore::migrateAndReport(const QString& url)
{
    // Opening prepares the tables; the connection closes with the core.
    auto core = open(url);
    QFuture<qint64> found = core->submit<qint64>([c = core.get()] { return c->m_engine->schemaVersionFound(); });
    found.waitForFinished();
    return {found.result(), pg::kSchemaVersion};
}

QString PostgresCore::describeAddress(const QString& url)
{
    return pg::describe(url);
}

} // namespace platform::db_detail
