#include "platform/timezone/date_time.h"

#include "platform/timezone/date_time_testing.h"
#ifdef _WIN32
#include "platform/timezone/zone_data.h"
#endif

#include <date/tz.h>

#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

namespace {

constexpr qint64 kMicrosPerMilli = 1'000;
constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr qint64 kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr qint64 kSecondsPerDay = 86'400;
constexpr qint64 kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

// Zone rules are looked up for instants between the years 1 and 9999 only;
// outside that range the offset at the nearest end applies. This keeps the
// zone library's own calendar arithmetic far from its limits.
constexpr qint64 kFirstZoneSecond = -62'135'596'800; // 0001-01-01T00:00:00Z
constexpr qint64 kLastZoneSecond = 253'402'300'799;  // 9999-12-31T23:59:59Z

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

[[noreturn]] void throwOutOfRange()
{
    throw std::out_of_range("Date-time out of range");
}

qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throwOutOfRange();
    return r;
}

qint64 checkedMul(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throwOutOfRange();
    return r;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, day 1..31).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeapYear(qint64 y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Microseconds since 1970-01-01T00:00 of a wall-clock reading, with every
// field allowed out of range (they roll over into the larger fields).
qint64 wallMicroseconds(int year, int month, int day, int hour, int minute, int second, int millisecond,
                        int microsecond)
{
    const qint64 y = static_cast<qint64>(year) + floorDiv(static_cast<qint64>(month) - 1, 12);
    const qint64 m = floorMod(static_cast<qint64>(month) - 1, 12) + 1;
    const qint64 days = daysFromCivil(y, m, 1) + (static_cast<qint64>(day) - 1);
    qint64 us = checkedMul(days, kMicrosPerDay);
    us = checkedAdd(us, static_cast<qint64>(hour) * kMicrosPerHour);
    us = checkedAdd(us, static_cast<qint64>(minute) * kMicrosPerMinute);
    us = checkedAdd(us, static_cast<qint64>(second) * kMicrosPerSecond);
    us = checkedAdd(us, static_cast<qint64>(millisecond) * kMicrosPerMilli);
    return checkedAdd(us, microsecond);
}

qint64 clampZoneSecond(qint64 s)
{
    return std::clamp(s, kFirstZoneSecond, kLastZoneSecond);
}

// ---- the database -------------------------------------------------------------

const date::tzdb* defaultLoader()
{
#ifdef _WIN32
    static std::once_flag installed;
    std::call_once(installed, [] { date::set_install(timezone_detail::bundledZoneDataFolder()); });
#endif
    return &date::get_tzdb();
}

struct DatabaseState {
    std::mutex mutex;
    std::function<const date::tzdb*()> loader; // empty: defaultLoader
    // The loaded zones; set by initialize(), or on first use of the local
    // zone. Zones are never unloaded, so time_zone pointers stay valid.
    std::atomic<const date::tzdb*> db{nullptr};
    // Whether initialize() has run successfully: named lookups need it.
    std::atomic<bool> initialized{false};
};

DatabaseState& databaseState()
{
    static DatabaseState state;
    return state;
}

// Runs the loader; the caller holds the state's mutex.
const date::tzdb* loadLocked(DatabaseState& state)
{
    const date::tzdb* db = nullptr;
    try {
        db = state.loader ? state.loader() : defaultLoader();
    } catch (const std::exception& e) {
        throw TimeZoneInitializationError(std::string("The time-zone database could not be loaded: ") + e.what());
    }
    if (db == nullptr || db->zones.empty())
        throw TimeZoneInitializationError("The time-zone database could not be loaded: no zones were found");
    return db;
}

// The loaded zones, loading them on first use (for the local zone, which
// works without an explicit initialize()).
const date::tzdb& loadedDatabase()
{
    DatabaseState& state = databaseState();
    if (const date::tzdb* db = state.db.load(std::memory_order_acquire))
        return *db;
    const std::lock_guard lock(state.mutex);
    if (const date::tzdb* db = state.db.load(std::memory_order_acquire))
        return *db;
    const date::tzdb* db = loadLocked(state);
    state.db.store(db, std::memory_order_release);
    return *db;
}

// Files of the system's zone folder that are no IANA zones.
bool isReservedName(std::string_view name)
{
    return name == "localtime" || name == "posixrules" || name == "Factory";
}

// The caller has loaded the database (the lookups go to the loaded list).
const date::time_zone* findZone(std::string_view name)
{
    if (name.empty() || isReservedName(name))
        return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A zone by name, loading the database first if need be (for conversions
// from Qt's values, which need no initialize()).
const date::time_zone* findLoadedZone(std::string_view name)
{
    (void)loadedDatabase();
    return findZone(name);
}

// ---- the local zone -----------------------------------------------------------

// The zone the TZ variable names (nullptr: UTC). Accepts "Europe/Berlin",
// ":Europe/Berlin", a path into the system's zone folder and ":/etc/localtime".
const date::time_zone* zoneFromTzVariable(std::string_view tz)
{
    if (!tz.empty() && tz.front() == ':')
        tz.remove_prefix(1);
    if (tz == "/etc/localtime") {
        try {
            return date::current_zone();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    for (std::string_view folder : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/", "/usr/share/lib/zoneinfo/"}) {
        if (tz.substr(0, folder.size()) == folder) {
            tz.remove_prefix(folder.size());
            break;
        }
    }
    return findZone(tz);
}

const date::time_zone* resolveLocalZone(const char* tz)
{
    (void)loadedDatabase();
    if (tz != nullptr)
        return zoneFromTzVariable(tz);
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// TZ is read at every use; each thread remembers the value it last resolved.
const date::time_zone* localZone()
{
    struct Cache {
        bool valid = false;
        bool set = false;
        std::string value;
        const date::time_zone* zone = nullptr;
    };
    thread_local Cache cache;
    const char* tz = std::getenv("TZ");
    if (cache.valid && cache.set == (tz != nullptr) && (tz == nullptr || cache.value == tz))
        return cache.zone;
    const date::time_zone* zone = resolveLocalZone(tz);
    cache.valid = true;
    cache.set = tz != nullptr;
    cache.value = tz != nullptr ? tz : "";
    cache.zone = zone;
    return zone;
}

// ---- rules past the last listed change ----------------------------------------

// The zone files list each zone's changes up to a year (2037 for most) and end
// with a rule for the instants after that ("CET-1CEST,M3.5.0,M10.5.0/3"). The
// zone library stops at the listed changes; Qt's reader of the same files
// applies the rule, so instants after a zone's last listed change take their
// offset from it.
class ZoneTail {
public:
    ZoneTail(qint64 begin, QTimeZone zone) : m_begin(begin), m_zone(std::move(zone)) { }

    // The last listed change, in seconds since the epoch.
    [[nodiscard]] qint64 begin() const { return m_begin; }

    [[nodiscard]] int offsetAt(qint64 second) const
    {
        const std::lock_guard lock(m_mutex);
        return m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(second, Qt::UTC));
    }

private:
    qint64 m_begin;
    mutable std::mutex m_mutex; // QTimeZone is reentrant, not thread-safe
    QTimeZone m_zone;
};

std::unique_ptr<const ZoneTail> loadZoneTail(const date::time_zone* zone)
{
    const date::sys_info last = zone->get_info(date::sys_seconds(std::chrono::seconds(kLastZoneSecond)));
    const qint64 begin = last.begin.time_since_epoch().count();
    if (begin < kFirstZoneSecond) // one period throughout: nothing was ever listed
        return nullptr;
    QTimeZone qtZone(QByteArray::fromStdString(zone->name()));
    if (!qtZone.isValid())
        return nullptr;
    // Only a rule that still moves the clocks matters: a yearly rule moves
    // them within the year after the last listed change.
    const int lastOffset = static_cast<int>(last.offset.count());
    bool moves = false;
    for (int week = 1; week <= 53 && !moves; ++week) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(begin + week * 7 * kSecondsPerDay, Qt::UTC);
        moves = qtZone.offsetFromUtc(at) != lastOffset;
    }
    if (!moves)
        return nullptr;
    return std::make_unique<const ZoneTail>(begin, std::move(qtZone));
}

// The rule after the zone's last listed change, or nullptr when the last
// listed period lasts for ever.
const ZoneTail* zoneTail(const date::time_zone* zone)
{
    static std::shared_mutex mutex;
    static std::unordered_map<const date::time_zone*, std::unique_ptr<const ZoneTail>> tails;
    {
        const std::shared_lock lock(mutex);
        if (const auto it = tails.find(zone); it != tails.end())
            return it->second.get();
    }
    std::unique_ptr<const ZoneTail> tail = loadZoneTail(zone);
    const std::unique_lock lock(mutex);
    return tails.try_emplace(zone, std::move(tail)).first->second.get();
}

// Whether a period is the last one the zone file lists (it runs on for ever).
bool isFinalPeriod(const date::sys_info& info)
{
    return info.end.time_since_epoch().count() > kLastZoneSecond;
}

// The instant at which a wall clock that follows `offsetAt` reads `wall`
// (seconds), resolved as everywhere here: the earlier of two readings, and a
// reading in a gap with the offset before the gap. Clocks change at most once
// within two days.
qint64 instantOfWallSecond(const ZoneTail& tail, qint64 wall)
{
    const qint64 before = tail.offsetAt(wall - 2 * kSecondsPerDay);
    const qint64 after = tail.offsetAt(wall + 2 * kSecondsPerDay);
    const qint64 first = wall - before;
    const qint64 second = wall - after;
    if (before == after || tail.offsetAt(first) == before)
        return first; // before the change, or the earlier of two readings
    if (tail.offsetAt(second) == after)
        return second; // after the change
    return first;      // in the gap
}

// ---- offsets --------------------------------------------------------------------

// The offset of a zone in force at an instant given in seconds, and the
// period [begin, end) over which it holds (an empty one where it is not known).
struct Period {
    qint64 begin;
    qint64 end;
    int offset;
};

Period periodAt(const date::time_zone* zone, qint64 second)
{
    const date::sys_info info = zone->get_info(date::sys_seconds(std::chrono::seconds(second)));
    if (isFinalPeriod(info)) {
        if (const ZoneTail* tail = zoneTail(zone); tail != nullptr && second >= tail->begin())
            return {second, second + 1, tail->offsetAt(second)};
    }
    return {info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(),
            static_cast<int>(info.offset.count())};
}

// Offset in seconds of a zone (nullptr: UTC) at an instant given in seconds.
// Each thread keeps the last period it looked up: consecutive conversions in
// one zone mostly fall into the same period.
int offsetAtSecond(const date::time_zone* zone, qint64 second)
{
    if (zone == nullptr)
        return 0;
    struct Cache {
        const date::time_zone* zone = nullptr;
        qint64 begin = 0;
        qint64 end = 0;
        int offset = 0;
    };
    thread_local Cache cache;
    const qint64 s = clampZoneSecond(second);
    if (cache.zone == zone && s >= cache.begin && s < cache.end)
        return cache.offset;
    const Period period = periodAt(zone, s);
    cache.zone = zone;
    cache.begin = period.begin;
    cache.end = period.end;
    cache.offset = period.offset;
    return cache.offset;
}

// The instant (µs since the epoch) at which the zone's wall clock reads
// `wallUs`. A reading inside a gap is taken with the offset in force before
// the gap, which lands after the gap by as much as the reading was into it;
// a repeated reading takes its first (earlier) occurrence.
qint64 instantOfWallTime(const date::time_zone* zone, qint64 wallUs)
{
    if (zone == nullptr)
        return wallUs;
    const qint64 wallSecond = clampZoneSecond(floorDiv(wallUs, kMicrosPerSecond));
    const date::local_info info = zone->get_info(date::local_seconds(std::chrono::seconds(wallSecond)));
    if (info.result == date::local_info::unique && isFinalPeriod(info.first)) {
        const ZoneTail* tail = zoneTail(zone);
        if (tail != nullptr && wallSecond - info.first.offset.count() >= tail->begin()) {
            const qint64 sub = wallUs - wallSecond * kMicrosPerSecond;
            return checkedAdd(checkedMul(instantOfWallSecond(*tail, wallSecond), kMicrosPerSecond), sub);
        }
    }
    // For unique readings `first` is the only period; for gaps it is the
    // period before the gap; for repeats it is the earlier period.
    return checkedAdd(wallUs, -static_cast<qint64>(info.first.offset.count()) * kMicrosPerSecond);
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

QString offsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    QString text = sign + twoDigits(a / 3600) + QLatin1Char(':') + twoDigits(a / 60 % 60);
    if (a % 60 != 0) // historical local mean times
        text += QLatin1Char(':') + twoDigits(a % 60);
    return text;
}

// ---- ISO 8601 ---------------------------------------------------------------------

class IsoReader {
public:
    explicit IsoReader(QStringView text) : m_text(text) { }

    [[nodiscard]] bool atEnd() const { return m_pos == m_text.size(); }

    bool take(QChar c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    [[nodiscard]] bool peekDigit() const { return !atEnd() && isDigit(m_text[m_pos]); }

    // Exactly `count` ASCII digits.
    bool digits(int count, int& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!peekDigit())
                return false;
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        return true;
    }

    // A fraction of a second of 1 to 9 digits, in microseconds (truncated).
    bool fraction(int& microseconds)
    {
        int count = 0;
        qint64 value = 0;
        while (peekDigit()) {
            if (++count > 9)
                return false;
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        if (count == 0)
            return false;
        for (int i = count; i < 9; ++i)
            value *= 10;
        microseconds = static_cast<int>(value / 1000);
        return true;
    }

private:
    static bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// ---- the clock ------------------------------------------------------------------

struct ClockState {
    std::mutex mutex;
    std::shared_ptr<const Clock::Source> source; // null: the system clock
};

ClockState& clockState()
{
    static ClockState state;
    return state;
}

} // namespace

// ---- TimeZoneNotFound ---------------------------------------------------------------

TimeZoneNotFound::TimeZoneNotFound(const QString& name)
    : std::runtime_error(QStringLiteral("Location with the name \"%1\" doesn't exist").arg(name).toStdString()),
      m_name(name)
{
}

// ---- TimeZone ---------------------------------------------------------------------

TimeZone TimeZone::local()
{
    return TimeZone(Kind::Local, nullptr);
}

TimeZone TimeZone::utc()
{
    return TimeZone(Kind::Utc, nullptr);
}

TimeZone TimeZone::named(const QString& ianaName)
{
    DatabaseState& state = databaseState();
    if (!state.initialized.load(std::memory_order_acquire))
        throw TimeZoneNotFound(ianaName);
    const std::string name = ianaName.toStdString();
    const date::time_zone* zone = findZone(name);
    if (zone == nullptr)
        throw TimeZoneNotFound(ianaName);
    return TimeZone(Kind::Named, zone);
}

const date::time_zone* TimeZone::resolved() const
{
    switch (m_kind) {
    case Kind::Utc:
        return nullptr;
    case Kind::Named:
        return m_zone;
    case Kind::Local:
        return localZone();
    }
    return nullptr;
}

QString TimeZone::name() const
{
    const date::time_zone* zone = resolved();
    return zone != nullptr ? QString::fromStdString(zone->name()) : QStringLiteral("UTC");
}

int TimeZone::offsetSecondsAt(qint64 microsecondsSinceEpoch) const
{
    return offsetAtSecond(resolved(), floorDiv(microsecondsSinceEpoch, kMicrosPerSecond));
}

bool operator==(const TimeZone& a, const TimeZone& b)
{
    return a.m_kind == b.m_kind && (a.m_kind != TimeZone::Kind::Named || a.m_zone == b.m_zone);
}

// ---- TimeZoneDatabase ---------------------------------------------------------------

void TimeZoneDatabase::initialize()
{
    DatabaseState& state = databaseState();
    const std::lock_guard lock(state.mutex);
    // On failure whatever was loaded before stays in place.
    const date::tzdb* db = loadLocked(state);
    state.db.store(db, std::memory_order_release);
    state.initialized.store(true, std::memory_order_release);
}

bool TimeZoneDatabase::isInitialized()
{
    return databaseState().initialized.load(std::memory_order_acquire);
}

void TimeZoneDatabase::initializeOnce(std::once_flag& flag)
{
    // A failed initialisation leaves the flag unset, so the next call retries.
    std::call_once(flag, &TimeZoneDatabase::initialize);
}

bool TimeZoneDatabase::contains(const QString& ianaName)
{
    DatabaseState& state = databaseState();
    if (!state.initialized.load(std::memory_order_acquire))
        return false;
    return findZone(ianaName.toStdString()) != nullptr;
}

namespace timezone_testing {

void setTimeZoneDatabaseLoader(std::function<const date::tzdb*()> loader)
{
    DatabaseState& state = databaseState();
    const std::lock_guard lock(state.mutex);
    state.loader = std::move(loader);
}

} // namespace timezone_testing

// ---- DateTime -----------------------------------------------------------------------

// A zone for a fixed offset: UTC, or the IANA zone of a whole-hour offset
// ("Etc/GMT-3" is +03:00). Other offsets have no zone; UTC keeps the instant.
TimeZone DateTime::zoneForOffset(int offsetSeconds)
{
    if (offsetSeconds != 0 && offsetSeconds % 3600 == 0) {
        const int hours = offsetSeconds / 3600;
        const std::string id =
            std::string("Etc/GMT") + (hours > 0 ? "-" : "+") + std::to_string(hours > 0 ? hours : -hours);
        if (const date::time_zone* zone = findLoadedZone(id))
            return TimeZone(TimeZone::Kind::Named, zone);
    }
    return TimeZone::utc();
}

struct DateTime::Fields {
    qint64 year = 1970;
    int month = 1;
    int day = 1;
    int weekday = 4;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecondOfSecond = 0;
    int offsetSeconds = 0;
};

DateTime::Fields DateTime::fields() const
{
    Fields f;
    const qint64 utcSecond = floorDiv(m_us, kMicrosPerSecond);
    f.microsecondOfSecond = static_cast<int>(floorMod(m_us, kMicrosPerSecond));
    f.offsetSeconds = offsetAtSecond(m_zone.resolved(), utcSecond);
    const qint64 wallSecond = utcSecond + f.offsetSeconds;
    const qint64 days = floorDiv(wallSecond, kSecondsPerDay);
    const int secondOfDay = static_cast<int>(wallSecond - days * kSecondsPerDay);
    const Civil civil = civilFromDays(days);
    f.year = civil.year;
    f.month = civil.month;
    f.day = civil.day;
    f.weekday = static_cast<int>(floorMod(days + 3, 7)) + 1; // 1970-01-01 was a Thursday
    f.hour = secondOfDay / 3600;
    f.minute = secondOfDay / 60 % 60;
    f.second = secondOfDay % 60;
    return f;
}

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 us, const TimeZone& zone)
{
    return DateTime(us, zone);
}

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 ms, const TimeZone& zone)
{
    return DateTime(checkedMul(ms, kMicrosPerMilli), zone);
}

DateTime DateTime::inZone(const TimeZone& zone, int year, int month, int day, int hour, int minute, int second,
                          int millisecond, int microsecond)
{
    const qint64 wall = wallMicroseconds(year, month, day, hour, minute, second, millisecond, microsecond);
    return DateTime(instantOfWallTime(zone.resolved(), wall), zone);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond)
{
    return inZone(TimeZone::local(), year, month, day, hour, minute, second, millisecond, microsecond);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return inZone(TimeZone::utc(), year, month, day, hour, minute, second, millisecond, microsecond);
}

std::optional<DateTime> DateTime::parseIso8601(const QString& text)
{
    IsoReader in(text);
    int year = 0, month = 0, day = 0;
    if (!in.digits(4, year) || !in.take(u'-') || !in.digits(2, month) || !in.take(u'-') || !in.digits(2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    if (in.atEnd())
        return local(year, month, day);

    if (!in.take(u'T') && !in.take(u' '))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, microsecond = 0;
    if (!in.digits(2, hour) || !in.take(u':') || !in.digits(2, minute))
        return std::nullopt;
    if (in.take(u':')) {
        if (!in.digits(2, second))
            return std::nullopt;
        if (in.take(u'.') && !in.fraction(microsecond))
            return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    if (in.atEnd())
        return local(year, month, day, hour, minute, second, 0, microsecond);

    const qint64 wall = wallMicroseconds(year, month, day, hour, minute, second, 0, microsecond);
    if (in.take(u'Z'))
        return in.atEnd() ? std::optional(DateTime(wall, TimeZone::utc())) : std::nullopt;

    int sign = 0;
    if (in.take(u'+'))
        sign = 1;
    else if (in.take(u'-'))
        sign = -1;
    else
        return std::nullopt;
    int offsetHours = 0, offsetMinutes = 0;
    if (!in.digits(2, offsetHours))
        return std::nullopt;
    if (in.take(u':')) {
        if (!in.digits(2, offsetMinutes))
            return std::nullopt;
    } else if (in.peekDigit() && !in.digits(2, offsetMinutes)) {
        return std::nullopt;
    }
    if (!in.atEnd() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const qint64 offsetUs = sign * (offsetHours * kMicrosPerHour + offsetMinutes * kMicrosPerMinute);
    return DateTime(wall - offsetUs, TimeZone::utc());
}

DateTime DateTime::fromQDateTime(const QDateTime& value)
{
    if (!value.isValid())
        throw std::invalid_argument("Invalid QDateTime");
    const qint64 us = checkedMul(value.toMSecsSinceEpoch(), kMicrosPerMilli);
    switch (value.timeSpec()) {
    case Qt::UTC:
        return DateTime(us, TimeZone::utc());
    case Qt::LocalTime:
        return DateTime(us, TimeZone::local());
    case Qt::TimeZone: {
        const QByteArray qtId = value.timeZone().id();
        if (qtId == "UTC") // QTimeZone::utc()
            return DateTime(us, TimeZone::utc());
        const std::string id = qtId.toStdString();
        if (const date::time_zone* zone = findLoadedZone(id))
            return DateTime(us, TimeZone(TimeZone::Kind::Named, zone));
        return DateTime(us, zoneForOffset(value.offsetFromUtc()));
    }
    case Qt::OffsetFromUTC:
        return DateTime(us, zoneForOffset(value.offsetFromUtc()));
    }
    return DateTime(us, TimeZone::local());
}

QDateTime DateTime::toQDateTime() const
{
    const qint64 ms = millisecondsSinceEpoch();
    switch (m_zone.kind()) {
    case TimeZone::Kind::Utc:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    case TimeZone::Kind::Local:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    case TimeZone::Kind::Named: {
        const QTimeZone zone(QByteArray::fromStdString(m_zone.m_zone->name()));
        if (zone.isValid())
            return QDateTime::fromMSecsSinceEpoch(ms, zone);
        break;
    }
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSeconds());
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_us, kMicrosPerMilli);
}

DateTime DateTime::toZone(const TimeZone& zone) const
{
    return DateTime(m_us, zone);
}

int DateTime::year() const
{
    return static_cast<int>(fields().year);
}

int DateTime::month() const
{
    return fields().month;
}

int DateTime::day() const
{
    return fields().day;
}

int DateTime::weekday() const
{
    return fields().weekday;
}

int DateTime::hour() const
{
    return fields().hour;
}

int DateTime::minute() const
{
    return fields().minute;
}

int DateTime::second() const
{
    return fields().second;
}

int DateTime::millisecond() const
{
    return static_cast<int>(floorMod(m_us, kMicrosPerSecond) / kMicrosPerMilli);
}

int DateTime::microsecond() const
{
    return static_cast<int>(floorMod(m_us, kMicrosPerMilli));
}

QDate DateTime::date() const
{
    const Fields f = fields();
    return QDate(static_cast<int>(f.year), f.month, f.day);
}

QTime DateTime::time() const
{
    const Fields f = fields();
    return QTime(f.hour, f.minute, f.second, f.microsecondOfSecond / 1000);
}

int DateTime::offsetSeconds() const
{
    return m_zone.offsetSecondsAt(m_us);
}

DateTime DateTime::add(Duration d) const
{
    return DateTime(checkedAdd(m_us, d.count()), m_zone);
}

QString DateTime::toIso8601String() const
{
    const Fields f = fields();
    QString text;
    if (f.year >= 0 && f.year <= 9999)
        text = QString::number(f.year).rightJustified(4, QLatin1Char('0'));
    else
        text = (f.year < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
               QString::number(f.year < 0 ? -f.year : f.year).rightJustified(6, QLatin1Char('0'));
    text += QLatin1Char('-') + twoDigits(f.month) + QLatin1Char('-') + twoDigits(f.day) + QLatin1Char('T') +
            twoDigits(f.hour) + QLatin1Char(':') + twoDigits(f.minute) + QLatin1Char(':') + twoDigits(f.second) +
            QLatin1Char('.') + QString::number(f.microsecondOfSecond).rightJustified(6, QLatin1Char('0'));
    text += isUtc() ? QStringLiteral("Z") : offsetText(f.offsetSeconds);
    return text;
}

// ---- Clock ----------------------------------------------------------------------------

DateTime Clock::now()
{
    return DateTime::fromMicrosecondsSinceEpoch(nowMicroseconds(), TimeZone::local());
}

DateTime Clock::nowIn(const TimeZone& zone)
{
    return DateTime::fromMicrosecondsSinceEpoch(nowMicroseconds(), zone);
}

qint64 Clock::nowMicroseconds()
{
    std::shared_ptr<const Source> source;
    {
        ClockState& state = clockState();
        const std::lock_guard lock(state.mutex);
        source = state.source;
    }
    if (source)
        return (*source)();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Clock::setSource(Source source)
{
    auto next = source ? std::make_shared<const Source>(std::move(source)) : nullptr;
    ClockState& state = clockState();
    const std::lock_guard lock(state.mutex);
    state.source = std::move(next);
}

void Clock::setFixed(const DateTime& instant)
{
    const qint64 us = instant.microsecondsSinceEpoch();
    setSource([us] { return us; });
}

} // namespace platform
