// The dashboard's figures as tables: greeting hours, the clinic's day against
// the computer's, what cancelled and missed visits count towards, the week
// across daylight-saving changes, the most visited patients and the feedback
// share.

#include "core/localization/app_localizations.h"
#include "dashboard_test_support.h"
#include "screens/dashboard/dashboard_figures.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <tuple>

using dashboard::dashboardFigures;
using dashboard::DashboardFigures;
using dashboard::FeedbackShare;
using dashboard::VisitTally;
using dashboard_test::appointmentAt;
using dashboard_test::inZone;
using dashboard_test::ScopedComputerZone;
using platform::DateTime;

namespace {

// Reduces appointments to their ids so that order and membership compare as one list.
QStringList ids(const QList<AppointmentData>& list)
{
    QStringList result;
    for (const AppointmentData& data : list)
        result.append(data.id);
    return result;
}

// ---- greeting, zone and names ----------------------------------------------

TEST(DashboardGreeting, FollowsTheClinicHour)
{
    // Both sides of noon and of 17:00: 11:59 is still morning, 12:00 afternoon, 16:59 afternoon,
    // 17:00 evening.
    const std::tuple<int, int, const char*> cases[] = {
        {0, 0, "Good morning"},     {11, 59, "Good morning"}, {12, 0, "Good afternoon"},
        {16, 59, "Good afternoon"}, {17, 0, "Good evening"},  {23, 59, "Good evening"},
    };
    // The computer's own clock stands elsewhere; only the clinic's hour counts.
    const ScopedComputerZone computer("Pacific/Auckland");
    for (const auto& [hour, minute, greeting] : cases) {
        // The instant is built in Amman and then moved to UTC, so only ClinicClock::local leads
        // back to the Amman hour, whatever the computer's zone.
        const DateTime now = inZone("Asia/Amman", 2025, 6, 10, hour, minute).toZone(platform::TimeZone::utc());
        const DateTime clinic = ClinicClock::local(now, QStringLiteral("Asia/Amman"));
        // greetingKey takes only the hour; the minute only labels failures.
        EXPECT_EQ(dashboard::greetingKey(clinic.hour()), QString::fromLatin1(greeting)) << hour << ":" << minute;
    }
}

TEST(DashboardGreeting, ZoneFallsBackToAmman)
{
    Clinic clinic;
    // No clinic, or a clinic with no zone, gives Amman.
    EXPECT_EQ(dashboard::dashboardTimeZone(std::nullopt), "Asia/Amman");
    EXPECT_EQ(dashboard::dashboardTimeZone(clinic), "Asia/Amman");
    clinic.timezone = QStringLiteral("Not/AZone");
    // An unknown zone name also falls back.
    EXPECT_EQ(dashboard::dashboardTimeZone(clinic), "Asia/Amman");
    clinic.timezone = QStringLiteral("  Europe/Berlin ");
    // Spaces around a valid zone are trimmed before it is used.
    EXPECT_EQ(dashboard::dashboardTimeZone(clinic), "Europe/Berlin");
    // An unusable or missing zone keeps the workspace's zone in use, as the
    // calendar and the feedback page do: one today for the whole workspace.
    clinic.timezone = QStringLiteral("Not/AZone");
    // With a workspace zone given, that zone replaces Amman as the fallback, here and in the two
    // cases below.
    EXPECT_EQ(dashboard::dashboardTimeZone(clinic, QStringLiteral("Europe/Berlin")), "Europe/Berlin");
    clinic.timezone.reset();
    EXPECT_EQ(dashboard::dashboardTimeZone(clinic, QStringLiteral("Europe/Berlin")), "Europe/Berlin");
    EXPECT_EQ(dashboard::dashboardTimeZone(std::nullopt, QStringLiteral("Europe/Berlin")), "Europe/Berlin");
}

TEST(DashboardGreeting, ClinicNameByLanguage)
{
    const AppLocalizations en(QStringLiteral("en"));
    const AppLocalizations ar(QStringLiteral("ar"));
    Clinic clinic;
    clinic.name = QStringLiteral("Olive Clinic");
    clinic.nameAr = QStringLiteral("   ");
    // An Arabic name of only spaces counts as none, so Arabic falls back to the plain name.
    EXPECT_EQ(dashboard::greetingClinicName(clinic, ar), "Olive Clinic");
    clinic.nameAr = QStringLiteral("عيادة الزيتون");
    EXPECT_EQ(dashboard::greetingClinicName(clinic, ar), QStringLiteral("عيادة الزيتون"));
    // English uses the plain name even though an Arabic one is set.
    EXPECT_EQ(dashboard::greetingClinicName(clinic, en), "Olive Clinic");
    // No clinic at all gives a generic phrase, translated for Arabic.
    EXPECT_EQ(dashboard::greetingClinicName(std::nullopt, en), "your clinic");
    EXPECT_EQ(dashboard::greetingClinicName(std::nullopt, ar), QStringLiteral("عيادتك"));
}

TEST(DashboardGreeting, TodayCountLine)
{
    const AppLocalizations en(QStringLiteral("en"));
    // Only 1 takes the singular; 0 uses the plural.
    EXPECT_EQ(dashboard::scheduledTodayText(0, en), "0 appointments scheduled for today");
    EXPECT_EQ(dashboard::scheduledTodayText(1, en), "1 appointment scheduled for today");
    EXPECT_EQ(dashboard::scheduledTodayText(2, en), "2 appointments scheduled for today");
}

// ---- counts by status ------------------------------------------------------

TEST(DashboardFigures, WhatEachStatusCountsTowards)
{
    // 10:00 on 12 March in Amman; today's bar is the last of the week's seven.
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10, 0);
    // status, on today, in system, missed, today, this week's bar
    const std::tuple<const char*, bool, int, int, int, int> cases[] = {
        {"scheduled", true, 1, 0, 1, 1}, {"confirmed", true, 1, 0, 1, 1},  {"inProgress", true, 1, 0, 1, 1},
        {"completed", true, 1, 0, 1, 1}, {"noShow", true, 1, 1, 1, 1},     {"cancelled", true, 0, 0, 0, 0},
        {"noShow", false, 1, 1, 0, 0},   {"cancelled", false, 0, 0, 0, 0}, {"scheduled", false, 1, 0, 0, 0},
    };
    // Cancelled counts nowhere; a no-show counts in the system and as missed, and on today also in
    // today's list and bar; the other statuses count in the system, and in the list and bar only
    // on today.
    for (const auto& [status, onToday, inSystem, missed, today, bar] : cases) {
        // Not today: a month back, outside the week.
        const AppointmentData appointment =
            onToday ? appointmentAt("a", "Asia/Amman", 2025, 3, 12, 9, 0, QString::fromLatin1(status))
                    : appointmentAt("a", "Asia/Amman", 2025, 2, 12, 9, 0, QString::fromLatin1(status));
        const DashboardFigures figures = dashboardFigures({appointment}, now);
        SCOPED_TRACE(std::string(status) + (onToday ? " today" : " earlier"));
        EXPECT_EQ(figures.appointmentsInSystem, inSystem);
        EXPECT_EQ(figures.missedAppointments, missed);
        EXPECT_EQ(figures.todaysAppointments.size(), today);
        EXPECT_EQ(figures.weekCounts.last(), bar);
    }
}

TEST(DashboardFigures, TodaySortedByStartAndScheduleShowsSix)
{
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10, 0);
    QList<AppointmentData> list;
    // Seven today, given latest first, plus one tomorrow and one cancelled.
    for (int i = 0; i < 7; ++i)
        list.append(appointmentAt(QStringLiteral("t%1").arg(6 - i), "Asia/Amman", 2025, 3, 12, 15 - i, 0));
    list.append(appointmentAt("tomorrow", "Asia/Amman", 2025, 3, 13, 7, 0));
    // Tomorrow's visit is not today, and the cancelled one is left out although it starts
    // earliest, at 7:00.
    list.append(appointmentAt("off", "Asia/Amman", 2025, 3, 12, 7, 0, QStringLiteral("cancelled")));
    const DashboardFigures figures = dashboardFigures(list, now);
    // All seven of today's visits stay in the figures.
    EXPECT_EQ(ids(figures.todaysAppointments), (QStringList{"t0", "t1", "t2", "t3", "t4", "t5", "t6"}));
    // The schedule keeps only the first six.
    EXPECT_EQ(ids(dashboard::scheduleRows(figures.todaysAppointments)),
              (QStringList{"t0", "t1", "t2", "t3", "t4", "t5"}));
}

TEST(DashboardFigures, EqualStartsKeepTheListOrder)
{
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10, 0);
    const DashboardFigures figures = dashboardFigures({appointmentAt("b", "Asia/Amman", 2025, 3, 12, 9, 0),
                                                       appointmentAt("a", "Asia/Amman", 2025, 3, 12, 9, 0),
                                                       appointmentAt("c", "Asia/Amman", 2025, 3, 12, 8, 0)},
                                                      now);
    // c at 8:00 comes first; b and a share 9:00 and keep their input order, so the sort is stable.
    EXPECT_EQ(ids(figures.todaysAppointments), (QStringList{"c", "b", "a"}));
}

// ---- the clinic's day, not the computer's ----------------------------------

TEST(DashboardFigures, ClinicMidnightWhileTheComputerIsStillOnThePreviousDay)
{
    // 00:20 on 12 March in Amman is still 11 March in New York and Berlin.
    for (const char* computer : {"America/New_York", "Europe/Berlin"}) {
        // Sets the computer's zone for the rest of this pass.
        const ScopedComputerZone zone(computer);
        const DateTime instant = inZone("Asia/Amman", 2025, 3, 12, 0, 20).toUtc();
        // Checks the premise: on this computer the instant's local date is still the 11th, so any
        // use of the computer's day would show.
        ASSERT_EQ(instant.toLocal().day(), 11) << computer;
        const DateTime now = ClinicClock::local(instant, QStringLiteral("Asia/Amman"));
        const QList<AppointmentData> list = {
            appointmentAt("late-yesterday", "Asia/Amman", 2025, 3, 11, 23, 30),
            appointmentAt("early-today", "Asia/Amman", 2025, 3, 12, 0, 15),
            appointmentAt("morning", "Asia/Amman", 2025, 3, 12, 9, 0),
        };
        const DashboardFigures figures = dashboardFigures(list, now);
        // 23:30 on the 11th is yesterday for the clinic; 00:15 and 09:00 on the 12th are today.
        EXPECT_EQ(ids(figures.todaysAppointments), (QStringList{"early-today", "morning"})) << computer;
        // The week is the clinic's today and the six days before it, 6 to 12 March.
        EXPECT_EQ(figures.weekStart, QDate(2025, 3, 6)) << computer;
        // Yesterday's visit lands in bar 5, today's two in bar 6.
        EXPECT_EQ(figures.weekCounts, (QList<int>{0, 0, 0, 0, 0, 1, 2})) << computer;
    }
}

// ---- the week --------------------------------------------------------------

TEST(DashboardWeek, SevenDistinctDatesAcrossDaylightSavingChanges)
{
    // clinic zone, computer zone, the clinic's current day; the week holds a
    // change of the clocks on one side or the other.
    const std::tuple<const char*, const char*, QDate> cases[] = {
        {"Asia/Amman", "Europe/Berlin", QDate(2022, 3, 30)},          // Berlin springs forward 27 March
        {"Asia/Amman", "Europe/Berlin", QDate(2022, 11, 2)},          // Berlin falls back 30 October
        {"Europe/Berlin", "America/New_York", QDate(2025, 3, 12)},    // New York springs forward 9 March
        {"America/New_York", "America/New_York", QDate(2025, 11, 5)}, // falls back 2 November
        {"Asia/Amman", "Asia/Amman", QDate(2022, 2, 28)},             // Amman skips midnight 25 February
        {"Asia/Amman", "Asia/Amman", QDate(2021, 10, 31)},            // Amman repeats an hour 29 October
    };
    for (const auto& [clinicZone, computerZone, today] : cases) {
        const ScopedComputerZone computer(computerZone);
        SCOPED_TRACE(std::string(clinicZone) + " on a computer in " + computerZone);
        // 00:30 on the clinic's day, so today's midnight visit is already past; both of today's
        // visits still count.
        const DateTime now = inZone(clinicZone, today.year(), today.month(), today.day(), 0, 30);
        // One appointment on each of the last nine days, at midnight and at
        // noon of the clinic's clock.
        QList<AppointmentData> list;
        // Nine days back reaches two days before the week starts, so the bars must stop at seven
        // days.
        for (int back = 0; back < 9; ++back) {
            const QDate d = today.addDays(-back);
            list.append(appointmentAt(QStringLiteral("m%1").arg(back), clinicZone, d.year(), d.month(), d.day(), 0, 0));
            list.append(
                appointmentAt(QStringLiteral("n%1").arg(back), clinicZone, d.year(), d.month(), d.day(), 12, 0));
        }
        const DashboardFigures figures = dashboardFigures(list, now);
        const QList<QDate> days = dashboard::weekDays(figures.weekStart);
        ASSERT_EQ(days.size(), 7);
        // The seven dates must be consecutive calendar days ending on today, none repeated or
        // skipped across the clock change.
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(days[j], today.addDays(j - 6));
        // Two visits on each day, with the visits of 7 and 8 days back left out.
        EXPECT_EQ(figures.weekCounts, (QList<int>{2, 2, 2, 2, 2, 2, 2}));
    }
}

TEST(DashboardWeek, CountsByDayOldestFirst)
{
    // 18:00 on 12 March, so the week runs from 6 to 12 March.
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 18, 0);
    const QList<AppointmentData> list = {
        appointmentAt("a", "Asia/Amman", 2025, 3, 6, 9, 0),  appointmentAt("b", "Asia/Amman", 2025, 3, 6, 10, 0),
        appointmentAt("c", "Asia/Amman", 2025, 3, 5, 9, 0), // one day before the week
        appointmentAt("d", "Asia/Amman", 2025, 3, 9, 9, 0),  appointmentAt("e", "Asia/Amman", 2025, 3, 13, 9, 0),
        appointmentAt("f", "Asia/Amman", 2025, 3, 12, 9, 0),
    };
    AppointmentData undated = appointmentAt("g", "Asia/Amman", 2025, 3, 12, 9, 0);
    undated.date.reset();
    const DashboardFigures figures = dashboardFigures(list + QList<AppointmentData>{undated}, now);
    // a and b on the 6th fill bar 0; c on the 5th and e on the 13th fall outside; d on the 9th is
    // bar 3; f today is bar 6; the undated g is in no bar.
    EXPECT_EQ(figures.weekCounts, (QList<int>{2, 0, 0, 1, 0, 0, 1}));
    // All seven still count in the system, the undated one and those outside the week included.
    EXPECT_EQ(figures.appointmentsInSystem, 7);
}

// ---- most visited ----------------------------------------------------------

TEST(DashboardMostVisited, GroupsByIdElseByNameAndKeepsFive)
{
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10, 0);
    // Every visit is on 1 March and counts as completed unless another status is given.
    auto visit = [](const char* id, const std::optional<QString>& patientId, const QString& name,
                    const char* status = "completed") {
        AppointmentData data = appointmentAt(id, "Asia/Amman", 2025, 3, 1, 9, 0, QString::fromLatin1(status));
        data.patientId = patientId;
        data.patientName = name;
        return data;
    };
    const QList<AppointmentData> list = {
        visit("1", QStringLiteral(" p1 "), QStringLiteral(" Lina Haddad")),
        visit("2", QStringLiteral("p1"), QStringLiteral("Lina H.")),
        visit("3", QStringLiteral("p1"), QStringLiteral("Lina"), "scheduled"),
        visit("4", std::nullopt, QStringLiteral("  Omar  ")),
        visit("5", QStringLiteral("   "), QStringLiteral("omar")),
        visit("6", std::nullopt, QStringLiteral("OMAR")),
        visit("7", std::nullopt, QStringLiteral("   ")), // no key: skipped
        visit("8", QStringLiteral("p3"), QStringLiteral("Sara")),
        visit("9", QStringLiteral("p4"), QStringLiteral("Noor")),
        visit("10", QStringLiteral("p5"), QStringLiteral("Rami")),
        visit("11", QStringLiteral("p6"), QStringLiteral("Huda")),
        visit("12", QStringLiteral("p3"), QStringLiteral("Sara"), "noShow"),
        visit("13", std::nullopt, QStringLiteral("Patient")),
        visit("14", std::nullopt, QStringLiteral("Patient")),
    };
    const DashboardFigures figures = dashboardFigures(list, now);
    // Only completed visits count, so 3 and 12 drop out. Ids are trimmed, and a blank id falls
    // back to the name, lower-cased and trimmed: 4, 5 and 6 make omar 3, while 7 has no key at
    // all. Each entry keeps the first name seen, untouched. Ties keep first appearance, so p1
    // precedes patient, and p3 and p4 precede p5 and p6, which fall beyond five.
    const QList<VisitTally> expected = {
        {QStringLiteral("omar"), 3, QStringLiteral("  Omar  ")},
        {QStringLiteral("p1"), 2, QStringLiteral(" Lina Haddad")},
        {QStringLiteral("patient"), 2, QStringLiteral("Patient")},
        {QStringLiteral("p3"), 1, QStringLiteral("Sara")},
        {QStringLiteral("p4"), 1, QStringLiteral("Noor")},
    };
    EXPECT_EQ(figures.mostVisited, expected);
}

TEST(DashboardMostVisited, NoCompletedVisits)
{
    const DateTime now = inZone("Asia/Amman", 2025, 3, 12, 10, 0);
    const DashboardFigures figures =
        dashboardFigures({appointmentAt("a", "Asia/Amman", 2025, 3, 12, 9, 0, QStringLiteral("noShow"))}, now);
    // A no-show is not a visit, so no patient is listed.
    EXPECT_TRUE(figures.mostVisited.isEmpty());
}

// ---- schedule rows ---------------------------------------------------------

TEST(DashboardSchedule, SubtitleAndTime)
{
    const AppLocalizations en(QStringLiteral("en"));
    const AppLocalizations ar(QStringLiteral("ar"));
    AppointmentData data = appointmentAt("a", "Asia/Amman", 2025, 3, 12, 14, 5);
    data.reason = QStringLiteral("Check-up");
    // A reason, when set, is the subtitle.
    EXPECT_EQ(dashboard::scheduleSubtitle(data, en), "Check-up");
    data.reason.clear();
    // The status's label, never its stored name ("noShow").
    EXPECT_EQ(dashboard::scheduleSubtitle(data, en), "Scheduled");
    data.status = QStringLiteral("noShow");
    EXPECT_EQ(dashboard::scheduleSubtitle(data, en), "No-show");
    // In Arabic it is the translation of that label, which differs from the English text.
    EXPECT_EQ(dashboard::scheduleSubtitle(data, ar), ar.text(QStringLiteral("No-show")));
    EXPECT_NE(dashboard::scheduleSubtitle(data, ar), QStringLiteral("No-show"));
    // A 12-hour clock without a leading zero: 14:05 shows as 2:05 PM, with Arabic's own day-period
    // marker in Arabic.
    EXPECT_EQ(dashboard::scheduleTime(data, en), "2:05 PM");
    EXPECT_EQ(dashboard::scheduleTime(data, ar), QStringLiteral("2:05 م"));
    // An older record's own time text.
    AppointmentData legacy;
    legacy.time = QStringLiteral("09:30am");
    // A record with no date still shows a time, read from its own time text: 09:30am gives 9:30
    // AM.
    EXPECT_EQ(dashboard::scheduleTime(legacy, en), "9:30 AM");
    EXPECT_EQ(dashboard::scheduleTime(legacy, ar), QStringLiteral("9:30 ص"));
}

// ---- feedback share --------------------------------------------------------

TEST(DashboardFeedback, ShareAndRounding)
{
    // positive, negative, others (neutral, mixed, uncertain), percent text
    const std::tuple<int, int, int, const char*> cases[] = {
        {0, 0, 0, "—"},    {0, 0, 5, "—"},  {1, 2, 0, "33%"},  {2, 1, 3, "67%"},  {1, 7, 0, "13%"},
        {4, 0, 1, "100%"}, {0, 3, 0, "0%"}, {1, 199, 0, "1%"}, {1, 399, 0, "0%"}, {3, 5, 0, "38%"},
    };
    // The others of each case are added once each as neutral, mixed and uncertain; none of them
    // reach the counts or the total.
    for (const auto& [positive, negative, others, text] : cases) {
        QList<Feedback> list;
        auto add = [&list](FeedbackSentiment sentiment, int n) {
            for (int i = 0; i < n; ++i) {
                Feedback item;
                item.sentiment = sentiment;
                list.append(item);
            }
        };
        add(FeedbackSentiment::positive, positive);
        add(FeedbackSentiment::negative, negative);
        add(FeedbackSentiment::neutral, others);
        add(FeedbackSentiment::mixed, others);
        add(FeedbackSentiment::uncertain, others);
        const FeedbackShare share = dashboard::feedbackShare(list);
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(positive).arg(negative).toStdString());
        EXPECT_EQ(share.positive, positive);
        EXPECT_EQ(share.negative, negative);
        EXPECT_EQ(share.total(), positive + negative);
        // Halves round up and the rest to the nearest: 1 of 8 is 12.5 so 13%, 3 of 8 is 37.5 so
        // 38%, 1 of 200 is 0.5 so 1%, 1 of 400 is 0.25 so 0%, and nothing rated gives a dash.
        EXPECT_EQ(share.percentText(), QString::fromUtf8(text));
        // share() is the plain ratio, and 0 when nothing is rated.
        EXPECT_DOUBLE_EQ(share.share(), positive + negative == 0 ? 0.0 : double(positive) / (positive + negative));
    }
}

// ---- layout ----------------------------------------------------------------

TEST(DashboardLayout, MetricColumnsByWidth)
{
    using dashboard::DashboardLayout;
    // Four columns share three gaps of 14 (42 in all) and two columns one gap of 14; 842 is the
    // narrowest width for four, where each card is (842 - 42) / 4 = 200; from 841 down to 520
    // there are two, and below 520 one card as wide as the space.
    const std::tuple<double, int, double> cases[] = {
        {1240, 4, (1240 - 42) / 4.0},
        {1100, 4, (1100 - 42) / 4.0},
        // The content of the default window (1280 wide, beside the sidebar).
        {984, 4, (984 - 42) / 4.0},
        {842, 4, 200},
        // Never three in a row with the fourth alone under them.
        {841, 2, (841 - 14) / 2.0},
        {760, 2, (760 - 14) / 2.0},
        {759, 2, (759 - 14) / 2.0},
        {520, 2, (520 - 14) / 2.0},
        {519, 1, 519},
        {200, 1, 200},
    };
    for (const auto& [width, columns, cardWidth] : cases) {
        EXPECT_EQ(DashboardLayout::metricColumns(width), columns) << width;
        EXPECT_DOUBLE_EQ(DashboardLayout::metricCardWidth(width), cardWidth) << width;
    }
}

} // namespace
