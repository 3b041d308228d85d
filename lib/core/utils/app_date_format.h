#pragma once

// English date and time labels in the few fixed forms the interface uses.
// Every function reads the value's own calendar fields (year, month, day,
// weekday, hour, minute) as they stand; none converts between zones. Day and
// year are written without leading zeros; the minute always has two digits.

#include <QString>

class QDate;

namespace platform {
class DateTime;
}

class AppDateFormat {
public:
    AppDateFormat() = delete;

    // Name lists: weekday 1 = Monday .. 7 = Sunday, month 1 = January; the
    // empty text outside those ranges.
    [[nodiscard]] static QString shortWeekdayName(int weekday); // "Mon"
    [[nodiscard]] static QString longWeekdayName(int weekday);  // "Monday"
    [[nodiscard]] static QString shortMonthName(int month);     // "Jan"
    [[nodiscard]] static QString longMonthName(int month);      // "January"

    [[nodiscard]] static QString shortWeekday(const platform::DateTime& date); // "Mon"
    [[nodiscard]] static QString shortWeekday(const QDate& date);
    [[nodiscard]] static QString shortDate(const platform::DateTime& date); // "Mon 5 Jan 2025"
    [[nodiscard]] static QString shortDate(const QDate& date);
    [[nodiscard]] static QString dayMonthYear(const platform::DateTime& date); // "5 Jan 2025"
    [[nodiscard]] static QString dayMonthYear(const QDate& date);
    [[nodiscard]] static QString longDate(const platform::DateTime& date); // "Monday, 5 January 2025"
    [[nodiscard]] static QString longDate(const QDate& date);

    // The week from `start` to six calendar days later: "5–11 Jan 2025",
    // "28 Apr – 4 May 2025", "29 Dec 2025 – 4 Jan 2026". The last day is
    // counted on the wall calendar, so a week with a daylight-saving change
    // still ends on the right day.
    [[nodiscard]] static QString weekRange(const platform::DateTime& start);
    [[nodiscard]] static QString weekRange(const QDate& start);

    // Normalises a stored time label: "09:05am" -> "9:05 AM",
    // " 12:30 pm " -> "12:30 PM"; any other text comes back trimmed.
    [[nodiscard]] static QString timeLabel(const QString& label);
    // formatTimeOfDay of the value's hour and minute.
    [[nodiscard]] static QString time(const platform::DateTime& dateTime);
    // 12-hour clock without a leading zero: (0, 5) -> "12:05 AM",
    // (13, 30) -> "1:30 PM".
    [[nodiscard]] static QString formatTimeOfDay(int hour, int minute);

    // True when year, month and day are equal (the fields as they stand).
    [[nodiscard]] static bool isSameDay(const platform::DateTime& a, const platform::DateTime& b);
    [[nodiscard]] static bool isSameDay(const QDate& a, const QDate& b);
};
