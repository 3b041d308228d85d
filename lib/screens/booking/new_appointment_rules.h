#pragma once

// The booking panel's rules, apart from its widgets: the reason and time
// checks run when a booking is submitted, the dates the picker offers, the
// time list, the overlap notice, the patient selector's results and the value
// handed to the appointment service. Messages are the English texts the panel
// translates when it shows them.

#include "models/clinic_working_hours.h"
#include "core/utils/patient_search.h"
#include "models/patient.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// None when the trimmed reason has at most 500 characters; else
// "Use 500 characters or fewer.".
std::optional<QString> validateAppointmentReason(const QString& reason);

namespace booking {

// A type of appointment: the value stored and the English label shown.
struct AppointmentTypeOption {
    QString value;
    QString label;
};

// Consultation, Check-up, Follow-up ("Follow-up visit"), Screening.
const QList<AppointmentTypeOption>& appointmentTypeOptions();
// "Consultation".
QString defaultAppointmentType();

// The days the date picker offers: from today to the same month and day two
// years on. When that day does not exist (29 February), the last day of that
// month two years on.
struct DateRange {
    QDate first;
    QDate last;
};
DateRange bookableDateRange(const QDate& today);
// The day the picker opens at: the chosen day, or today when it lies before.
QDate datePickerInitialDate(const QDate& chosen, const QDate& today);

// The time list's items: the offered slots, preceded by the chosen one when
// it is not among them (an exact time, or a slot that has passed).
QStringList timeListItems(const QStringList& offered, const std::optional<QString>& chosen);

// The exact-time picker's starting time: the chosen slot's, else 09:00.
QTime exactTimePickerStart(const std::optional<QString>& chosen);

// The message for the chosen start, first failure wins: no slot, a visit
// the working hours do not admit, a start not after the clinic's current
// minute (`now` is the clinic's wall clock). The hours must be valid.
std::optional<QString> bookingTimeError(const platform::DateTime& day, const std::optional<QString>& slot,
                                        const platform::DateTime& now, const ClinicWorkingHours& hours);

// The information line for same-time bookings in `existing` (the list the
// panel was opened with) on the day at the slot; none without a slot or an
// overlap. The text has a "{count}" placeholder when there is more than one.
struct OverlapNotice {
    QString text;
    int count = 0;

    friend bool operator==(const OverlapNotice&, const OverlapNotice&) = default;
};
std::optional<OverlapNotice> overlapNotice(const QList<AppointmentData>& existing, const platform::DateTime& day,
                                           const std::optional<QString>& slot);

// The patient selector shows at most this many matches.
inline constexpr qsizetype maxPatientOptions = 8;

// The patients the selector searches: the active ones of the stream's list
// (which carries inactive ones too), in its order.
QList<Patient> activePatients(const QList<Patient>& patients);

// The selector's rows for a query on an index of activePatients(): the
// matches in list order, cut to maxPatientOptions, and how many matched.
struct PatientOptions {
    QList<Patient> shown;
    qsizetype total = 0;
};
PatientOptions patientOptions(PatientSearchIndex& index, const QString& query);

// The line under the rows when more patients match than are shown; empty
// otherwise. Written out for each language (no translation row).
QString patientCountLine(qsizetype shown, qsizetype total, bool arabic);

// The value handed to the appointment service and to the caller: the day
// and slot on the clinic's wall clock, no id, start or end yet.
AppointmentData bookingData(const Patient& patient, const QString& type, const QString& reason,
                            const platform::DateTime& day, const QString& slot);

} // namespace booking
