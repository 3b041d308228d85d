#pragma once

// Which days and times a booking can be offered, which existing appointments
// it would overlap, and whether an appointment may be marked completed yet.
// Pure functions of the clinic's wall clock: `now` is the clinic-local current
// time, days are calendar days (only a value's year, month and day count) and
// times of day are slot labels. A booking always lasts 60 minutes.
//
// Wall-clock times are compared by their fields, never as instants of the
// computer's zone, so a daylight-saving change on either the clinic's or the
// computer's clock cannot move a slot.
//
// Slot labels are 12-hour texts with a two-digit hour: "08:00 AM",
// "12:30 PM", "01:00 PM". They double as the time labels stored on new
// appointments.

#include "models/clinic_working_hours.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The labels offered when no working hours are given: 08:00 AM to 05:30 PM,
// every 30 minutes.
const QStringList& fallbackTimeSlots();

// Minutes of the day (0-1439) as a slot label: 0 -> "12:00 AM",
// 495 -> "08:15 AM", 720 -> "12:00 PM", 1410 -> "11:30 PM".
QString slotLabelForMinutes(int minutes);

// The minutes of the day of a label "h:mm AM" / "hh:mm PM" (any letter case,
// blanks around it ignored); none for anything else ("7:00", "noon").
std::optional<int> slotMinutesOfDay(const QString& label);

// The label's time on the day's calendar day, built from the wall-clock
// fields in the day's own zone (a local day gives a local time), so a
// daylight-saving change earlier that day does not move it; a time the zone's
// clock skips resolves past the gap (DateTime::inZone). None when the label
// does not parse.
std::optional<platform::DateTime> slotStart(const platform::DateTime& day, const QString& label);

// The labels that can be booked on the day, in offer order: those whose
// wall-clock start lies strictly after now's wall clock (to the second),
// that occur on now's clock that day (not in an hour a daylight-saving change
// skips in now's zone) and, with working hours, that the hours admit for a
// 60-minute visit. With hours
// the candidates are every half hour of the day, preceded by the day's
// opening time when it is off the half-hour grid; without them the fallback
// list. The hours must be valid (see ClinicWorkingHours::validate): invalid
// ones make ClinicWorkingHours::allows throw StateError.
QStringList availableTimeSlots(const platform::DateTime& day, const platform::DateTime& now,
                               const std::optional<ClinicWorkingHours>& hours = std::nullopt);

// The preferred label when it can be booked, else "09:00 AM" when it can,
// else the first slot; none when the day has no slot.
std::optional<QString> defaultTimeSlot(const platform::DateTime& day, const platform::DateTime& now,
                                       const std::optional<QString>& preferred,
                                       const std::optional<ClinicWorkingHours>& hours = std::nullopt);

// The first calendar day from the later of `day` and today (now's day) that
// has a slot, trying at most eight days on; after eight the day reached is
// returned as it is. Midnight of that day in the computer's local zone.
platform::DateTime firstBookableDate(const platform::DateTime& day, const platform::DateTime& now,
                                     const std::optional<ClinicWorkingHours>& hours = std::nullopt);

// The day a new booking in the calendar starts from: the selected day when it
// lies in the shown week and not before today, else today when the week holds
// it, else the week start when it is after today, else today; each moved on to
// its first bookable day.
platform::DateTime defaultNewAppointmentDate(const std::optional<ClinicWorkingHours>& hours,
                                             const platform::DateTime& now,
                                             const std::optional<platform::DateTime>& selectedDay,
                                             const platform::DateTime& weekStart);

// The appointments of the day, in list order, that a 60-minute booking
// starting `startMinutes` after 08:00 would overlap. Cancelled ones never
// count; each counts at least 30 minutes (AppointmentData::endMinutes).
QList<AppointmentData> overlappingAppointments(const QList<AppointmentData>& appointments,
                                               const platform::DateTime& day, int startMinutes);

// Whether the appointment's calendar day is today or earlier; false without a
// date.
bool canCompleteAppointmentOn(const AppointmentData& appointment, const platform::DateTime& now);

// Whether the appointment is on now's calendar day and starts after now. An
// appointment without a start counts from its wall-clock time (08:00 plus
// startMinutes on its date) on now's clock.
bool startsLaterToday(const AppointmentData& appointment, const platform::DateTime& now);
