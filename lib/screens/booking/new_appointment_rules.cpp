/*
 * Booking rules the panel calls, kept apart from any widget: the checks on the reason and the
 * chosen start, the date picker's range and opening day, the time list, the overlap notice, the
 * patient filtering and capping for the selector, and the AppointmentData built for a new booking.
 * Slot labels become minutes of the day through slotMinutesOfDay. The time check compares starts
 * as UTC wall-clock readings. The overlap notice and the booking data count minutes from 08:00
 * through kDayStartMinutes. Only patientOptions touches state outside its arguments, through the
 * search index it is given.
 */
#include "screens/booking/new_appointment_rules.h"

#include "screens/appointments_calender/data/appointment_repository.h"
#include "screens/appointments_calender/models/booking_rules.h"

namespace {

// 08:00 as minutes of the day; a slot 570 minutes into the day (09:30) becomes startMinutes 90.
constexpr int kDayStartMinutes = 8 * 60;

// A wall-clock reading held exactly: UTC has no daylight saving, so its
// fields are the ones it was built from whatever either clock does that day.
platform::DateTime wallClock(const QDate& day, int minutesOfDay)
{
    return platform::DateTime::utc(day.year(), day.month(), day.day(), 0, minutesOfDay);
}

// Takes the year, month and day fields as the value holds them, so the day is the one shown on
// that value's own clock.
QDate calendarDay(const platform::DateTime& value)
{
    return QDate(value.year(), value.month(), value.day());
}

} // namespace

std::optional<QString> validateAppointmentReason(const QString& reason)
{
    // A reason with only surrounding spaces past the limit passes, because the length is taken
    // after trimming.
    if (reason.trimmed().size() <= appointments_calender::AppointmentRepository::maxReasonLength)
        return std::nullopt;
    return QStringLiteral("Use 500 characters or fewer.");
}

namespace booking {

const QList<AppointmentTypeOption>& appointmentTypeOptions()
{
    static const QList<AppointmentTypeOption> options{
        {QStringLiteral("Consultation"), QStringLiteral("Consultation")},
        {QStringLiteral("Check-up"), QStringLiteral("Check-up")},
        {QStringLiteral("Follow-up"), QStringLiteral("Follow-up visit")},
        {QStringLiteral("Screening"), QStringLiteral("Screening")},
    };
    return options;
}

QString defaultAppointmentType()
{
    return QStringLiteral("Consultation");
}

DateRange bookableDateRange(const QDate& today)
{
    // addYears keeps the month: 29 February 2028 gives 28 February 2030.
    return DateRange{today, today.addYears(2)};
}

QDate datePickerInitialDate(const QDate& chosen, const QDate& today)
{
    return chosen < today ? today : chosen;
}

QStringList timeListItems(const QStringList& offered, const std::optional<QString>& chosen)
{
    // With offered ["09:00 AM", "10:00 AM"] and chosen "09:45 AM", the list becomes ["09:45 AM",
    // "09:00 AM", "10:00 AM"]. A chosen slot already offered is not added twice.
    QStringList items = offered;
    if (chosen && !offered.contains(*chosen))
        items.prepend(*chosen);
    return items;
}

QTime exactTimePickerStart(const std::optional<QString>& chosen)
{
    const std::optional<int> minutes = chosen ? slotMinutesOfDay(*chosen) : std::nullopt;
    if (!minutes)
        return QTime(9, 0);
    // A slot of 570 minutes opens the picker at 09:30; an unparsable label falls back to 09:00.
    return QTime(*minutes / 60, *minutes % 60);
}

std::optional<QString> bookingTimeError(const platform::DateTime& day, const std::optional<QString>& slot,
                                        const platform::DateTime& now, const ClinicWorkingHours& hours)
{
    if (!slot)
        return QStringLiteral("No times are left on this day. Choose another date.");
    const std::optional<int> minutes = slotMinutesOfDay(*slot);
    // The hours read only the wall-clock fields; holding them in UTC keeps a
    // daylight-saving change of the computer's clock from moving the time.
    if (!minutes || !hours.allows(wallClock(calendarDay(day), *minutes)))
        return QStringLiteral("The full appointment must be within clinic working hours.");
    const platform::DateTime start = wallClock(calendarDay(day), *minutes);
    // Seconds are dropped from now, so at 09:30:40 a 09:30 start is refused and 09:31 is accepted.
    const platform::DateTime currentMinute = wallClock(calendarDay(now), now.hour() * 60 + now.minute());
    if (!start.isAfter(currentMinute))
        return QStringLiteral("Choose a time in the future.");
    return std::nullopt;
}

std::optional<OverlapNotice> overlapNotice(const QList<AppointmentData>& existing, const platform::DateTime& day,
                                           const std::optional<QString>& slot)
{
    if (!slot)
        return std::nullopt;
    const int startMinutes = slotMinutesOfDay(*slot).value_or(0) - kDayStartMinutes;
    // Counted against the list the caller passed in, so bookings stored since the panel opened are
    // not seen.
    const int count = static_cast<int>(overlappingAppointments(existing, day, startMinutes).size());
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return OverlapNotice{
            QStringLiteral("1 other appointment is booked at this time. Same-time bookings are allowed."), 1};
    return OverlapNotice{
        QStringLiteral("{count} other appointments are booked at this time. Same-time bookings are allowed."), count};
}

QList<Patient> activePatients(const QList<Patient>& patients)
{
    QList<Patient> active;
    // Reserves for the whole list because at most every patient is active; the stream's order is
    // kept.
    active.reserve(patients.size());
    for (const Patient& patient : patients) {
        if (patient.active)
            active.append(patient);
    }
    return active;
}

PatientOptions patientOptions(PatientSearchIndex& index, const QString& query)
{
    const QList<qsizetype> rows = index.search(query);
    PatientOptions options;
    // Counts every match before the cap: 20 matches give total 20 and 8 shown rows.
    options.total = rows.size();
    const QList<Patient>& patients = index.patients();
    for (qsizetype i = 0; i < rows.size() && i < maxPatientOptions; ++i)
        options.shown.append(patients.at(rows.at(i)));
    return options;
}

QString patientCountLine(qsizetype shown, qsizetype total, bool arabic)
{
    // Empty when every match fits, for example 5 shown of 5; with 8 of 20 the English line reads
    // "Showing 8 of 20".
    if (total <= shown)
        return QString();
    if (arabic)
        return QStringLiteral("%1 من %2 — واصل الكتابة لتضييق القائمة.").arg(shown).arg(total);
    return QStringLiteral("Showing %1 of %2 — keep typing to narrow the list.").arg(shown).arg(total);
}

AppointmentData bookingData(const Patient& patient, const QString& type, const QString& reason,
                            const platform::DateTime& day, const QString& slot)
{
    const QDate date = calendarDay(day);
    AppointmentData data;
    data.id = QString();
    // QDate counts Monday as 1, so dayIndex runs from 0 for Monday to 6 for Sunday.
    data.dayIndex = date.dayOfWeek() - 1;
    data.patientName = patient.displayName();
    data.type = type;
    data.reason = reason.trimmed();
    data.startMinutes = slotMinutesOfDay(slot).value_or(0) - kDayStartMinutes;
    data.time = slot;
    // The stored date is midnight on the local clock of the same calendar day; the time of day
    // travels only in startMinutes and time.
    data.date = platform::DateTime::local(date.year(), date.month(), date.day());
    data.start = std::nullopt;
    data.end = std::nullopt;
    data.patientId = patient.id;
    data.status = QStringLiteral("scheduled");
    data.schemaVersion = 1;
    return data;
}

} // namespace booking
