// The two backends of the document store side by side on the same work:
// the embedded store file and the store on a PostgreSQL server, over
// collections of appointment-like documents of 1,000 and 100,000 documents.
//   set          one whole document written and acknowledged
//   get          one document read by id
//   transaction  read two documents, swap their statuses, commit
//   batch400     400 whole documents in one commit
//   equality     the 20 documents of one patient (equality on patientId)
//   range        a one-week range on startAt ordered by it
//   listen       from one write to the event of a listener on that week
//   listenOther  the same with the write made by a second client (server only)
// plus the bulk load (batches of 400). Each figure is the median of its runs.
//
// The server is the one OLVEX_BENCH_DATABASE_URL names (a database the
// benchmark may fill; it makes tables of its own sizes in new databases
// beside it), else a throw-away server started for the run, with the same
// durability as the embedded store (every commit flushed). Over a network
// every server figure grows by the round trips; these are on one machine.
//
// Run: store_backends_bench [size...]

#include "platform/database/firestore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace platform;
using Write = WriteBatch::Write;

namespace {

constexpr qint64 kYearSeconds = 365LL * 24 * 3600;
constexpr qint64 kWeekSeconds = 7LL * 24 * 3600;
constexpr qint64 kPerYear = 25'000;
constexpr qint64 kPerPatient = 20;
constexpr qint64 kBatch = 400;
constexpr qint64 kEpochStart = 1'735'689'600; // 2025-01-01T00:00:00Z
const QString kCollection = QStringLiteral("clinics/c1/appointments");

template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = run();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(QCoro::Task<void> task)
{
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await(wrapped(std::move(task)));
}

QString idOf(qint64 i)
{
    return QStringLiteral("appt%1").arg(i, 6, 10, QLatin1Char('0'));
}

const char* statusOf(qint64 i)
{
    static const char* statuses[] = {"scheduled", "confirmed", "completed", "cancelled", "noShow"};
    return statuses[i % 5];
}

ValueMap documentOf(qint64 i, qint64 n, qint64 version = 0)
{
    const qint64 patient = i % std::max<qint64>(1, n / kPerPatient);
    const qint64 start = kEpochStart + i * kYearSeconds / kPerYear;
    return ValueMap{
        {QStringLiteral("patientId"), Value(QStringLiteral("patient%1").arg(patient))},
        {QStringLiteral("patientName"), Value(QStringLiteral("Patient number %1").arg(patient))},
        {QStringLiteral("status"), Value(statusOf(i + version))},
        {QStringLiteral("startAt"), Value(Timestamp{start, 0})},
        {QStringLiteral("endAt"), Value(Timestamp{start + 3600, 0})},
        {QStringLiteral("reason"),
         Value(QStringLiteral("Follow-up visit about the treatment plan, %1/%2").arg(i).arg(version))},
        {QStringLiteral("type"), Value("checkup")},
        {QStringLiteral("timezone"), Value("Asia/Amman")},
        {QStringLiteral("schemaVersion"), Value(2)},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };
}

QuerySpec equalitySpec(qint64 patient)
{
    QuerySpec spec;
    spec.collectionPath = kCollection;
    spec.equalities = {{QStringLiteral("patientId"), Value(QStringLiteral("patient%1").arg(patient))}};
    return spec;
}

QuerySpec weekSpec(qint64 n)
{
    // The week around the middle appointment.
    const qint64 middle = kEpochStart + (n / 2) * kYearSeconds / kPerYear;
    QuerySpec spec;
    spec.collectionPath = kCollection;
    spec.rangeField = QStringLiteral("startAt");
    spec.atOrAbove = Value(Timestamp{middle - kWeekSeconds / 2, 0});
    spec.strictlyBelow = Value(Timestamp{middle + kWeekSeconds / 2, 0});
    spec.orderField = QStringLiteral("startAt");
    return spec;
}

// The same operations on either backend.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void commit(std::vector<Write> writes) = 0;
    virtual DocumentSnapshot get(const QString& path) = 0;
    virtual void swapStatuses(const QString& a, const QString& b) = 0;
    virtual QuerySnapshot query(const QuerySpec& spec) = 0;
    // Starts a listener; each event bumps the counter.
    virtual void listen(const QuerySpec& spec, qint64* events) = 0;
    virtual void stopListening() = 0;
};

// Either backend, through the store's facade.
class FacadeBackend final : public Backend {
public:
    explicit FacadeBackend(Firestore db) : m_db(std::move(db)) { }
    void commit(std::vector<Write> writes) override
    {
        WriteBatch batch = m_db.batch();
        for (const Write& w : writes)
            batch.set(m_db.doc(w.path), w.data);
        await(batch.commit());
    }
    DocumentSnapshot get(const QString& path) override { return await(m_db.doc(path).get()); }
    void swapStatuses(const QString& a, const QString& b) override
    {
        const DocumentReference ra = m_db.doc(a);
        const DocumentReference rb = m_db.doc(b);
        await(m_db.runTransaction([ra, rb](Transaction& tx) {
            const Value sa = tx.get(ra).get(QStringLiteral("status"));
            const Value sb = tx.get(rb).get(QStringLiteral("status"));
            tx.update(ra, {{QStringLiteral("status"), sb}});
            tx.update(rb, {{QStringLiteral("status"), sa}});
        }));
    }
    QuerySnapshot query(const QuerySpec& spec) override { return await(toQuery(spec).get()); }
    void listen(const QuerySpec& spec, qint64* events) override
    {
        m_sub = toQuery(spec).snapshots().listen([events](const QuerySnapshot&) { ++*events; });
    }
    void stopListening() override { m_sub.cancel(); }

private:
    Query toQuery(const QuerySpec& spec) const
    {
        Query q = m_db.collection(spec.collectionPath);
        for (const auto& eq : spec.equalities)
            q = q.where(eq.field, eq.value);
        if (spec.atOrAbove)
            q = q.whereAtOrAbove(spec.rangeField, *spec.atOrAbove);
        if (spec.strictlyBelow)
            q = q.whereStrictlyBelow(spec.rangeField, *spec.strictlyBelow);
        if (!spec.orderField.isEmpty())
            q = q.orderBy(spec.orderField, spec.descending);
        return q;
    }
    Firestore m_db;
    Subscription m_sub;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Microseconds of each of `runs` calls of fn(i).
double timed(int runs, const std::function<void(int)>& fn)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        fn(i);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    return median(times);
}

struct Figures {
    double load = 0; // seconds
    std::vector<std::pair<const char*, double>> ops;
};

// From a write of `writer` to the event of a listener of `b` on the week.
double listenLatency(Backend& b, Backend& writer, qint64 n, qint64& version)
{
    qint64 events = 0;
    b.listen(weekSpec(n), &events);
    while (events == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double t = timed(200, [&](int) {
        const qint64 before = events;
        const qint64 i = n / 2;
        writer.commit({Write{Write::Kind::Set, kCollection + QLatin1Char('/') + idOf(i), documentOf(i, n, ++version)}});
        while (events == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    b.stopListening();
    return t;
}

Figures measure(Backend& b, qint64 n)
{
    Figures f;
    QElapsedTimer load;
    load.start();
    for (qint64 first = 0; first < n; first += kBatch) {
        std::vector<Write> writes;
        for (qint64 i = first; i < std::min(n, first + kBatch); ++i)
            writes.push_back(Write{Write::Kind::Set, kCollection + QLatin1Char('/') + idOf(i), documentOf(i, n)});
        b.commit(std::move(writes));
    }
    f.load = static_cast<double>(load.elapsed()) / 1000.0;
    auto* rng = QRandomGenerator::global();
    static qint64 version = 0;
    f.ops.emplace_back(
        "set", timed(300, [&](int) {
            const qint64 i = rng->bounded(n);
            b.commit({Write{Write::Kind::Set, kCollection + QLatin1Char('/') + idOf(i), documentOf(i, n, ++version)}});
        }));
    f.ops.emplace_back("get",
                       timed(1000, [&](int) { (void)b.get(kCollection + QLatin1Char('/') + idOf(rng->bounded(n))); }));
    f.ops.emplace_back("transaction", timed(300, [&](int) {
                           b.swapStatuses(kCollection + QLatin1Char('/') + idOf(rng->bounded(n)),
                                          kCollection + QLatin1Char('/') + idOf(rng->bounded(n)));
                       }));
    f.ops.emplace_back("batch400", timed(20, [&](int) {
                           std::vector<Write> writes;
                           const qint64 first = rng->bounded(std::max<qint64>(1, n - kBatch));
                           ++version;
                           for (qint64 i = first; i < std::min(n, first + kBatch); ++i)
                               writes.push_back(Write{Write::Kind::Set, kCollection + QLatin1Char('/') + idOf(i),
                                                      documentOf(i, n, version)});
                           b.commit(std::move(writes));
                       }));
    f.ops.emplace_back("equality", timed(300, [&](int) {
                           (void)b.query(equalitySpec(rng->bounded(std::max<qint64>(1, n / kPerPatient))));
                       }));
    f.ops.emplace_back("range", timed(100, [&](int) { (void)b.query(weekSpec(n)); }));
    f.ops.emplace_back("listen", listenLatency(b, b, n, version));
    return f;
}

bool runSql(const QString& url, const QString& sql)
{
    PGconn* conn = PQconnectdb(url.toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            std::fprintf(stderr, "%s", PQerrorMessage(conn));
        PQclear(r);
    } else {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
    }
    PQfinish(conn);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLongLong());
    if (sizes.empty())
        sizes = {1'000, 100'000};

    QTemporaryDir state;
    QString server = qEnvironmentVariable("OLVEX_BENCH_DATABASE_URL");
    const bool own = server.isEmpty();
    const QString script = QStringLiteral(OLVEX_POSTGRES_SERVER_SCRIPT);
    if (own) {
        // Flushed to the disk on every commit, as the embedded store is.
        qputenv("OLVEX_TEST_POSTGRES_DURABLE", "1");
        if (QProcess::execute(script, {QStringLiteral("start"), state.path()}) != 0) {
            std::fprintf(stderr, "store_backends_bench: the throw-away server did not start\n");
            return 1;
        }
        QFile file(state.filePath(QStringLiteral("url")));
        file.open(QIODevice::ReadOnly);
        server = QString::fromUtf8(file.readAll()).trimmed();
    }

    std::printf("%-12s %8s %14s %14s %8s\n", "operation", "size", "embedded us", "server us", "ratio");
    for (const qint64 n : sizes) {
        QTemporaryDir dir;
        FacadeBackend embedded(Firestore::open(dir.filePath(QStringLiteral("bench.olvexdb"))));
        const QString name =
            QStringLiteral("olvex_bench_%1_%2").arg(n).arg(QRandomGenerator::global()->bounded(1 << 20));
        if (!runSql(server, QStringLiteral("CREATE DATABASE %1").arg(name)))
            return 1;
        QString url = server;
        if (own)
            url.replace(QStringLiteral("/postgres?"), QStringLiteral("/%1?").arg(name));
        else
            url += (url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                   QStringLiteral("dbname=") + name;
        Figures e;
        Figures s;
        {
            FacadeBackend onServer(Firestore::connect(url));
            e = measure(embedded, n);
            s = measure(onServer, n);
            // A write of a second client (a connection of its own) reaching this one's listener.
            FacadeBackend otherClient(Firestore::connect(url));
            static qint64 version = 1'000'000;
            s.ops.emplace_back("listenOther", listenLatency(onServer, otherClient, n, version));
        }
        std::printf("%-12s %8lld %13.2fs %13.2fs %8.2f\n", "load", static_cast<long long>(n), e.load, s.load,
                    s.load / e.load);
        for (size_t i = 0; i < e.ops.size(); ++i)
            std::printf("%-12s %8lld %14.1f %14.1f %8.2f\n", e.ops[i].first, static_cast<long long>(n), e.ops[i].second,
                        s.ops[i].second, s.ops[i].second / e.ops[i].second);
        for (size_t i = e.ops.size(); i < s.ops.size(); ++i) // the server's own rows
            std::printf("%-12s %8lld %14s %14.1f\n", s.ops[i].first, static_cast<long long>(n), "-", s.ops[i].second);
        std::fflush(stdout);
        runSql(server, QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    }
    if (own)
        QProcess::execute(script, {QStringLiteral("stop"), state.path()});
    return 0;
}
