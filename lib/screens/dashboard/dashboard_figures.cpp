#include "screens/dashboard/dashboard_figures.h"

#include "core/localization/app_localizations.h"
#include "core/utils/clinic_clock.h"
#include "repositories/clinic_settings_repository.h"
#include "widgets/status_badges.h"

#include <QHash>

#include <algorithm>

namespace dashboard {

namespace {

bool isCancelled(const AppointmentData& appointment)
{
    return appointment.status == QLatin1String("cancelled");
}

// Whose visit a completed appointment was: the patient id when there is one,
// else the name, so that visits booked before the patient had a record still
// group by person.
QString visitKey(const AppointmentData& appointment)
{
    if (appointment.patientId) {
        const QString id = appointment.patientId->trimmed();
        if (!id.isEmpty())
            return id;
    }
    return appointment.patientName.trimmed().toLower();
}

} // namespace

QString greetingKey(int hour)
{
    if (hour < 12)
        return QStringLiteral("Good morning");
    if (hour < 17)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString dashboardTimeZone(const std::optional<Clinic>& clinic, const QString& workspaceZone)
{
    return ClinicClock::adoptedZone(clinic ? clinic->timezone : std::nullopt, workspaceZone);
}

QString greetingClinicName(const std::optional<Clinic>& clinic, const AppLocalizations& loc)
{
    if (!clinic)
        return loc.text(QStringLiteral("your clinic"));
    if (loc.isArabic() && clinic->nameAr && !clinic->nameAr->trimmed().isEmpty())
        return *clinic->nameAr;
    return clinic->name;
}

QString scheduledTodayText(int count, const AppLocalizations& loc)
{
    if (count == 1)
        return loc.text(QStringLiteral("1 appointment scheduled for today"));
    return loc.format(QStringLiteral("{count} appointments scheduled for today"), {{QStringLiteral("count"), count}});
}

DashboardFigures dashboardFigures(const QList<AppointmentData>& appointments, const platform::DateTime& clinicNow)
{
    DashboardFigures figures;
    const QDate today = clinicNow.date();
    figures.weekStart = today.addDays(-(weekDayCount - 1));
    figures.weekCounts = QList<int>(weekDayCount, 0);

    // Reading an appointment's calendar fields converts its instant into a
    // zone, which dominates the cost of a large list; only appointments
    // within a few days of the week can lie on one of its days (a zone's
    // offset is never more than a day away from another's), so the others
    // are passed over on their instant alone. The week itself is decided on
    // the calendar fields below.
    const qint64 now = clinicNow.microsecondsSinceEpoch();
    constexpr qint64 dayMicroseconds = 24LL * 60 * 60 * 1000 * 1000;
    const qint64 earliest = now - (weekDayCount + 2) * dayMicroseconds;
    const qint64 latest = now + 2 * dayMicroseconds;

    QHash<QString, qsizetype> tallyIndex;
    QList<VisitTally> tallies;

    for (const AppointmentData& appointment : appointments) {
        if (appointment.status == QLatin1String("completed")) {
            const QString key = visitKey(appointment);
            if (!key.isEmpty()) {
                const auto found = tallyIndex.constFind(key);
                if (found == tallyIndex.constEnd()) {
                    tallyIndex.insert(key, tallies.size());
                    tallies.append({key, 1, appointment.patientName});
                } else {
                    ++tallies[*found].count;
                }
            }
        }
        if (isCancelled(appointment))
            continue;
        ++figures.appointmentsInSystem;
        if (appointment.status == QLatin1String("noShow"))
            ++figures.missedAppointments;
        if (!appointment.date)
            continue;
        const qint64 at = appointment.date->microsecondsSinceEpoch();
        if (at < earliest || at > latest)
            continue;
        // One read of the calendar date serves today and the week.
        const qint64 daysAgo = appointment.date->date().daysTo(today);
        if (daysAgo < 0 || daysAgo >= weekDayCount)
            continue;
        ++figures.weekCounts[weekDayCount - 1 - daysAgo];
        if (daysAgo == 0)
            figures.todaysAppointments.append(appointment);
    }

    std::stable_sort(
        figures.todaysAppointments.begin(), figures.todaysAppointments.end(),
        [](const AppointmentData& a, const AppointmentData& b) { return a.startMinutes < b.startMinutes; });

    std::stable_sort(tallies.begin(), tallies.end(),
                     [](const VisitTally& a, const VisitTally& b) { return a.count > b.count; });
    if (tallies.size() > mostVisitedLimit)
        tallies.resize(mostVisitedLimit);
    figures.mostVisited = std::move(tallies);
    return figures;
}

QList<AppointmentData> scheduleRows(const QList<AppointmentData>& todaysAppointments)
{
    return todaysAppointments.mid(0, scheduleRowLimit);
}

QString scheduleSubtitle(const AppointmentData& appointment, const AppLocalizations& loc)
{
    return appointment.reason.isEmpty() ? loc.text(appointmentStatusLabel(appointment.status)) : appointment.reason;
}

QString scheduleTime(const AppointmentData& appointment, const AppLocalizations& loc)
{
    return loc.timeLabel(appointment.displayTime());
}

QList<QDate> weekDays(const QDate& weekStart)
{
    QList<QDate> days;
    days.reserve(weekDayCount);
    for (int j = 0; j < weekDayCount; ++j)
        days.append(weekStart.addDays(j));
    return days;
}

double FeedbackShare::share() const
{
    return total() == 0 ? 0.0 : static_cast<double>(positive) / total();
}

std::optional<int> FeedbackShare::percent() const
{
    const int all = total();
    if (all <= 0)
        return std::nullopt;
    // round(100 p / t) with halves up, as (200 p + t) / 2t in integers.
    return static_cast<int>((200LL * positive + all) / (2LL * all));
}

QString FeedbackShare::percentText() const
{
    const std::optional<int> value = percent();
    return value ? QString::number(*value) + u'%' : QStringLiteral("—");
}

FeedbackShare feedbackShare(const QList<Feedback>& feedback)
{
    FeedbackShare result;
    for (const Feedback& item : feedback) {
        if (item.sentiment == FeedbackSentiment::positive)
            ++result.positive;
        else if (item.sentiment == FeedbackSentiment::negative)
            ++result.negative;
    }
    return result;
}

int DashboardLayout::metricColumns(double width)
{
    if (width >= 4 * minimumMetricCardWidth + 3 * gap)
        return 4;
    if (width >= 520)
        return 2;
    return 1;
}

double DashboardLayout::metricCardWidth(double width)
{
    const int columns = metricColumns(width);
    return (width - gap * (columns - 1)) / columns;
}

} // namespace dashboard
