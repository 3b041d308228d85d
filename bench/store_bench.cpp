// Timings of the embedded document store against plain SQLite doing the same
// work on the same machine, over collections of appointment-like documents of
// 1,000 and 100,000 documents:
//   set          one whole document written with other values (and acknowledged durably)
//   get          one document read by id and turned into a record
//   transaction  read two documents, swap their reasons (each appointment's is
//                its own, so both always change), commit
//   batch400     400 whole documents written with other values in one commit
//   equality     the 20 documents of one patient (equality on patientId), as records
//   range        a half-open one-week range on startAt ordered by it, as records
//   listenWrite  from one write to the event of a listener on the whole collection
//   listenWeek   the same for a listener on the one-week range
// and, measured while the collections are made: the bulk load (batches of 400)
// and the file's size once its log is checkpointed.
//
// The plain-SQLite floor: one table with a column per field, an index on each
// field a query uses (startAt, patientId), the same journal (WAL), the same
// durability (synchronous=FULL) and the same handling of pages as the store's
// (a 16 MiB cache, and the file mapped into memory). Reads on both sides end
// in the same record (text fields as QString), which is what a repository
// makes of a document. The listeners' floor is the least work that notices a
// change: write the row, then read it back whole.
//
// The collection's density is fixed (25,000 appointments a year, about 480 a
// week), so a week holds about the same number of appointments at every size:
// what grows with the size is only what a query does not need.
//
// Run: store_bench [--benchmark_filter=...] [--benchmark_repetitions=N]; a
// table of ratios follows, from the medians of the repetitions, which are
// interleaved at random (--benchmark_enable_random_interleaving=false to not).

#include "platform/database/firestore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace platform;

namespace {

constexpr qint64 kYearSeconds = 365LL * 24 * 3600;
constexpr qint64 kWeekSeconds = 7LL * 24 * 3600;
constexpr qint64 kPerYear = 25'000;
constexpr qint64 kPerPatient = 20;
constexpr qint64 kBatch = 400;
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

QString idOf(qint64 i)
{
    return QStringLiteral("appt%1").arg(i, 6, 10, QLatin1Char('0'));
}

// What a repository makes of one appointment, on both sides.
struct Record {
    QString id;
    QString patientId;
    QString patientName;
    QString status;
    qint64 startAt = 0;
    qint64 endAt = 0;
    QString reason;
    QString type;
    QString timezone;
    qint64 schemaVersion = 0;
    QString createdBy;
};

// Appointment i of a collection of n: n / 20 patients with 20 appointments each.
Record recordOf(qint64 i, qint64 n)
{
    const qint64 patient = i % std::max<qint64>(1, n / kPerPatient);
    const qint64 start = startSecondsOf(i);
    return Record{idOf(i),
                  QStringLiteral("patient%1").arg(patient),
                  QStringLiteral("Patient number %1").arg(patient),
                  QString::fromLatin1(statusOf(i)),
                  start,
                  start + 3600,
                  QStringLiteral("Follow-up visit about the treatment plan, number %1").arg(i),
                  QStringLiteral("checkup"),
                  QStringLiteral("Asia/Amman"),
                  2,
                  QStringLiteral("staff1")};
}

ValueMap documentOf(const Record& r)
{
    return ValueMap{
        {QStringLiteral("patientId"), Value(r.patientId)},
        {QStringLiteral("patientName"), Value(r.patientName)},
        {QStringLiteral("status"), Value(r.status)},
        {QStringLiteral("startAt"), Value(Timestamp{r.startAt, 0})},
        {QStringLiteral("endAt"), Value(Timestamp{r.endAt, 0})},
        {QStringLiteral("reason"), Value(r.reason)},
        {QStringLiteral("type"), Value(r.type)},
        {QStringLiteral("timezone"), Value(r.timezone)},
        {QStringLiteral("schemaVersion"), Value(r.schemaVersion)},
        {QStringLiteral("createdBy"), Value(r.createdBy)},
    };
}

// The record read field by field, as a reader of many documents does (the
// patient directory): straight from the stored bytes, without a map.
Record recordFrom(const DocumentSnapshot& snap)
{
    Record r;
    r.id = snap.id();
    snap.forEachField([&r](const QString& name, const Value& value) {
        if (name == u"patientId")
            r.patientId = value.toString();
        else if (name == u"patientName")
            r.patientName = value.toString();
        else if (name == u"status")
            r.status = value.toString();
        else if (name == u"startAt")
            r.startAt = value.toTimestamp().seconds;
        else if (name == u"endAt")
            r.endAt = value.toTimestamp().seconds;
        else if (name == u"reason")
            r.reason = value.toString();
        else if (name == u"type")
            r.type = value.toString();
        else if (name == u"timezone")
            r.timezone = value.toString();
        else if (name == u"schemaVersion")
            r.schemaVersion = value.toInteger();
        else if (name == u"createdBy")
            r.createdBy = value.toString();
    });
    return r;
}

std::vector<Record> recordsFrom(const QuerySnapshot& snap)
{
    std::vector<Record> records;
    records.reserve(static_cast<size_t>(snap.size()));
    for (const DocumentSnapshot& doc : snap.docs())
        records.push_back(recordFrom(doc));
    return records;
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// Checkpoints a file's log into it, so that its size is the data's.
qint64 checkpointedSize(const QString& path)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db);
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return QFileInfo(path).size();
}

// The floor: one table, an index per queried field, the same journal and durability.
struct RawStore {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* week = nullptr;
    sqlite3_stmt* byPatient = nullptr;
    sqlite3_stmt* byId = nullptr;
    sqlite3_stmt* reasonById = nullptr;
    sqlite3_stmt* update = nullptr;
    qint64 count = 0;

    static constexpr const char* kColumns = "id, patientId, patientName, status, startAt, endAt, reason, type, "
                                            "timezone, schemaVersion, createdBy";

    void prepare(sqlite3_stmt** stmt, const std::string& sql)
    {
        check(sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr), db);
    }

    RawStore(const QString& path, qint64 n) : count(n)
    {
        check(sqlite3_open(QFile::encodeName(path).constData(), &db), db);
        check(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA cache_size = -16384;"
                           "PRAGMA mmap_size = 268435456;"
                           "CREATE TABLE appointments(id TEXT PRIMARY KEY, patientId TEXT, patientName TEXT,"
                           " status TEXT, startAt INTEGER, endAt INTEGER, reason TEXT, type TEXT, timezone TEXT,"
                           " schemaVersion INTEGER, createdBy TEXT) WITHOUT ROWID;"
                           "CREATE INDEX appointments_start ON appointments(startAt);"
                           "CREATE INDEX appointments_patient ON appointments(patientId);",
                           nullptr, nullptr, nullptr),
              db);
        const std::string columns = kColumns;
        prepare(&insert, "INSERT OR REPLACE INTO appointments VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        prepare(&week,
                "SELECT " + columns + " FROM appointments WHERE startAt >= ?1 AND startAt < ?2 ORDER BY startAt, id");
        prepare(&byPatient, "SELECT " + columns + " FROM appointments WHERE patientId = ?1 ORDER BY id");
        prepare(&byId, "SELECT " + columns + " FROM appointments WHERE id = ?1");
        prepare(&reasonById, "SELECT reason FROM appointments WHERE id = ?1");
        prepare(&update, "UPDATE appointments SET reason = ?2 WHERE id = ?1");
    }
    ~RawStore()
    {
        for (sqlite3_stmt* s : {insert, week, byPatient, byId, reasonById, update})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    static void bindText(sqlite3_stmt* stmt, int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    static QString text(sqlite3_stmt* stmt, int column)
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
    }
    static Record recordFromRow(sqlite3_stmt* s)
    {
        return Record{text(s, 0),
                      text(s, 1),
                      text(s, 2),
                      text(s, 3),
                      sqlite3_column_int64(s, 4),
                      sqlite3_column_int64(s, 5),
                      text(s, 6),
                      text(s, 7),
                      text(s, 8),
                      sqlite3_column_int64(s, 9),
                      text(s, 10)};
    }

    void write(const Record& r)
    {
        bindText(insert, 1, r.id);
        bindText(insert, 2, r.patientId);
        bindText(insert, 3, r.patientName);
        bindText(insert, 4, r.status);
        sqlite3_bind_int64(insert, 5, r.startAt);
        sqlite3_bind_int64(insert, 6, r.endAt);
        bindText(insert, 7, r.reason);
        bindText(insert, 8, r.type);
        bindText(insert, 9, r.timezone);
        sqlite3_bind_int64(insert, 10, r.schemaVersion);
        bindText(insert, 11, r.createdBy);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }

    // Writes appointments [begin, end) in one transaction.
    void writeBatch(qint64 begin, qint64 end)
    {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        for (qint64 i = begin; i < end; ++i)
            write(recordOf(i, count));
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }

    std::vector<Record> rows(sqlite3_stmt* stmt)
    {
        std::vector<Record> records;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            records.push_back(recordFromRow(stmt));
        check(rc, db);
        sqlite3_reset(stmt);
        return records;
    }

    std::vector<Record> readWeek(qint64 from)
    {
        sqlite3_bind_int64(week, 1, from);
        sqlite3_bind_int64(week, 2, from + kWeekSeconds);
        return rows(week);
    }

    std::vector<Record> readPatient(const QString& patientId)
    {
        bindText(byPatient, 1, patientId);
        return rows(byPatient);
    }

    std::optional<Record> read(const QString& id)
    {
        bindText(byId, 1, id);
        std::vector<Record> found = rows(byId);
        if (found.empty())
            return std::nullopt;
        return std::move(found.front());
    }

    QByteArray reasonOfId(const QByteArray& id)
    {
        sqlite3_bind_text(reasonById, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        QByteArray reason;
        if (sqlite3_step(reasonById) == SQLITE_ROW)
            reason = reinterpret_cast<const char*>(sqlite3_column_text(reasonById, 0));
        sqlite3_reset(reasonById);
        return reason;
    }

    void setReason(const QByteArray& id, const QByteArray& reason)
    {
        sqlite3_bind_text(update, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, reason.constData(), static_cast<int>(reason.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(update), db);
        sqlite3_reset(update);
    }
};

// Appointment i with a status and a reason no write gave it before, so that
// every write changes its document: a rewrite of equal values changes nothing
// in either store (SQLite leaves the row's page as it is) and measures nothing.
Record changedRecordOf(qint64 i, qint64 n)
{
    static qint64 version = 0;
    Record r = recordOf(i, n);
    r.status = QString::fromLatin1(statusOf(i + ++version));
    r.reason += QString::number(version);
    return r;
}

// One collection of a given size, in both forms, made once per size.
struct Fixture {
    QTemporaryDir dir;
    Firestore store;
    CollectionReference appointments;
    std::unique_ptr<RawStore> raw;
    qint64 count = 0;
    double storeLoadMs = 0;
    double rawLoadMs = 0;
    qint64 storeBytes = 0;
    qint64 rawBytes = 0;

    explicit Fixture(qint64 n) : count(n)
    {
        const QString storePath = dir.filePath(QStringLiteral("bench.olvexdb"));
        const QString rawPath = dir.filePath(QStringLiteral("raw.sqlite"));
        store = Firestore::open(storePath);
        appointments = store.collection(QStringLiteral("clinics/c1/appointments"));
        // Appointments index what their queries use, as in the application,
        // and every query is asked once first, as the plain table's indexes
        // are made before its rows: the load keeps those indexes up to date.
        await(store.learnIndexes(QStringLiteral("appointments")));
        (void)await(weekQuery().get());
        (void)await(patientQuery(0).get());
        QElapsedTimer timer;
        timer.start();
        for (qint64 begin = 0; begin < n; begin += kBatch) {
            WriteBatch batch = store.batch();
            for (qint64 i = begin; i < std::min(n, begin + kBatch); ++i)
                batch.set(appointments.doc(idOf(i)), documentOf(recordOf(i, n)));
            await(batch.commit());
        }
        storeLoadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        timer.restart();
        raw = std::make_unique<RawStore>(rawPath, n);
        for (qint64 begin = 0; begin < n; begin += kBatch)
            raw->writeBatch(begin, std::min(n, begin + kBatch));
        rawLoadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        storeBytes = checkpointedSize(storePath);
        rawBytes = checkpointedSize(rawPath);
    }

    // A week in the middle of the collection's span.
    [[nodiscard]] qint64 weekStart() const { return startSecondsOf(count / 2); }
    [[nodiscard]] Query weekQuery() const
    {
        const qint64 from = weekStart();
        return appointments.whereAtOrAbove(QStringLiteral("startAt"), Value(Timestamp{from, 0}))
            .whereStrictlyBelow(QStringLiteral("startAt"), Value(Timestamp{from + kWeekSeconds, 0}))
            .orderBy(QStringLiteral("startAt"));
    }
    [[nodiscard]] QString patientOf(qint64 i) const { return recordOf(i, count).patientId; }
    [[nodiscard]] Query patientQuery(qint64 i) const
    {
        return appointments.where(QStringLiteral("patientId"), Value(patientOf(i)));
    }
};

std::map<qint64, std::unique_ptr<Fixture>>& fixtures()
{
    static std::map<qint64, std::unique_ptr<Fixture>> all;
    return all;
}

Fixture& fixture(qint64 n)
{
    auto& f = fixtures()[n];
    if (!f)
        f = std::make_unique<Fixture>(n);
    return *f;
}

void storeSet(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 k = (i++ * 7919) % f.count;
        await(f.appointments.doc(idOf(k)).set(documentOf(changedRecordOf(k, f.count))));
    }
}

void rawSet(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 k = (i++ * 7919) % f.count;
        f.raw->write(changedRecordOf(k, f.count));
    }
}

void storeGet(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 k = (i++ * 7919) % f.count;
        const DocumentSnapshot snap = await(f.appointments.doc(idOf(k)).get());
        benchmark::DoNotOptimize(recordFrom(snap));
    }
}

void rawGet(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 k = (i++ * 7919) % f.count;
        benchmark::DoNotOptimize(f.raw->read(idOf(k)));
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
            const Value ra = tx.get(a).get(QStringLiteral("reason"));
            const Value rb = tx.get(b).get(QStringLiteral("reason"));
            tx.update(a, ValueMap{{QStringLiteral("reason"), rb}});
            tx.update(b, ValueMap{{QStringLiteral("reason"), ra}});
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
        const QByteArray ra = f.raw->reasonOfId(a);
        const QByteArray rb = f.raw->reasonOfId(b);
        f.raw->setReason(a, rb);
        f.raw->setReason(b, ra);
        check(sqlite3_exec(f.raw->db, "COMMIT", nullptr, nullptr, nullptr), f.raw->db);
    }
}

void storeBatch(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 round = 0;
    for (auto _ : state) {
        const qint64 begin = (round++ * kBatch) % f.count;
        WriteBatch batch = f.store.batch();
        for (qint64 i = begin; i < begin + kBatch; ++i) {
            const qint64 k = i % f.count;
            batch.set(f.appointments.doc(idOf(k)), documentOf(changedRecordOf(k, f.count)));
        }
        await(batch.commit());
    }
}

void rawBatch(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 round = 0;
    for (auto _ : state) {
        const qint64 begin = (round++ * kBatch) % f.count;
        check(sqlite3_exec(f.raw->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), f.raw->db);
        for (qint64 i = begin; i < begin + kBatch; ++i)
            f.raw->write(changedRecordOf(i % f.count, f.count));
        check(sqlite3_exec(f.raw->db, "COMMIT", nullptr, nullptr, nullptr), f.raw->db);
    }
}

void storeEquality(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const Query q = f.patientQuery(i++ * 7919);
        const std::vector<Record> records = recordsFrom(await(q.get()));
        rows = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void rawEquality(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    qint64 i = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const std::vector<Record> records = f.raw->readPatient(f.patientOf(i++ * 7919));
        rows = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void storeRange(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const Query week = f.weekQuery();
    size_t rows = 0;
    for (auto _ : state) {
        const std::vector<Record> records = recordsFrom(await(week.get()));
        rows = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void rawRange(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    size_t rows = 0;
    for (auto _ : state) {
        const std::vector<Record> records = f.raw->readWeek(f.weekStart());
        rows = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// From a write to the listener's event.
void listenAfterWrite(benchmark::State& state, const Query& query, Fixture& f)
{
    const qint64 k = f.count / 2;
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
    for (auto _ : state) {
        const qint64 before = events;
        const Record r = changedRecordOf(k, f.count);
        await(f.appointments.doc(r.id).set(documentOf(r)));
        while (events == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["rows"] = static_cast<double>(size);
}

void storeListenWrite(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    listenAfterWrite(state, f.appointments, f);
}

void storeListenWeek(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    listenAfterWrite(state, f.weekQuery(), f);
}

// The floor of noticing a change: write the row, then read it back whole.
void rawWriteThenRead(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0));
    const qint64 k = f.count / 2;
    for (auto _ : state) {
        const Record r = changedRecordOf(k, f.count);
        f.raw->write(r);
        benchmark::DoNotOptimize(f.raw->read(r.id));
    }
}

// Every run's time per iteration, by benchmark and size ("store/get/1000"),
// whatever repetitions and aggregates were asked for.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + '/' + run.run_name.args;
            if (run.run_type == Run::RT_Iteration)
                iterations[name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median" || run.aggregate_name == "mean") {
                aggregates[name][run.aggregate_name] = run.GetAdjustedRealTime();
                aggregateRepetitions[name] = static_cast<size_t>(run.repetitions);
            }
        }
    }

    // The median of the repetitions, or the aggregate reported in their place.
    [[nodiscard]] std::optional<double> median(const std::string& name) const
    {
        if (const auto it = iterations.find(name); it != iterations.end() && !it->second.empty()) {
            std::vector<double> times = it->second;
            std::sort(times.begin(), times.end());
            const size_t mid = times.size() / 2;
            return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
        }
        if (const auto it = aggregates.find(name); it != aggregates.end()) {
            for (const char* kind : {"median", "mean"}) {
                if (const auto a = it->second.find(kind); a != it->second.end())
                    return a->second;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] size_t repetitions(const std::string& name) const
    {
        if (const auto it = iterations.find(name); it != iterations.end() && !it->second.empty())
            return it->second.size();
        const auto it = aggregateRepetitions.find(name);
        return it == aggregateRepetitions.end() ? 0 : it->second;
    }

private:
    std::map<std::string, std::vector<double>> iterations;
    std::map<std::string, std::map<std::string, double>> aggregates;
    std::map<std::string, size_t> aggregateRepetitions;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<qint64> sizes = {1'000, 100'000};
    struct Pair {
        const char* operation;
        void (*store)(benchmark::State&);
        void (*raw)(benchmark::State&);
    };
    const std::vector<Pair> pairs = {
        {"set", storeSet, rawSet},
        {"get", storeGet, rawGet},
        {"transaction", storeTransaction, rawTransaction},
        {"batch400", storeBatch, rawBatch},
        {"equality", storeEquality, rawEquality},
        {"range", storeRange, rawRange},
        {"listenWrite", storeListenWrite, rawWriteThenRead},
        {"listenWeek", storeListenWeek, rawWriteThenRead},
    };
    std::vector<std::string> names; // kept alive for the registrations
    names.reserve(pairs.size() * 2);
    for (const Pair& pair : pairs) {
        for (const bool mine : {true, false}) {
            names.push_back(std::string(mine ? "store/" : "raw/") + pair.operation);
            for (const qint64 n : sizes)
                benchmark::RegisterBenchmark(names.back().c_str(), mine ? pair.store : pair.raw)
                    ->Arg(n)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.3);
        }
    }
    // The repetitions of every benchmark are interleaved at random unless
    // asked otherwise: on a machine whose speed drifts over minutes (a shared
    // virtual machine), a store run and its plain-SQLite run made minutes
    // apart compare the drift as much as the work.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* arg) {
            return std::string_view(arg).starts_with("--benchmark_enable_random_interleaving");
        }))
        args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-14s %8s %14s %14s %8s %5s\n", "operation", "docs", "store (us)", "sqlite (us)", "ratio", "reps");
    for (const Pair& pair : pairs) {
        for (const qint64 n : sizes) {
            const std::string suffix = '/' + std::to_string(n);
            const std::string mine = std::string("store/") + pair.operation + suffix;
            const std::string floor = std::string("raw/") + pair.operation + suffix;
            const std::optional<double> a = reporter.median(mine);
            const std::optional<double> b = reporter.median(floor);
            if (!a || !b)
                continue;
            std::printf("%-14s %8lld %14.1f %14.1f %8.2f %5zu\n", pair.operation, static_cast<long long>(n), *a, *b,
                        *a / *b, std::min(reporter.repetitions(mine), reporter.repetitions(floor)));
        }
    }
    // Made only for the sizes some benchmark used.
    for (const auto& [n, f] : fixtures()) {
        std::printf("%-14s %8lld %14.1f %14.1f %8.2f %5s\n", "bulk load (ms)", static_cast<long long>(n),
                    f->storeLoadMs, f->rawLoadMs, f->storeLoadMs / f->rawLoadMs, "1");
        std::printf("%-14s %8lld %14.2f %14.2f %8.2f %5s\n", "file (MB)", static_cast<long long>(n),
                    static_cast<double>(f->storeBytes) / 1e6, static_cast<double>(f->rawBytes) / 1e6,
                    static_cast<double>(f->storeBytes) / static_cast<double>(f->rawBytes), "1");
    }
    fixtures().clear();
    benchmark::Shutdown();
    return 0;
}
