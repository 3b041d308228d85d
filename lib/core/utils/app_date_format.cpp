/*
 * Builds English date and time labels from fixed name tables. Each date form is put together from
 * the weekday and month name lookups plus unpadded numbers. Every DateTime overload takes the
 * value's calendar date or hour and minute, then defers to the QDate or integer version, so the
 * wording lives in one place.
 */
#include "core/utils/app_date_format.h"

#include "platform/timezone/date_time.h"

#include <QDate>
#include <QRegularExpression>

#include <array>

namespace {

constexpr std::array<const char*, 7> kShortWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kLongWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

// Maps a 1-based index onto the table. Anything outside 1..N, such as month 0 or 13, gives the
// empty string instead of reading past the array.
template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int oneBasedIndex)
{
    if (oneBasedIndex < 1 || oneBasedIndex > static_cast<int>(N))
        return {};
    return QString::fromLatin1(names[static_cast<std::size_t>(oneBasedIndex - 1)]);
}

} // namespace

QString AppDateFormat::shortWeekdayName(int weekday)
{
    return nameAt(kShortWeekdays, weekday);
}

QString AppDateFormat::longWeekdayName(int weekday)
{
    return nameAt(kLongWeekdays, weekday);
}

QString AppDateFormat::shortMonthName(int month)
{
    return nameAt(kShortMonths, month);
}

QString AppDateFormat::longMonthName(int month)
{
    return nameAt(kLongMonths, month);
}

QString AppDateFormat::shortWeekday(const platform::DateTime& date)
{
    return shortWeekday(date.date());
}

QString AppDateFormat::shortWeekday(const QDate& date)
{
    return shortWeekdayName(date.dayOfWeek());
}

QString AppDateFormat::shortDate(const platform::DateTime& date)
{
    return shortDate(date.date());
}

QString AppDateFormat::shortDate(const QDate& date)
{
    // For 5 January 2025 this gives "Mon" + " " + "5 Jan 2025".
    return shortWeekday(date) + u' ' + dayMonthYear(date);
}

QString AppDateFormat::dayMonthYear(const platform::DateTime& date)
{
    return dayMonthYear(date.date());
}

QString AppDateFormat::dayMonthYear(const QDate& date)
{
    return QString::number(date.day()) + u' ' + shortMonthName(date.month()) + u' ' + QString::number(date.year());
}

QString AppDateFormat::longDate(const platform::DateTime& date)
{
    return longDate(date.date());
}

QString AppDateFormat::longDate(const QDate& date)
{
    return longWeekdayName(date.dayOfWeek()) + QStringLiteral(", ") + QString::number(date.day()) + u' ' +
           longMonthName(date.month()) + u' ' + QString::number(date.year());
}

QString AppDateFormat::weekRange(const platform::DateTime& start)
{
    return weekRange(start.date());
}

QString AppDateFormat::weekRange(const QDate& start)
{
    // QDate::addDays counts whole calendar days, so the range covers seven days including both
    // ends.
    const QDate end = start.addDays(6);
    // The year check comes first so a week crossing New Year shows both years: 29 Dec 2025 gives
    // "29 Dec 2025 – 4 Jan 2026".
    if (start.year() != end.year())
        return dayMonthYear(start) + QStringLiteral(" – ") + dayMonthYear(end);
    // Within one month the start keeps only its day and an unspaced dash: "5–11 Jan 2025".
    if (start.month() == end.month())
        return QString::number(start.day()) + u'–' + dayMonthYear(end);
    // Across months in the same year: "28 Apr – 4 May 2025".
    return QString::number(start.day()) + u' ' + shortMonthName(start.month()) + QStringLiteral(" – ") +
           dayMonthYear(end);
}

QString AppDateFormat::timeLabel(const QString& label)
{
    // The pattern is compiled once and anchored at both ends, so any extra text makes the label
    // fall through unchanged apart from trimming.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})\\s*(AM|PM)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = label.trimmed();
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return trimmed;
    // toInt drops the hour's leading zero ("09" becomes 9). The minute stays as written, and the
    // suffix is upper-cased.
    return QString::number(match.capturedView(1).toInt()) + u':' + match.captured(2) + u' ' +
           match.captured(3).toUpper();
}

QString AppDateFormat::time(const platform::DateTime& dateTime)
{
    return formatTimeOfDay(dateTime.hour(), dateTime.minute());
}

QString AppDateFormat::formatTimeOfDay(int hour, int minute)
{
    // In C++ the remainder keeps the sign of a negative hour, so 12 is added back. Hour 0 becomes
    // 12, giving 12 AM, and hour 13 gives 1.
    int h = hour % 12;
    if (h < 0)
        h += 12;
    if (h == 0)
        h = 12;
    // The minute is zero-padded to two digits (5 becomes "05"). Any hour below 12 is AM.
    return QString::number(h) + u':' + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')) + u' ' +
           (hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

bool AppDateFormat::isSameDay(const platform::DateTime& a, const platform::DateTime& b)
{
    return isSameDay(a.date(), b.date());
}

bool AppDateFormat::isSameDay(const QDate& a, const QDate& b)
{
    return a.year() == b.year() && a.month() == b.month() && a.day() == b.day();
}
