// Timings of the embedded document store against plain SQLite on the same
// machine, over collections of appointment-like documents:
//   write        one document written (and acknowledged durably)
//   weekQuery    a half-open one-week range on startAt, ordered by it
//   listenWrite  from one write to the event of a listener on the whole collection
//   listenWeek   the same for a listener on a one-week range
//   transaction  read two documents, write two
// The plain-SQLite floor uses one table with an index on startAt, the same
// journal (WAL) and the same durability (synchronous=FULL).
//
// The collection's density is fixed (50,000 appointments a year), so a week
// holds about the same number of appointments at every collection size: what
// grows with the size is only what a query or listener does not need.
//
// Run: store_bench [--benchmark_filter=...]; a table of ratios follows.

#include "platform/database/firestore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace platform;

namespace {

constexpr qint64 kYearSeconds = 365LL * 24 * 3600;
constexpr qint64 kWeekSeconds = 7LL * 24 * 3600;
constexpr qint64 kPerYear = 50'000;
constexpr qint64 kEpochStart = 1'735'689'600; // 2025-01-01T00:00:00Z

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
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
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
}

qint64 startSecondsOf(qint64 index)
{
    return kEpochStart + index * kYearSeconds / kPerYear;
}

const char* statusOf(qint64 i)
{
    static const char* statuses[] = {"scheduled", "confirmed", "completed", "cancelled", "noShow"};
    return statuses[i % 5];
}

ValueMap appointment(qint64 i)
{
    const qint64 start = startSecondsOf(i);
    return ValueMap{
        {QStringLiteral("patientId"), Value(QStringLiteral("patient%1").arg(i % 4000))},
        {QStringLiteral("patientName"), Value(QStringLiteral("Patient number %1").arg(i % 4000))},
        {QStringLiteral("status"), Value(statusOf(i))},
        {QStringLiteral("startAt"), Value(Timestamp{start, 0})},
        {QStringLiteral("endAt"), Value(Timestamp{start + 3600, 0})},
        {QStringLiteral("reason"), Value(QStringLiteral("Follow-up visit about the treatment plan, number %1").arg(i))},
        {QStringLiteral("type"), Value("checkup")},
        {QStringLiteral("timezone"), Value("Asia/Amman")},
        {QStringLiteral("schemaVersion"), Value(2)},
        {QStringLiteral("createdBy"), Value("staff1")},
    };
}

QString idOf(qint64 i)
{
    return QStringLiteral("appt%1").arg(i, 6, 10, QLatin1Char('0'));
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The floor: one table, one index, the same journal and durability.
struct RawStore {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* week = nullptr;
    sqlite3_stmt* byId = nullptr;
    sqlite3_stmt* update = nullptr;

    explicit RawStore(const QString& path, qint64 count)
    {
        check(sqlite3_open(QFile::encodeName(path).constData(), &db), db);
        check(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                           "CREATE TABLE appointments(id TEXT PRIMARY KEY, patientId TEXT, patientName TEXT,"
                           " status TEXT, startAt INTEGER, endAt INTEGER, reason TEXT, type TEXT, timezone TEXT,"
                           " schemaVersion INTEGER, createdBy TEXT) WITHOUT ROWID;"
                           "CREATE INDEX appointments_start ON appointments(startAt);",
                           nullptr, nullptr, nullptr),
              db);
        check(sqlite3_prepare_v2(
                  db, "INSERT OR REPLACE INTO appointments VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)", -1,
                  &insert, nullptr),
              db);
        check(sqlite3_prepare_v2(db,
                                 "SELECT id, patientId, patientName, status, startAt, endAt, reason, type, timezone,"
                                 " schemaVersion, createdBy FROM appointments WHERE startAt >= ?1 AND startAt < ?2"
                                 " ORDER BY startAt",
                                 -1, &week, nullptr),
              db);
        check(sqlite3_prepare_v2(db, "SELECT status FROM appointments WHERE id = ?1", -1, &byId, nullptr), db);
        check(sqlite3_prepare_v2(db, "UPDATE appointments SET status = ?2 WHERE id = ?1", -1, &update, nullptr), db);
        for (qint64 begin = 0; begin < count; begin += 500) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (qint64 i = begin; i < std::min(count, begin + 500); ++i)
                write(i);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    ~RawStore()
    {
        for (sqlite3_stmt* s : {insert, week, byId, update})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }

    void write(qint64 i)
    {
        const ValueMap a = appointment(i);
        const auto text = [&](int index, const QString& field) {
            const QByteArray utf8 = a.value(field).toString().toUtf8();
            sqlite3_bind_text(insert, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        };
        const QByteArray id = idOf(i).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        text(2, QStringLiteral("patientId"));
        text(3, QStringLiteral("patientName"));
        text(4, QStringLiteral("status"));
        sqlite3_bind_int64(insert, 5, a.value(QStringLiteral("startAt")).toTimestamp().seconds);
        sqlite3_bind_int64(insert, 6, a.value(QStringLiteral("endAt")).toTimestamp().seconds);
        text(7, QStringLiteral("reason"));
        text(8, QStringLiteral("type"));
        text(9, QStringLiteral("timezone"));
        sqlite3_bind_int64(insert, 10, 2);
        text(11, QStringLiteral("createdBy"));
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }

    qint64 readWeek(qint64 from)
    {
        sqlite3_bind_int64(week, 1, from);
        sqlite3_bind_int64(week, 2, from + kWeekSeconds);
        qint64 rows = 0;
        while (sqlite3_step(week) == SQLITE_ROW) {
            // Read every column, as a caller building records would.
            for (int c = 0; c < 11; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(week, c));
            ++rows;
        }
        sqlite3_reset(week);
        return rows;
    }

    QByteArray statusOfId(const QByteArray& id)
    {
        sqlite3_bind_text(byId, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        QByteArray status;
        if (sqlite3_step(byId) == SQLITE_ROW)
            status = reinterpret_cast<const char*>(sqlite3_column_text(byId, 0));
        sqlite3_reset(byId);
        return status;
    }

    void setStatus(const QByteArray& id, const char* status)
    {
        sqlite3_bind_text(update, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, status, -1, SQLITE_STATIC);
        check(sqlite3_step(update), db);
        sqlite3_reset(update);
    }
};

// One collection of a given size, in both forms, made once per size.
struct Fixture {
    QTemporaryDir dir;
    Firestore store;
    CollectionReference appointments;
    std::unique_ptr<RawStore> raw;
    qint64 count = 0;

    explicit Fixture(qint64 n) : count(n)
    {
        store = Firestore::open(dir.filePath(QStringLiteral("bench.olvexdb")));
        appointments = store.collection(QStringLiteral("clinics/c1/appointments"));
        for (qint64 begin = 0; begin < n; begin += 500) {
            WriteBatch batch = store.batch();
            for (qint64 i = begin; i < std::min(n, begin + 500); ++i)
                batch.set(appointments.doc(idOf(i)), appointment(i));
            await(batch.commit());
        }
        raw = std::make_unique<RawStore>(dir.filePath(QStringLiteral("raw.sqlite")), n);
    }

    // A week in the middle of the collection's span.
    [[nodiscard]] qint64 weekStart() const { return startSecondsOf(count / 2); }
};

Fixture& fixture(qint64 n)
{
    static std::map<qint64, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[n];
    if (!f)
        f = std::make_unique<Fixture>(n);
    return *f;
}

void storeWrite(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 k = i++ % f.count;
        await(f.appointments.doc(idOf(k)).set(appointment(k)));
    }
}

void rawWrite(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state)
        f.raw->write(i++ % f.count);
}

void storeWeekQuery(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const qint64 from = f.weekStart();
    const Query week = f.appointments.whereAtOrAbove(QStringLiteral("startAt"), Value(Timestamp{from, 0}))
                           .whereStrictlyBelow(QStringLiteral("startAt"), Value(Timestamp{from + kWeekSeconds, 0}))
                           .orderBy(QStringLiteral("startAt"));
    qsizetype rows = 0;
    for (auto _ : state)
        rows = await(week.get()).size();
    state.counters["rows"] = static_cast<double>(rows);
}

void rawWeekQuery(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 rows = 0;
    for (auto _ : state)
        rows = f.raw->readWeek(f.weekStart());
    state.counters["rows"] = static_cast<double>(rows);
}

// From a write to the listener's event.
void listenAfterWrite(benchmark::State& state, const Query& query, qint64 firstIndex, Fixture& f)
{
    qint64 events = 0;
    qsizetype size = 0;
    Subscription sub = query.snapshots().listen([&](const QuerySnapshot& snap) {
        ++events;
        size = snap.size();
    });
    while (events == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Every write changes the document (a rewrite of equal data has no event),
    // across the repeated runs of the benchmark too.
    static qint64 version = 0;
    for (auto _ : state) {
        const qint64 before = events;
        ValueMap data = appointment(firstIndex);
        data.insert(QStringLiteral("version"), Value(++version));
        await(f.appointments.doc(idOf(firstIndex)).set(data));
        while (events == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["rows"] = static_cast<double>(size);
}

void storeListenWrite(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    listenAfterWrite(state, f.appointments, f.count / 2, f);
}

void storeListenWeek(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const qint64 from = f.weekStart();
    const Query week = f.appointments.whereAtOrAbove(QStringLiteral("startAt"), Value(Timestamp{from, 0}))
                           .whereStrictlyBelow(QStringLiteral("startAt"), Value(Timestamp{from + kWeekSeconds, 0}))
                           .orderBy(QStringLiteral("startAt"));
    listenAfterWrite(state, week, f.count / 2, f);
}

// The floor of noticing a change: write it, then read it back.
void rawListenWrite(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const QByteArray id = idOf(f.count / 2).toUtf8();
    qint64 i = 0;
    for (auto _ : state) {
        f.raw->setStatus(id, statusOf(++i));
        benchmark::DoNotOptimize(f.raw->statusOfId(id));
    }
}

void storeTransaction(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const DocumentReference a = f.appointments.doc(idOf(i % f.count));
        const DocumentReference b = f.appointments.doc(idOf((i + 7) % f.count));
        ++i;
        await(f.store.runTransaction([&](Transaction& tx) {
            const Value sa = tx.get(a).get(QStringLiteral("status"));
            const Value sb = tx.get(b).get(QStringLiteral("status"));
            tx.update(a, ValueMap{{QStringLiteral("status"), sb}});
            tx.update(b, ValueMap{{QStringLiteral("status"), sa}});
        }));
    }
}

void rawTransaction(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const QByteArray a = idOf(i % f.count).toUtf8();
        const QByteArray b = idOf((i + 7) % f.count).toUtf8();
        ++i;
        check(sqlite3_exec(f.raw->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), f.raw->db);
        const QByteArray sa = f.raw->statusOfId(a);
        const QByteArray sb = f.raw->statusOfId(b);
        f.raw->setStatus(a, sb.constData());
        f.raw->setStatus(b, sa.constData());
        check(sqlite3_exec(f.raw->db, "COMMIT", nullptr, nullptr, nullptr), f.raw->db);
    }
}

// Keeps the mean time of every run, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // "store/write/5000/min_time:0.500" -> "store/write/5000"
            std::string name = run.benchmark_name();
            if (const auto cut = name.find("/min_time"); cut != std::string::npos)
                name.resize(cut);
            times[name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<qint64> sizes = {5'000, 50'000};
    const std::vector<std::pair<std::string, void (*)(benchmark::State&)>> benches = {
        {"store/write", storeWrite},
        {"raw/write", rawWrite},
        {"store/weekQuery", storeWeekQuery},
        {"raw/weekQuery", rawWeekQuery},
        {"store/listenWrite", storeListenWrite},
        {"store/listenWeek", storeListenWeek},
        {"raw/listenWrite", rawListenWrite},
        {"store/transaction", storeTransaction},
        {"raw/transaction", rawTransaction},
    };
    for (const auto& [name, fn] : benches) {
        for (const qint64 n : sizes)
            benchmark::RegisterBenchmark(name.c_str(), fn)->Arg(n)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %12s %12s %8s\n", "operation", "store (us)", "sqlite (us)", "ratio");
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"store/write", "raw/write"},
        {"store/weekQuery", "raw/weekQuery"},
        {"store/listenWrite", "raw/listenWrite"},
        {"store/listenWeek", "raw/listenWrite"},
        {"store/transaction", "raw/transaction"},
    };
    for (const auto& [mine, floor] : pairs) {
        for (const qint64 n : sizes) {
            const QByteArray mineName = QByteArray::fromStdString(mine) + '/' + QByteArray::number(n);
            const QByteArray floorName = QByteArray::fromStdString(floor) + '/' + QByteArray::number(n);
            const auto a = reporter.times.find(mineName.toStdString());
            const auto b = reporter.times.find(floorName.toStdString());
            if (a == reporter.times.end() || b == reporter.times.end())
                continue;
            std::printf("%-28s %12.1f %12.1f %8.2f\n", mineName.constData(), a->second, b->second,
                        a->second / b->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
