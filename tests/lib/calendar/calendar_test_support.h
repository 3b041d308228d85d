#pragma once

// Small builders shared by the calendar tests.

#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace calendar_test {

inline platform::DateTime inZone(const char* zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    platform::TimeZoneDatabase::initialize();
    return platform::DateTime::inZone(platform::TimeZone::named(QString::fromLatin1(zone)), y, mo, d, h, mi, s);
}

// A calendar day as the calendar holds it: midnight in the computer's zone.
inline platform::DateTime day(int y, int mo, int d)
{
    return platform::DateTime::local(y, mo, d);
}

// An appointment on 10 March 2025 starting `startMinutes` after 08:00 and
// lasting `span` minutes.
inline AppointmentData entry(const QString& id, int startMinutes, int span = 60,
                             const QString& status = QStringLiteral("scheduled"))
{
    AppointmentData data;
    data.id = id;
    data.status = status;
    data.startMinutes = startMinutes;
    data.date = day(2025, 3, 10);
    data.start = platform::DateTime::utc(2025, 3, 10, 8, startMinutes);
    data.end = data.start->add(std::chrono::minutes(span));
    return data;
}

inline QStringList ids(const QList<AppointmentData>& list)
{
    QStringList result;
    for (const AppointmentData& data : list)
        result.append(data.id);
    return result;
}

} // namespace calendar_test
