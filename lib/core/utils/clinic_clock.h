#pragma once

// The clinic's wall clock: an instant seen in the clinic's IANA time zone,
// whatever the computer's own zone. Callers pass the zone stored on the
// clinic, and defaultTimeZone() while the clinic has none.

#include <QString>

namespace platform {
class DateTime;
}

class ClinicClock {
public:
    ClinicClock() = delete;

    // "Asia/Amman".
    [[nodiscard]] static QString defaultTimeZone();

    // The same instant in the named zone. The time-zone database is loaded on
    // the first call of the process. Throws platform::TimeZoneNotFound for a
    // name the database does not know, and the database's initialisation
    // failure when it cannot be loaded.
    [[nodiscard]] static platform::DateTime local(const platform::DateTime& instant, const QString& timeZoneName);
    // local() of the current instant (platform::Clock).
    [[nodiscard]] static platform::DateTime now(const QString& timeZoneName);
};
