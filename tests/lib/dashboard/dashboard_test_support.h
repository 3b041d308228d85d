/*
 * Helpers that turn a zone name and a wall-clock time into the values the dashboard tests feed in.
 * inZone sets up the time-zone database and builds a zoned DateTime. statusNamed maps a status
 * name through kAppointmentStatusNames. appointmentAt combines the two into a one-hour
 * AppointmentData. ScopedComputerZone changes the process's TZ for one scope and restores it when
 * the scope ends.
 */
#pragma once

// Small builders shared by the dashboard tests.

#include "core/utils/clinic_clock.h"
#include "models/appointment.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <ctime>

namespace dashboard_test {

inline platform::DateTime inZone(const char* zone, int y, int mo, int d, int h = 0, int mi = 0)
{
    // Runs on every call, so a test can call inZone before anything else has set the database up.
    platform::TimeZoneDatabase::initialize();
    return platform::DateTime::inZone(platform::TimeZone::named(QString::fromLatin1(zone)), y, mo, d, h, mi);
}

inline AppointmentStatus statusNamed(const QString& name)
{
    for (const auto& entry : kAppointmentStatusNames) {
        if (name == QLatin1String(entry.name))
            return entry.value;
    }
    // A name not in the table falls back to scheduled, so a misspelt status turns into a scheduled
    // visit without any error.
    return AppointmentStatus::scheduled;
}

// A stored appointment of the current schema starting at a wall-clock time of
// its zone and lasting an hour, as the workspace hands it on.
inline AppointmentData appointmentAt(const QString& id, const char* zone, int y, int mo, int d, int h, int mi,
                                     const QString& status = QStringLiteral("scheduled"))
{
    Appointment appointment;
    appointment.id = id;
    // The patient id comes from the appointment id, so "a" gives "patient-a".
    appointment.patientId = QStringLiteral("patient-") + id;
    appointment.serviceName = QStringLiteral("Consultation");
    appointment.startAt = inZone(zone, y, mo, d, h, mi);
    // The end is always one hour after the start, so 09:00 ends at 10:00.
    appointment.endAt = appointment.startAt->add(std::chrono::hours(1));
    appointment.timezone = QString::fromLatin1(zone);
    appointment.status = statusNamed(status);
    return AppointmentData::fromAppointment(appointment);
}
inline AppointmentData appointmentAt(const char* id, const char* zone, int y, int mo, int d, int h, int mi,
                                     const QString& status = QStringLiteral("scheduled"))
{
    return appointmentAt(QString::fromLatin1(id), zone, y, mo, d, h, mi, status);
}

// Sets the computer's zone (TZ) for the lifetime of the object.
class ScopedComputerZone {
public:
    explicit ScopedComputerZone(const char* zone)
        : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library's local-time functions read the new TZ now, not at some later
        // point.
        tzset();
    }
    ~ScopedComputerZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Copying is deleted, so only one object restores the old TZ.
    ScopedComputerZone(const ScopedComputerZone&) = delete;
    ScopedComputerZone& operator=(const ScopedComputerZone&) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace dashboard_test
