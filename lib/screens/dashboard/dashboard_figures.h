#pragma once

// What the dashboard shows, computed from the workspace's appointment list,
// the clinic document and the clinic's feedback. Pure functions: the page
// takes every figure afresh from the latest values and draws nothing itself
// here.
//
// Days are the clinic's calendar days. `clinicNow` is the current instant seen
// in the clinic's zone; an appointment belongs to a day when its calendar date
// (AppointmentData::date, its year, month and day as they stand) is that day.
// Week days are counted on the calendar (QDate), never as 24-hour steps, so a
// daylight-saving change on either clock cannot merge or skip a day.
//
// Cancelled appointments count nowhere. No-shows count like any other visit
// (in the system, today, the week) and also as missed.

#include "core/utils/clinic_clock.h"
#include "models/clinic.h"
#include "models/feedback.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/models/appointment_data.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;

namespace dashboard {

// Rows of today's schedule and of the most visited patients.
inline constexpr int scheduleRowLimit = 6;
inline constexpr int mostVisitedLimit = 5;
// Days of the weekly chart, the last one today.
inline constexpr int weekDayCount = 7;

// The English greeting for a wall-clock hour of the clinic: 0-11 "Good
// morning", 12-16 "Good afternoon", 17-23 "Good evening".
QString greetingKey(int hour);

// The zone the dashboard reads the clinic's clock in: the clinic's own zone
// when it names one the time-zone database knows, else the workspace's zone
// in use (`workspaceZone`, the last good one; "Asia/Amman" before any), the
// same rule the calendar and the feedback page follow.
QString dashboardTimeZone(const std::optional<Clinic>& clinic,
                          const QString& workspaceZone = ClinicClock::defaultTimeZone());

// The clinic's name as the greeting says it: in Arabic the Arabic name when it
// is not blank, else `name`; "your clinic" (translated) without a clinic.
QString greetingClinicName(const std::optional<Clinic>& clinic, const AppLocalizations& loc);

// "1 appointment scheduled for today" for exactly one, else
// "{count} appointments scheduled for today"; translated.
QString scheduledTodayText(int count, const AppLocalizations& loc);

// One patient of the most visited list.
struct VisitTally {
    // The trimmed patient id, or the trimmed, lower-cased name without one.
    QString key;
    int count = 0;
    // The patient name of the first completed appointment met, untrimmed.
    QString name;

    friend bool operator==(const VisitTally&, const VisitTally&) = default;
};

// Every figure the dashboard takes from the appointment list, in one pass.
struct DashboardFigures {
    // Not cancelled, any date.
    int appointmentsInSystem = 0;
    // "noShow", any date.
    int missedAppointments = 0;
    // On the clinic's current date and not cancelled, earliest start first
    // (equal starts keep the list's order).
    QList<AppointmentData> todaysAppointments;
    // The first of the seven days that end with the clinic's current date.
    QDate weekStart;
    // Appointments (not cancelled) per day of the week, oldest first; always
    // seven entries.
    QList<int> weekCounts;
    // Patients by completed visits, most first, at most five; equal counts
    // keep the order in which the patients were first met.
    QList<VisitTally> mostVisited;
};

DashboardFigures dashboardFigures(const QList<AppointmentData>& appointments, const platform::DateTime& clinicNow);

// The first six of today's appointments: the rows of today's schedule.
QList<AppointmentData> scheduleRows(const QList<AppointmentData>& todaysAppointments);
// The second line of a schedule row: the reason when it is not empty, else
// the status name through the lookup.
QString scheduleSubtitle(const AppointmentData& appointment, const AppLocalizations& loc);
// The row's time: the display time normalised, with "ص" and "م" in Arabic.
QString scheduleTime(const AppointmentData& appointment, const AppLocalizations& loc);

// The seven calendar days of the chart, oldest first.
QList<QDate> weekDays(const QDate& weekStart);

// Positive against negative feedback; neutral, mixed and uncertain items are
// left out.
struct FeedbackShare {
    int positive = 0;
    int negative = 0;

    [[nodiscard]] int total() const { return positive + negative; }
    // positive / total, 0 without rated responses.
    [[nodiscard]] double share() const;
    // The share in whole percent, halves rounded up (12.5 % is 13 %); none
    // without rated responses. Worked in integers, so a half is never lost to
    // floating-point error.
    [[nodiscard]] std::optional<int> percent() const;
    // "33%", or "—" without rated responses.
    [[nodiscard]] QString percentText() const;

    friend bool operator==(const FeedbackShare&, const FeedbackShare&) = default;
};

FeedbackShare feedbackShare(const QList<Feedback>& feedback);

// The page's responsive breakpoints, in logical pixels of the content's width.
struct DashboardLayout {
    // The content is centred and never wider than this.
    static constexpr int maximumWidth = 1240;
    static constexpr int gap = 14;
    // From these widths the header's button stands beside its texts, the two
    // chart cards side by side, and the schedule beside the most visited
    // patients.
    static constexpr int headerRowWidth = 650;
    static constexpr int chartRowWidth = 700;
    static constexpr int bottomRowWidth = 760;

    // The narrowest a metric card may be and still show its label on one line.
    static constexpr int minimumMetricCardWidth = 200;
    // Metric cards per row: all four in a row once each gets
    // minimumMetricCardWidth (842), two by two from 520, else 1. Three in a
    // row would leave the fourth alone on a row of its own.
    static int metricColumns(double width);
    // The width of one metric card: (width - gap × (columns - 1)) / columns.
    static double metricCardWidth(double width);
};

} // namespace dashboard
