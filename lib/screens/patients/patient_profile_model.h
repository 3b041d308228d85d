#pragma once

// What the patient profile shows, worked out without widgets: the avatar's
// initials, the split of a patient's appointments into upcoming and past,
// and the title and type line of one appointment row.

#include "core/localization/app_localizations.h"
#include "models/appointment.h"
#include "models/patient.h"
#include "platform/timezone/date_time.h"

#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;

// The first characters of the trimmed first and last names, upper-cased and
// joined; a blank name gives nothing. The Arabic and animal names are not used.
QString patientInitials(const Patient& patient);

struct PatientAppointmentGroups {
    // Starts at or after now, earliest first.
    QList<Appointment> upcoming;
    // Every other appointment (an earlier start, or none), in the order given.
    QList<Appointment> past;
};

// Splits a patient's appointments at `now` by their start instant alone; the
// status plays no part.
PatientAppointmentGroups splitPatientAppointments(const QList<Appointment>& appointments,
                                                  const platform::DateTime& now);

// serviceName, else the legacy title, shown as stored; else the legacy type,
// else the word "Appointment", in the interface's language.
QString patientAppointmentTitle(const Appointment& appointment,
                                const AppLocalizations& l10n = AppLocalizations::english());

// The translated legacy type, shown under the title only when it is not empty
// and the raw type is not already the title.
std::optional<QString> patientAppointmentTypeLine(const Appointment& appointment, const AppLocalizations& l10n);

// The patient with another active flag and every other field unchanged (the
// update stamps are not refreshed).
Patient patientWithActive(const Patient& patient, bool active);
