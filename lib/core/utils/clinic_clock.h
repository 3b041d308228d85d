#pragma once

// The clinic's wall clock: an instant seen in the clinic's IANA time zone,
// whatever the computer's own zone. Callers pass the zone stored on the
// clinic, and defaultTimeZone() while the clinic has none.

#include <QString>

#include <optional>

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

    // Whether the time-zone database knows the name (loading it first).
    [[nodiscard]] static bool knowsZone(const QString& timeZoneName);

    // The zone the workspace works in once the clinic document names
    // `stored`: that zone, trimmed, when the time-zone database knows it;
    // otherwise (missing, empty, unknown) the zone in use until then, the
    // last good one ("Asia/Amman" before any). The dashboard, the calendar
    // and the feedback page all follow this one rule, so the workspace never
    // shows two different todays.
    [[nodiscard]] static QString adoptedZone(const std::optional<QString>& stored, const QString& inUse);

    // A visit's instant on the wall clock of the zone stored with it, the
    // way the calendar, its dialogs, the patient profile and the snack bars
    // all show it, whatever the computer's own zone. As it stands when the
    // visit has no zone or one the database does not know.
    [[nodiscard]] static std::optional<platform::DateTime> inVisitZone(const std::optional<platform::DateTime>& instant,
                                                                       const std::optional<QString>& zone);
};
