#pragma once

// The calendar's dialogs, all in the window (AppDialog): the day's list, the
// overlapping group, an appointment's details, the completion and no-show
// confirmations, and the go-to-date picker. Each one only asks; what the
// answer starts is the caller's.
//
// Keys: "day-appointments-dialog" ("day-dialog-title", "day-dialog-count",
// "day-dialog-subtitle", "day-dialog-list", "day-dialog-empty",
// "day-appointment-<id>", "day-dialog-new-appointment", "day-dialog-close");
// "appointment-details-dialog" ("appointment-details-name",
// "appointment-detail-date|time|reason|type" with "-value",
// "appointment-completion-hint", "appointment-readonly-notice",
// "appointment-action-view-patient|cancel|complete",
// "appointment-details-close", "appointment-details-close-button");
// "complete-appointment-dialog" ("complete-dialog-starts-later",
// "complete-dialog-keep", "complete-dialog-confirm"); "cancel-appointment-dialog"
// ("cancel-dialog-keep", "cancel-dialog-confirm"); "calendar-date-picker"
// ("calendar-date-picker-calendar", "-cancel", "-ok").

#include "platform/async/task.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QDate>
#include <QList>

#include <optional>

class QWidget;

namespace calendar_dialogs {

// What the day's list was closed with.
struct DayChoice {
    std::optional<AppointmentData> appointment; // a row was chosen
    bool newAppointment = false;                // "New appointment" was pressed
};

// The day's appointments (in the order given) and, when canBook, "New
// appointment".
QCoro::Task<DayChoice> showDay(QWidget* context, platform::DateTime date, QList<AppointmentData> rows, bool canBook);

// An overlapping group of one day, titled "Overlapping appointments".
QCoro::Task<std::optional<AppointmentData>> showOverlapping(QWidget* context, platform::DateTime date,
                                                            QList<AppointmentData> rows);

enum class DetailsAction { none, viewPatient, cancel, complete };

// The appointment's details with the actions its record allows at `now`;
// "View patient" only when showViewPatient.
QCoro::Task<DetailsAction> showDetails(QWidget* context, AppointmentData appointment, platform::DateTime now,
                                       bool showViewPatient);

// "Mark as completed?"; startsLater adds the notice that the visit starts
// later today. True when confirmed.
QCoro::Task<bool> confirmComplete(QWidget* context, AppointmentData appointment, bool startsLater);

// "Cancel appointment?" (a no-show). True when confirmed.
QCoro::Task<bool> confirmCancel(QWidget* context, AppointmentData appointment);

// The go-to-date picker, starting at `initial`; the picked day or none.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial);

} // namespace calendar_dialogs
