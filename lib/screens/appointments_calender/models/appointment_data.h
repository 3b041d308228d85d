#pragma once

// The calendar's view of an appointment: a flat, display-ready value with its
// weekday column, its vertical position as minutes after 08:00, its time label
// and its start and end in the appointment's own time zone. Records imported
// from the older schema (a date plus a 12-hour time text, no start instant)
// stay on the grid through the fall-backs of fromAppointment().
//
// The day layout packs the appointments of one day column into side-by-side
// lanes: overlapping appointments form clusters, each cluster is split into
// lanes first-fit (live appointments before cancelled ones), and lanes beyond
// the column's capacity fold into one card that counts the others.

#include "models/appointment.h"
#include "platform/timezone/date_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct AppointmentData {
    // The document id; "" for a booking not stored yet.
    QString id;
    // Weekday of `date` minus 1 (Monday 0 .. Sunday 6); 0 without a date.
    int dayIndex = 0;
    QString patientName;
    // The appointment-type word.
    QString type;
    // The reason for the visit; "" when none.
    QString reason;
    // Start as minutes after 08:00 read from `time` (07:30 is -30, 13:15 is 315).
    int startMinutes = 0;
    // The time label: the record's legacy time text, else the start as
    // "09:05 AM".
    QString time;
    // The calendar day: the record's legacy date, else midnight (computer's
    // local time) of the start's wall-clock day.
    std::optional<platform::DateTime> date;
    // Start and end, seen in the appointment's own time zone when it has one
    // the time-zone database knows.
    std::optional<platform::DateTime> start;
    std::optional<platform::DateTime> end;
    std::optional<QString> patientId;
    // The AppointmentStatus name ("scheduled", "noShow", ...).
    QString status = QStringLiteral("scheduled");
    // Below 2: a record imported from the older schema.
    qint64 schemaVersion = 2;

    static AppointmentData fromAppointment(const Appointment& appointment);

    // Whole minutes from start to end when both are set and the end is after
    // the start; otherwise 60.
    [[nodiscard]] int calendarSpanMinutes() const;
    // startMinutes plus the span, at least 30 minutes: every layout decision
    // uses this end, so a card is never shorter than half an hour.
    [[nodiscard]] int endMinutes() const;
    // "9:05 AM": the start's wall clock when set, else the normalised label.
    [[nodiscard]] QString displayTime() const;

    // Whether `date` has the day's year, month and day (fields as they
    // stand); false without a date.
    [[nodiscard]] bool occursOn(const platform::DateTime& day) const;
    // Calendar days from the week start to `date` (negative before it);
    // dayIndex without a date. Counted on the calendar, so a daylight-saving
    // change cannot shift it.
    [[nodiscard]] int dayIndexForWeek(const platform::DateTime& weekStart) const;
    // dayIndexForWeek() lies in 0..6.
    [[nodiscard]] bool isInWeekStarting(const platform::DateTime& weekStart) const;

    // Minutes after 08:00 of a time label: its leading "h:mm" with an optional
    // AM/PM (any letter case; text after it is ignored), a 24-hour hour
    // without a suffix; 0 for a label that does not parse. "12:00 PM" is 240,
    // "12:30 AM" is -450, "18:00" is 600.
    static int startMinutesFromLabel(const QString& label);
    // The wall-clock time of a date-time as a 12-hour label with a two-digit
    // hour: 9:05 -> "09:05 AM", 0:30 -> "12:30 AM", 13:00 -> "01:00 PM".
    static QString timeLabelOf(const platform::DateTime& value);

    friend bool operator==(const AppointmentData&, const AppointmentData&) = default;
};

// The lane placement of one appointment in its overlap cluster of a day column.
struct CalendarPlacement {
    AppointmentData appointment;
    // 0-based lane within the cluster.
    int lane = 0;
    // The number of lanes the cluster is drawn with.
    int laneCount = 1;
    // Every appointment of the cluster, in priority order.
    QList<AppointmentData> cluster;
    // The appointments folded into this card besides its own, in priority
    // order; empty for an ordinary card.
    QList<AppointmentData> hiddenAppointments;

    friend bool operator==(const CalendarPlacement&, const CalendarPlacement&) = default;
};

// The day's entries, sorted by startMinutes, ties by id.
QList<AppointmentData> appointmentsForDay(const QList<AppointmentData>& appointments, const platform::DateTime& day);

// Negative when a comes first: not cancelled before cancelled ("noShow" counts
// as not cancelled), then the earlier start, then the smaller id.
int compareCalendarPriority(const AppointmentData& a, const AppointmentData& b);

// Whether each starts before the other's endMinutes().
bool calendarAppointmentsOverlap(const AppointmentData& a, const AppointmentData& b);

// Runs of overlapping appointments, in start order. An entry starting exactly
// at a cluster's end opens the next cluster.
QList<QList<AppointmentData>> clusterAppointments(const QList<AppointmentData>& appointments);

// One placement per drawn card, cluster after cluster and lane after lane.
// Clusters with more lanes than maxLanes (at least 1) fold the extra lanes
// into the last drawn lane.
QList<CalendarPlacement> layoutDayAppointments(const QList<AppointmentData>& appointments, int maxLanes);

// The clinic's appointments as the calendar holds them: the whole list in the
// stream's order, and the same appointments sorted into weeks so that a week
// is found without walking the list. Made off the user-interface thread and
// shared read-only.
struct CalendarAppointments {
    QList<AppointmentData> all;
    // Dated appointments by the Julian day of the Monday of their date's week,
    // each list in the order of `all`.
    QHash<qint64, QList<AppointmentData>> byWeek;
    // Appointments without a date; they stand in every week at their weekday.
    QList<AppointmentData> undated;
    // The ids of the records without a start instant (older records that
    // only have a date and a time text).
    QSet<QString> withoutStart;

    [[nodiscard]] static CalendarAppointments fromList(QList<AppointmentData> all);
    // The appointments whose dayIndexForWeek(weekStart) lies from 0 to 6 or
    // that have no date, in the order of `all`.
    [[nodiscard]] QList<AppointmentData> week(const platform::DateTime& weekStart) const;
    // The key of byWeek for a calendar day.
    [[nodiscard]] static qint64 weekKey(const QDate& day);
};
