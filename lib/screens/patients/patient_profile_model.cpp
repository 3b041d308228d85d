#include "screens/patients/patient_profile_model.h"

#include "core/localization/app_localizations.h"

#include <algorithm>

QString patientInitials(const Patient& patient)
{
    QString initials;
    for (const QString& name : {patient.firstName, patient.lastName}) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            initials.append(trimmed.at(0));
    }
    return initials.toUpper();
}

PatientAppointmentGroups splitPatientAppointments(const QList<Appointment>& appointments, const platform::DateTime& now)
{
    PatientAppointmentGroups groups;
    for (const Appointment& appointment : appointments) {
        const std::optional<platform::DateTime> start = appointment.displayStartAt();
        if (start && !(*start < now))
            groups.upcoming.append(appointment);
        else
            groups.past.append(appointment);
    }
    // Stable, so appointments at the same instant keep the stream's order.
    std::stable_sort(groups.upcoming.begin(), groups.upcoming.end(), [](const Appointment& a, const Appointment& b) {
        return *a.displayStartAt() < *b.displayStartAt();
    });
    return groups;
}

namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        return value;
    return std::nullopt;
}

} // namespace

QString patientAppointmentTitle(const Appointment& appointment, const AppLocalizations& l10n)
{
    if (const auto name = nonEmpty(appointment.serviceName))
        return *name;
    if (const auto title = nonEmpty(appointment.legacyTitle))
        return *title;
    // The stored type is one of the interface's own words ("Follow-up"):
    // shown in the interface's language, as the calendar shows it.
    if (const auto type = nonEmpty(appointment.legacyType))
        return l10n.appointmentType(*type);
    return l10n.text(QStringLiteral("Appointment"));
}

std::optional<QString> patientAppointmentTypeLine(const Appointment& appointment, const AppLocalizations& l10n)
{
    if (!appointment.legacyType)
        return std::nullopt;
    const QString label = l10n.appointmentType(*appointment.legacyType);
    // Not when the type is already the title, as stored or as shown.
    if (label.isEmpty() || *appointment.legacyType == patientAppointmentTitle(appointment) ||
        label == patientAppointmentTitle(appointment, l10n))
        return std::nullopt;
    return label;
}

Patient patientWithActive(const Patient& patient, bool active)
{
    Patient copy = patient;
    copy.active = active;
    return copy;
}
