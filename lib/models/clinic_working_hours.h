#pragma once

// The clinic's weekly opening hours, stored as the map "workingHours" of the
// clinic document: keys "1" (Monday) to "7" (Sunday), each a map of
// enabled, allDay, open and close ("HH:mm", 24-hour clock). A closing time not
// later than the opening time means the day closes on the following calendar
// day (overnight hours).

#include "platform/database/value.h"
#include "platform/timezone/date_time.h"

#include <QHashFunctions>
#include <QMap>
#include <QString>

#include <optional>

struct ClinicDayHours {
    bool enabled = true;
    bool allDay = false;
    QString open = QStringLiteral("08:00");
    QString close = QStringLiteral("18:00");

    // Open 08:00 to 18:00.
    static ClinicDayHours defaultDay() { return {}; }

    // A value that is not a map reads as the default day. enabled and allDay
    // are true only for a stored boolean true; open and close are taken
    // unchanged, "08:00" and "18:00" when missing or null. Throws TypeError
    // for an open or close that is present but not text.
    static ClinicDayHours fromFirestore(const platform::Value& raw);
    [[nodiscard]] platform::ValueMap toFirestore() const;

    friend bool operator==(const ClinicDayHours&, const ClinicDayHours&) = default;
};

size_t qHash(const ClinicDayHours& day, size_t seed = 0);

struct ClinicWorkingHours {
    // Weekday (1 = Monday .. 7 = Sunday) -> hours. Well-formed hours hold
    // exactly the keys 1 to 7 (see validate()).
    QMap<int, ClinicDayHours> days;

    // Seven default days.
    static ClinicWorkingHours defaults();
    // Anything but a map reads as defaults(); a missing weekday as the
    // default day; keys other than "1" to "7" are ignored. Throws TypeError
    // (see ClinicDayHours::fromFirestore).
    static ClinicWorkingHours fromFirestore(const platform::Value& raw);
    // The stored form. Throws StateError when a weekday is missing; callers
    // validate first.
    [[nodiscard]] platform::ValueMap toFirestore() const;

    // The first problem as an English message, or none when the hours are valid.
    [[nodiscard]] std::optional<QString> validate() const;

    // Minutes since midnight of a valid "HH:mm" text, or none.
    static std::optional<int> minutes(const QString& text);

    // Whether a visit of 60 minutes starting at `start` lies within the hours.
    // Only the wall-clock date, hour and minute of `start` in its own zone
    // count, so pass it in the clinic's zone. Throws StateError for hours with
    // an invalid time on an open day; callers validate first.
    [[nodiscard]] bool allows(const platform::DateTime& start) const;

    // Weekdays 1 to 7 compared; a weekday missing on both sides is equal, and
    // keys outside 1 to 7 play no part.
    friend bool operator==(const ClinicWorkingHours& a, const ClinicWorkingHours& b);
};

size_t qHash(const ClinicWorkingHours& hours, size_t seed = 0);
