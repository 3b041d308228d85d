#pragma once

// One date-time type for the whole application: an instant (microseconds since
// the Unix epoch) together with the zone whose wall clock its calendar fields
// read. The zone is the computer's local zone, UTC, or a named IANA zone.
//
// Comparison operators order by instant only. Equality (==) also requires the
// same zone, as two date-times of one instant shown in different zones are
// different values; use isAtSameMomentAs() to compare instants.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <chrono>
#include <compare>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace date {
class time_zone;
}

namespace platform {

using Duration = std::chrono::microseconds;

// A name the time-zone database does not know, or a lookup before the
// database was initialised. what() gives "Location with the name "<name>"
// doesn't exist".
class TimeZoneNotFound : public std::runtime_error {
public:
    explicit TimeZoneNotFound(const QString& name);
    [[nodiscard]] QString name() const { return m_name; }

private:
    QString m_name;
};

// The time-zone database could not be loaded.
class TimeZoneInitializationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A zone: the computer's local zone, UTC, or a named IANA zone. Cheap to copy.
class TimeZone {
public:
    enum class Kind { Local, Utc, Named };

    // The computer's zone: the TZ environment variable when set ("Europe/Berlin",
    // ":Europe/Berlin"), else the system's configured zone; UTC when TZ names
    // no known zone. Read at every conversion, so tests may set TZ. Works
    // without TimeZoneDatabase::initialize() (the zones load on first use).
    static TimeZone local();
    static TimeZone utc();
    // A named IANA zone ("Asia/Amman"; "UTC" and "Etc/UTC" too, as named
    // zones). Names are exact and case-sensitive. Throws TimeZoneNotFound for a
    // name the database lacks ("UTC+03:00", "GMT+3" and "" are not zones), or
    // when the database has not been initialised (see
    // TimeZoneDatabase::initialize).
    static TimeZone named(const QString& ianaName);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isUtc() const { return m_kind == Kind::Utc; }
    [[nodiscard]] bool isLocal() const { return m_kind == Kind::Local; }
    // "UTC" for UTC, the IANA name for a named zone, the resolved local zone's
    // name for the local zone.
    [[nodiscard]] QString name() const;

    // The zone's offset from UTC at the instant, in seconds.
    [[nodiscard]] int offsetSecondsAt(qint64 microsecondsSinceEpoch) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b);

private:
    TimeZone(Kind kind, const date::time_zone* zone) : m_kind(kind), m_zone(zone) { }
    [[nodiscard]] const date::time_zone* resolved() const;

    Kind m_kind = Kind::Utc;
    const date::time_zone* m_zone = nullptr;

    friend class DateTime;
};

// The IANA database, read from the system's zone data. initialize() loads
// every zone (again: the result is the same) and throws
// TimeZoneInitializationError when the data cannot be read; lookups before it
// fail with TimeZoneNotFound, and contains() answers false. Thread-safe.
class TimeZoneDatabase {
public:
    static void initialize();
    [[nodiscard]] static bool isInitialized();
    // Runs initialize() the first time it is called; later calls do nothing.
    // For callers that initialise behind a once-flag of their own, pass it in.
    // A failed initialisation (TimeZoneInitializationError) leaves the flag
    // unset, so the next call tries again.
    static void initializeOnce(std::once_flag& flag);
    [[nodiscard]] static bool contains(const QString& ianaName);
};

class DateTime {
public:
    // The epoch in UTC.
    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(qint64 us, const TimeZone& zone = TimeZone::local());
    static DateTime fromMillisecondsSinceEpoch(qint64 ms, const TimeZone& zone = TimeZone::local());

    // Builds the date-time whose wall clock in `zone` reads the given fields.
    // Out-of-range fields roll over, negative ones too (day 0 is the last day
    // of the previous month, month 13 is January of the next year, month 0 is
    // December of the previous year, minute 60 the next hour).
    // A wall time skipped by a daylight-saving change resolves to the instant
    // after the gap (02:30 in a 02:00->03:00 gap reads 03:30): it is read with
    // the offset in force before the gap, so it lands as far past the gap's end
    // as it was into the gap. A repeated wall time resolves to its earlier
    // instant (the one before the clocks go back).
    // Throws std::out_of_range when the instant lies beyond the range of
    // microseconds since the epoch (about 290,000 years either way), as do
    // fromMillisecondsSinceEpoch() and add() for results beyond it.
    static DateTime inZone(const TimeZone& zone, int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                           int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);

    // Parses ISO 8601: a date ("2025-03-14"), or a date-time with "T" or a
    // blank ("2025-03-14T06:00", seconds and a fraction optional). With "Z" or
    // an offset ("+03:00", "+0300", "+03") the result is that instant in UTC;
    // without one, a wall time of the computer's local zone. A fraction of up
    // to 9 digits is cut to microseconds. Anything else, an impossible date
    // ("2025-02-30") included, gives nullopt.
    static std::optional<DateTime> parseIso8601(const QString& text);

    // From and to Qt's type, for the widget edge only (milliseconds). A local
    // or UTC QDateTime gives the local or UTC zone, one in a named zone that
    // zone; a fixed whole-hour offset gives the matching "Etc/GMT" zone, other
    // offsets UTC. An invalid QDateTime throws std::invalid_argument.
    static DateTime fromQDateTime(const QDateTime& value);
    [[nodiscard]] QDateTime toQDateTime() const;

    [[nodiscard]] qint64 microsecondsSinceEpoch() const { return m_us; }
    [[nodiscard]] qint64 millisecondsSinceEpoch() const;
    [[nodiscard]] const TimeZone& zone() const { return m_zone; }
    [[nodiscard]] bool isUtc() const { return m_zone.isUtc(); }

    // The same instant seen from another zone.
    [[nodiscard]] DateTime toZone(const TimeZone& zone) const;
    [[nodiscard]] DateTime toLocal() const { return toZone(TimeZone::local()); }
    [[nodiscard]] DateTime toUtc() const { return toZone(TimeZone::utc()); }

    // Wall-clock fields in this date-time's zone.
    [[nodiscard]] int year() const;
    [[nodiscard]] int month() const;   // 1..12
    [[nodiscard]] int day() const;     // 1..31
    [[nodiscard]] int weekday() const; // 1 = Monday .. 7 = Sunday
    [[nodiscard]] int hour() const;    // 0..23
    [[nodiscard]] int minute() const;
    [[nodiscard]] int second() const;
    [[nodiscard]] int millisecond() const; // 0..999
    [[nodiscard]] int microsecond() const; // 0..999 (below the millisecond)
    [[nodiscard]] QDate date() const;      // the wall-clock date
    [[nodiscard]] QTime time() const;      // the wall-clock time (to the millisecond)
    [[nodiscard]] int offsetSeconds() const;

    // Elapsed-time arithmetic.
    [[nodiscard]] DateTime add(Duration d) const;
    [[nodiscard]] DateTime subtract(Duration d) const { return add(-d); }
    [[nodiscard]] Duration difference(const DateTime& other) const { return Duration(m_us - other.m_us); }

    [[nodiscard]] bool isBefore(const DateTime& o) const { return m_us < o.m_us; }
    [[nodiscard]] bool isAfter(const DateTime& o) const { return m_us > o.m_us; }
    [[nodiscard]] bool isAtSameMomentAs(const DateTime& o) const { return m_us == o.m_us; }
    [[nodiscard]] int compareTo(const DateTime& o) const { return m_us < o.m_us ? -1 : (m_us > o.m_us ? 1 : 0); }

    friend bool operator==(const DateTime& a, const DateTime& b) { return a.m_us == b.m_us && a.m_zone == b.m_zone; }
    friend bool operator<(const DateTime& a, const DateTime& b) { return a.m_us < b.m_us; }
    friend bool operator>(const DateTime& a, const DateTime& b) { return a.m_us > b.m_us; }
    friend bool operator<=(const DateTime& a, const DateTime& b) { return a.m_us <= b.m_us; }
    friend bool operator>=(const DateTime& a, const DateTime& b) { return a.m_us >= b.m_us; }

    // "2025-03-14T08:00:00.000000+03:00", "...Z" in UTC (the UTC kind only; the
    // named zone "UTC" writes "+00:00").
    [[nodiscard]] QString toIso8601String() const;

private:
    DateTime(qint64 us, TimeZone zone) : m_us(us), m_zone(zone) { }
    static TimeZone zoneForOffset(int offsetSeconds);
    struct Fields;
    [[nodiscard]] Fields fields() const;

    qint64 m_us = 0;
    TimeZone m_zone = TimeZone::utc();
};

// The one source of "now". Tests replace it; the default reads the system clock.
class Clock {
public:
    using Source = std::function<qint64()>; // microseconds since the epoch

    // Now in the computer's local zone.
    static DateTime now();
    // Now in a zone (the zone-aware "now").
    static DateTime nowIn(const TimeZone& zone);
    static qint64 nowMicroseconds();

    // Replaces the source; an empty function restores the system clock.
    static void setSource(Source source);
    // Convenience for tests: a fixed instant.
    static void setFixed(const DateTime& instant);
};

} // namespace platform
