/*
 * Turns stored appointments into flat calendar values and lays out one day column. fromAppointment
 * picks the calendar day and time label from a record's start instant or its legacy fields, then
 * reads startMinutes back from that label, so the grid position follows the label.
 * clusterAppointments groups entries whose ranges up to endMinutes() chain together.
 * layoutDayAppointments splits each cluster into first-fit lanes in compareCalendarPriority order
 * and folds lanes past maxLanes into one card. CalendarAppointments buckets the list by the Monday
 * of each date's week, so week() is a hash lookup plus the undated entries.
 */
#include "screens/appointments_calender/models/appointment_data.h"

#include "core/utils/app_date_format.h"
#include "core/utils/clinic_clock.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

using platform::DateTime;

namespace {

// The grid's origin: startMinutes counts from 08:00, so a label of 08:00 gives 0.
constexpr int kDayStartMinutes = 8 * 60;
// Span used when start or end is missing or the end is not after the start.
constexpr int kDefaultSpanMinutes = 60;
// Floor for endMinutes(): a 10-minute visit starting at 0 still ends at 30 for overlap and layout.
constexpr int kMinimumCardMinutes = 30;

// Only year, month and day are kept, so comparing these QDates ignores time of day and zone
// offset.
QDate calendarDay(const DateTime& value)
{
    return QDate(value.year(), value.month(), value.day());
}

// Cluster order is by start; among equal starts, live entries come before cancelled ones, then ids
// decide.
bool byStartThenPriority(const AppointmentData& a, const AppointmentData& b)
{
    if (a.startMinutes != b.startMinutes)
        return a.startMinutes < b.startMinutes;
    return compareCalendarPriority(a, b) < 0;
}

// Lane order inside a cluster: a cancelled entry sorts after every live one whatever its start, so
// live appointments claim the first lanes.
bool byPriority(const AppointmentData& a, const AppointmentData& b)
{
    return compareCalendarPriority(a, b) < 0;
}

} // namespace

AppointmentData AppointmentData::fromAppointment(const Appointment& appointment)
{
    AppointmentData data;
    // Both ends are converted to the record's zone before any field is read, so the day and label
    // below follow that zone's wall clock.
    data.start = ClinicClock::inVisitZone(appointment.displayStartAt(), appointment.timezone);
    data.end = ClinicClock::inVisitZone(appointment.displayEndAt(), appointment.timezone);

    // The day of a record with a start instant is the day of that start in
    // the appointment's own zone. The legacy date is midnight on the clock of
    // the computer that booked it, which is another day on a computer west of
    // that one; it still serves records that have no start instant.
    if (appointment.startAt && data.start)
        data.date = DateTime::local(data.start->year(), data.start->month(), data.start->day());
    else if (appointment.legacyDate)
        data.date = appointment.legacyDate;
    else if (data.start)
        data.date = DateTime::local(data.start->year(), data.start->month(), data.start->day());

    // A legacy time text wins over the start instant, so an older record keeps the label it was
    // stored with even when a start is present.
    if (appointment.legacyTime)
        data.time = *appointment.legacyTime;
    else if (data.start)
        data.time = timeLabelOf(*data.start);

    // With weekday() running Monday 1 to Sunday 7, Monday gives 0; an entry without a date sits in
    // the first column.
    data.dayIndex = data.date ? data.date->weekday() - 1 : 0;
    // Falls back from the legacy name to the patient id, then to the word Patient, so a record
    // without either still gets a label.
    data.patientName =
        appointment.legacyPatientName.value_or(appointment.patientId.value_or(QStringLiteral("Patient")));
    data.type = appointment.legacyType.value_or(appointmentStatusName(appointment.status));
    data.reason = appointment.legacyTitle.value_or(appointment.serviceName.value_or(QString()));
    // Derived from the label chosen above, not from start: "02:30 PM" gives 870 - 480 = 390, and
    // an unparseable or empty label gives 0, the 08:00 row.
    data.startMinutes = startMinutesFromLabel(data.time);
    data.id = appointment.id;
    data.patientId = appointment.patientId;
    data.status = appointmentStatusName(appointment.status);
    data.schemaVersion = appointment.schemaVersion;
    return data;
}

int AppointmentData::calendarSpanMinutes() const
{
    if (start && end && end->isAfter(*start)) {
        // duration_cast truncates to whole minutes, so an end 60 minutes and 45 seconds after the
        // start gives 60; the count is clamped to int before narrowing.
        const auto span = std::chrono::duration_cast<std::chrono::minutes>(end->difference(*start));
        return static_cast<int>(std::min<qint64>(span.count(), std::numeric_limits<int>::max()));
    }
    return kDefaultSpanMinutes;
}

int AppointmentData::endMinutes() const
{
    // Example: start 60 (09:00) with a 15-minute span ends at 90, because the 30-minute floor
    // applies.
    return startMinutes + std::max(calendarSpanMinutes(), kMinimumCardMinutes);
}

QString AppointmentData::displayTime() const
{
    return start ? AppDateFormat::time(*start) : AppDateFormat::timeLabel(time);
}

bool AppointmentData::occursOn(const DateTime& day) const
{
    // Fields are compared rather than instants, so a date and a day built in different zones match
    // when their calendar day agrees.
    return date && date->year() == day.year() && date->month() == day.month() && date->day() == day.day();
}

int AppointmentData::dayIndexForWeek(const DateTime& weekStart) const
{
    if (!date)
        return dayIndex;
    // Example: for a Monday week start, a Wednesday date gives 2 and the Sunday before gives -1,
    // which isInWeekStarting rejects.
    return static_cast<int>(calendarDay(weekStart).daysTo(calendarDay(*date)));
}

bool AppointmentData::isInWeekStarting(const DateTime& weekStart) const
{
    const int index = dayIndexForWeek(weekStart);
    return index >= 0 && index <= 6;
}

int AppointmentData::startMinutesFromLabel(const QString& label)
{
    // Built once. Anchored only at the start, so "9:00 AM (late)" still parses, and a label with
    // no suffix is read as a 24-hour time.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})\\s*(AM|PM)?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(label.trimmed());
    if (!match.hasMatch())
        return 0;
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    const QString suffix = match.captured(3).toUpper();
    // 12 PM stays 12 and 12 AM becomes 0; an hour of 12 or more with PM, such as "18:00 PM", is
    // left as it is.
    if (suffix == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (suffix == QLatin1String("AM") && hour == 12)
        hour = 0;
    // May be negative for times before 08:00: "07:30" gives 450 - 480 = -30.
    return hour * 60 + minute - kDayStartMinutes;
}

QString AppointmentData::timeLabelOf(const DateTime& value)
{
    const int hour = value.hour();
    // The label this builds parses back through startMinutesFromLabel to the same hour and minute;
    // fromAppointment depends on that round trip for records without a legacy time.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(value.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QList<AppointmentData> appointmentsForDay(const QList<AppointmentData>& appointments, const DateTime& day)
{
    QList<AppointmentData> result;
    for (const AppointmentData& appointment : appointments) {
        if (appointment.occursOn(day))
            result.append(appointment);
    }
    // Stable, so entries equal in both start and id keep list order; cancelled entries are not
    // moved back here, unlike in the layout's priority order.
    std::stable_sort(result.begin(), result.end(), [](const AppointmentData& a, const AppointmentData& b) {
        if (a.startMinutes != b.startMinutes)
            return a.startMinutes < b.startMinutes;
        return a.id < b.id;
    });
    return result;
}

int compareCalendarPriority(const AppointmentData& a, const AppointmentData& b)
{
    // Only the exact status word "cancelled" counts; any other status, including an empty one,
    // ranks as live.
    const bool aCancelled = a.status == QLatin1String("cancelled");
    const bool bCancelled = b.status == QLatin1String("cancelled");
    if (aCancelled != bCancelled)
        return aCancelled ? 1 : -1;
    if (a.startMinutes != b.startMinutes)
        return a.startMinutes < b.startMinutes ? -1 : 1;
    // QString::compare returns negative, zero or positive, so equal status, start and id give 0.
    return a.id.compare(b.id);
}

bool calendarAppointmentsOverlap(const AppointmentData& a, const AppointmentData& b)
{
    // Half-open ranges: a 60-minute entry at 0 ends at 60 and does not overlap one starting at 60.
    return a.startMinutes < b.endMinutes() && b.startMinutes < a.endMinutes();
}

QList<QList<AppointmentData>> clusterAppointments(const QList<AppointmentData>& appointments)
{
    QList<AppointmentData> sorted = appointments;
    std::stable_sort(sorted.begin(), sorted.end(), byStartThenPriority);

    QList<QList<AppointmentData>> clusters;
    // Read only once a cluster exists; the isEmpty check stops the first entry from joining a
    // cluster that is not there.
    int clusterEnd = 0;
    for (const AppointmentData& appointment : sorted) {
        if (!clusters.isEmpty() && appointment.startMinutes < clusterEnd) {
            clusters.last().append(appointment);
            // Extends the run to the furthest end seen: A 0-120, B 30-60 and C 90-150 share one
            // cluster because C starts before 120, though C does not overlap B.
            clusterEnd = std::max(clusterEnd, appointment.endMinutes());
        } else {
            clusters.append({appointment});
            clusterEnd = appointment.endMinutes();
        }
    }
    return clusters;
}

QList<CalendarPlacement> layoutDayAppointments(const QList<AppointmentData>& appointments, int maxLanes)
{
    // Clamped so a zero or negative capacity still draws one lane.
    maxLanes = std::max(maxLanes, 1);
    QList<CalendarPlacement> placements;
    for (const QList<AppointmentData>& cluster : clusterAppointments(appointments)) {
        // Re-sorted by priority so cancelled members come last and the lanes fill with live
        // appointments first.
        QList<AppointmentData> members = cluster;
        std::stable_sort(members.begin(), members.end(), byPriority);

        QList<QList<AppointmentData>> lanes;
        for (const AppointmentData& member : members) {
            auto fits = [&member](const QList<AppointmentData>& lane) {
                return std::none_of(lane.begin(), lane.end(), [&member](const AppointmentData& other) {
                    return calendarAppointmentsOverlap(member, other);
                });
            };
            // First fit: each member goes into the lowest lane holding nothing it overlaps, or
            // else opens a new lane. Example: A 0-60, B 30-90 and C 60-120 give lanes [A, C] and
            // [B].
            const auto lane = std::find_if(lanes.begin(), lanes.end(), fits);
            if (lane == lanes.end())
                lanes.append({member});
            else
                lane->append(member);
        }

        const int laneTotal = static_cast<int>(lanes.size());
        const int shown = std::min(laneTotal, maxLanes);
        for (int j = 0; j < shown; ++j) {
            // Only the last drawn lane folds, and only when lanes were dropped: with 4 lanes and
            // maxLanes 2, lane 0 draws as usual and lane 1 gathers lanes 1 to 3.
            const bool folds = laneTotal > maxLanes && j == shown - 1;
            if (!folds) {
                for (const AppointmentData& appointment : lanes[j])
                    placements.append({appointment, j, shown, members, {}});
                continue;
            }
            QList<AppointmentData> gathered;
            for (int k = j; k < laneTotal; ++k)
                gathered.append(lanes[k]);
            std::stable_sort(gathered.begin(), gathered.end(), byPriority);
            // The highest-priority gathered entry becomes the visible card and the rest go into
            // hiddenAppointments; gathered is not empty here because every lane was created
            // holding one member.
            const AppointmentData first = gathered.takeFirst();
            placements.append({first, j, shown, members, gathered});
        }
    }
    return placements;
}

qint64 CalendarAppointments::weekKey(const QDate& day)
{
    // Steps back to the Monday of that week (dayOfWeek runs 1 to 7), so all seven days of one
    // Monday-to-Sunday week share one key.
    return day.addDays(-(day.dayOfWeek() - 1)).toJulianDay();
}

CalendarAppointments CalendarAppointments::fromList(QList<AppointmentData> all)
{
    CalendarAppointments result;
    // as_const keeps the loop from detaching the list before it is moved into all below.
    for (const AppointmentData& a : std::as_const(all)) {
        if (a.date)
            result.byWeek[weekKey(calendarDay(*a.date))].append(a);
        else
            result.undated.append(a);
    }
    result.all = std::move(all);
    return result;
}

QList<AppointmentData> CalendarAppointments::week(const DateTime& weekStart) const
{
    // value() yields an empty list for a week with no dated entries; the key is taken from
    // weekStart's own day, so a weekStart that is not a Monday still maps to its Monday's bucket.
    const QList<AppointmentData> dated = byWeek.value(weekKey(calendarDay(weekStart)));
    if (undated.isEmpty())
        return dated;
    // The stream's order puts appointments without a date first.
    QList<AppointmentData> shown = undated;
    // Undated entries come first, then the week's dated ones in list order.
    shown.append(dated);
    return shown;
}
