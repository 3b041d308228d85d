/*
 * Decides which slots of a day can be booked and which day and slot a new booking starts from.
 * Calendar days and slot labels are turned into UTC-built values that carry only wall-clock
 * fields, so comparisons ignore offsets. availableTimeSlots filters the candidate labels against
 * now, the hours that now's zone skips and the working hours. defaultTimeSlot, firstBookableDate
 * and defaultNewAppointmentDate are all built on it. overlappingAppointments and the completion
 * checks read an AppointmentData's day and startMinutes directly.
 */
#include "screens/appointments_calender/models/booking_rules.h"

#include <QDate>
#include <QRegularExpression>

using platform::DateTime;

namespace {

// Candidate slots fall on each half hour.
constexpr int kSlotStepMinutes = 30;
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kDayStartMinutes = 8 * 60;
// Length a new booking is taken to have in the overlap check.
constexpr int kBookingMinutes = 60;
// How many days on firstBookableDate looks for a slot.
constexpr int kBookableSearchDays = 8;

QDate calendarDay(const DateTime& value)
{
    return QDate(value.year(), value.month(), value.day());
}

// Days handed to availableTimeSlots and returned to callers are local midnights; only their
// calendar fields are read later.
DateTime localMidnight(const QDate& day)
{
    return DateTime::local(day.year(), day.month(), day.day());
}

// A wall-clock reading held exactly: UTC has no daylight saving, so the
// fields of these values are the wall-clock fields they were built from, and
// comparing them compares wall clocks.
DateTime wallClock(const QDate& day, int minutesOfDay, int second = 0)
{
    return DateTime::utc(day.year(), day.month(), day.day(), 0, minutesOfDay, second);
}

DateTime wallClockOf(const DateTime& value)
{
    return DateTime::utc(value.year(), value.month(), value.day(), value.hour(), value.minute(), value.second());
}

// Whether the wall-clock time occurs on the zone's clock that day: a
// daylight-saving change skips an hour (02:00-03:00 in Berlin in March,
// midnight to 01:00 in Amman in some years), and a slot in it could only be
// stored an hour later than its label says.
bool occursOnClock(const platform::TimeZone& zone, const QDate& day, int minutesOfDay)
{
    // A skipped time resolves somewhere else, so any field that differs from the requested wall
    // clock marks the slot as falling in a gap.
    const DateTime resolved = DateTime::inZone(zone, day.year(), day.month(), day.day(), 0, minutesOfDay);
    const DateTime wanted = wallClock(day, minutesOfDay);
    return resolved.year() == wanted.year() && resolved.month() == wanted.month() && resolved.day() == wanted.day() &&
           resolved.hour() == wanted.hour() && resolved.minute() == wanted.minute();
}

QStringList candidateSlots(const QDate& day, const std::optional<ClinicWorkingHours>& hours)
{
    // Without working hours the day plays no part and the fixed list is offered.
    if (!hours)
        return fallbackTimeSlots();
    QStringList candidates;
    const auto entry = hours->days.constFind(day.dayOfWeek());
    // An opening off the half-hour grid, such as 08:15, is offered first so the earliest time is
    // not lost; an unparsable opening reads as 0, which is on the grid and adds nothing.
    if (entry != hours->days.constEnd() && entry->enabled && !entry->allDay) {
        const int opening = ClinicWorkingHours::minutes(entry->open).value_or(0);
        if (opening % kSlotStepMinutes != 0)
            candidates.append(slotLabelForMinutes(opening));
    }
    // All 48 half hours are candidates; availableTimeSlots filters them against the hours
    // afterwards.
    for (int minutes = 0; minutes < kMinutesPerDay; minutes += kSlotStepMinutes)
        candidates.append(slotLabelForMinutes(minutes));
    return candidates;
}

} // namespace

const QStringList& fallbackTimeSlots()
{
    static const QStringList offeredSlots = [] {
        QStringList labels;
        // 08:00 through 17:30 inclusive: 20 labels.
        for (int minutes = 8 * 60; minutes <= 17 * 60 + 30; minutes += kSlotStepMinutes)
            labels.append(slotLabelForMinutes(minutes));
        return labels;
    }();
    return offeredSlots;
}

QString slotLabelForMinutes(int minutes)
{
    // Example: 495 gives hour 8 and minute 15, "08:15 AM"; 780 gives hour 13, "01:00 PM".
    const int hour = minutes / 60;
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(hour > 11 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

std::optional<int> slotMinutesOfDay(const QString& label)
{
    // Unlike startMinutesFromLabel, the suffix is required and nothing may follow it, so a 24-hour
    // text is rejected.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})\\s*(AM|PM)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(label.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    const QString suffix = match.captured(3).toUpper();
    // "12:30 PM" stays at 750 minutes; "12:30 AM" becomes 30.
    if (suffix == QLatin1String("PM") && hour != 12)
        hour += 12;
    else if (suffix == QLatin1String("AM") && hour == 12)
        hour = 0;
    return hour * 60 + minute;
}

std::optional<DateTime> slotStart(const DateTime& day, const QString& label)
{
    const std::optional<int> minutes = slotMinutesOfDay(label);
    if (!minutes)
        return std::nullopt;
    // Built from the wall-clock fields in the day's own zone, so the result is that zone's instant
    // for the label.
    return DateTime::inZone(day.zone(), day.year(), day.month(), day.day(), 0, *minutes);
}

QStringList availableTimeSlots(const DateTime& day, const DateTime& now, const std::optional<ClinicWorkingHours>& hours)
{
    const QDate date = calendarDay(day);
    // Now is cut down to its wall-clock fields so the strict comparison below is between clocks,
    // not instants.
    const DateTime nowWallClock = wallClockOf(now);
    QStringList offered;
    for (const QString& label : candidateSlots(date, hours)) {
        const std::optional<int> minutes = slotMinutesOfDay(label);
        if (!minutes)
            continue;
        const DateTime start = wallClock(date, *minutes);
        // A slot equal to now to the second is dropped; the gap check uses now's zone, which
        // carries the clinic's clock.
        if (!start.isAfter(nowWallClock) || !occursOnClock(now.zone(), date, *minutes))
            continue;
        // allows() is given the wall-clock start.
        if (hours && !hours->allows(start))
            continue;
        offered.append(label);
    }
    return offered;
}

std::optional<QString> defaultTimeSlot(const DateTime& day, const DateTime& now,
                                       const std::optional<QString>& preferred,
                                       const std::optional<ClinicWorkingHours>& hours)
{
    const QStringList offeredSlots = availableTimeSlots(day, now, hours);
    if (offeredSlots.isEmpty())
        return std::nullopt;
    // A preferred label that cannot be booked falls through to the other choices.
    if (preferred && offeredSlots.contains(*preferred))
        return preferred;
    // Example: with "10:00 AM" preferred but past and 09:00 also gone, the earliest later slot is
    // chosen.
    const QString nine = QStringLiteral("09:00 AM");
    if (offeredSlots.contains(nine))
        return nine;
    return offeredSlots.first();
}

DateTime firstBookableDate(const DateTime& day, const DateTime& now, const std::optional<ClinicWorkingHours>& hours)
{
    // The search never starts before today: a day in the past starts it at today.
    QDate candidate = std::max(calendarDay(day), calendarDay(now));
    // If every day fails, the loop ends one day past the last one tried: starting on a Monday with
    // no slots anywhere, the result is the Tuesday eight days on.
    for (int moves = 0; moves < kBookableSearchDays; ++moves) {
        if (!availableTimeSlots(localMidnight(candidate), now, hours).isEmpty())
            break;
        candidate = candidate.addDays(1);
    }
    return localMidnight(candidate);
}

DateTime defaultNewAppointmentDate(const std::optional<ClinicWorkingHours>& hours, const DateTime& now,
                                   const std::optional<DateTime>& selectedDay, const DateTime& weekStart)
{
    const QDate today = calendarDay(now);
    const QDate weekFirst = calendarDay(weekStart);
    // Exclusive end: the week covers weekFirst and the six days after it.
    const QDate weekEnd = weekFirst.addDays(7);
    auto inWeek = [&](const QDate& day) { return day >= weekFirst && day < weekEnd; };

    if (selectedDay) {
        const QDate selected = calendarDay(*selectedDay);
        // A selected day before today is passed over in favour of today or the week start.
        if (inWeek(selected) && selected >= today)
            return firstBookableDate(localMidnight(selected), now, hours);
    }
    if (inWeek(today))
        return firstBookableDate(localMidnight(today), now, hours);
    // Reached when today lies outside the shown week: a future week starts from its first day, a
    // past week from today.
    return firstBookableDate(localMidnight(weekFirst > today ? weekFirst : today), now, hours);
}

QList<AppointmentData> overlappingAppointments(const QList<AppointmentData>& appointments, const DateTime& day,
                                               int startMinutes)
{
    QList<AppointmentData> result;
    for (const AppointmentData& appointment : appointments) {
        // Cancelled appointments are skipped before any time is compared.
        if (appointment.status == QLatin1String("cancelled") || !appointment.occursOn(day))
            continue;
        // The booking covers startMinutes to startMinutes + 60, and an existing entry counts up to
        // its endMinutes(). Example: a booking at 60 (09:00) overlaps an entry at 100 but not one
        // at 120.
        if (appointment.startMinutes < startMinutes + kBookingMinutes && startMinutes < appointment.endMinutes())
            result.append(appointment);
    }
    return result;
}

bool canCompleteAppointmentOn(const AppointmentData& appointment, const DateTime& now)
{
    // Only calendar days are compared, so an appointment later today can already be completed.
    return appointment.date && calendarDay(*appointment.date) <= calendarDay(now);
}

bool startsLaterToday(const AppointmentData& appointment, const DateTime& now)
{
    if (!appointment.date || calendarDay(*appointment.date) != calendarDay(now))
        return false;
    // With a start instant the comparison is between instants; only the path without a start
    // compares wall clocks.
    if (appointment.start)
        return appointment.start->isAfter(now);
    // 08:00 plus startMinutes: a startMinutes of 90 gives 09:30 on the appointment's date.
    const DateTime start = wallClock(calendarDay(*appointment.date), kDayStartMinutes + appointment.startMinutes);
    return start.isAfter(wallClockOf(now));
}
