// How long the dashboard takes to compute its figures from one snapshot of a
// large clinic: 50,000 appointments over three years (every status, half of
// them completed, a few thousand patients) and 20,000 feedback items. The
// page computes them afresh on every snapshot of the workspace's appointment
// list and of the feedback stream.
//
//     dashboard_figures_bench [--benchmark_...]

#include "core/utils/clinic_clock.h"
#include "models/appointment.h"
#include "screens/dashboard/dashboard_figures.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int kAppointments = 50'000;
constexpr int kPatients = 4'000;
constexpr int kFeedback = 20'000;

const QString kZone = QStringLiteral("Asia/Amman");

platform::DateTime clinicNow()
{
    return ClinicClock::local(platform::DateTime::utc(2025, 6, 10, 9, 0), kZone);
}

QList<AppointmentData> largeClinic()
{
    static const AppointmentStatus statuses[] = {
        AppointmentStatus::completed, AppointmentStatus::completed,  AppointmentStatus::completed,
        AppointmentStatus::scheduled, AppointmentStatus::confirmed,  AppointmentStatus::cancelled,
        AppointmentStatus::noShow,    AppointmentStatus::inProgress,
    };
    const platform::TimeZone zone = platform::TimeZone::named(kZone);
    const QDate first = clinicNow().date().addDays(-3 * 365);
    QList<AppointmentData> list;
    list.reserve(kAppointments);
    for (int i = 0; i < kAppointments; ++i) {
        // About 45 a day, in the shell's order (by date, then time).
        const QDate date = first.addDays(i / 45);
        const int minutes = 8 * 60 + (i % 45) * 13;
        Appointment a;
        a.id = QStringLiteral("appt%1").arg(i, 6, 10, QLatin1Char('0'));
        a.patientId = QStringLiteral("patient%1").arg((i * 7919) % kPatients);
        a.serviceName = QStringLiteral("Consultation");
        a.startAt = platform::DateTime::inZone(zone, date.year(), date.month(), date.day(), minutes / 60, minutes % 60);
        a.endAt = a.startAt->add(std::chrono::hours(1));
        a.timezone = kZone;
        a.status = statuses[i % 8];
        list.append(AppointmentData::fromAppointment(a));
    }
    return list;
}

QList<Feedback> manyFeedback()
{
    QList<Feedback> list;
    list.reserve(kFeedback);
    for (int i = 0; i < kFeedback; ++i) {
        Feedback f;
        f.id = QStringLiteral("f%1").arg(i);
        f.sentiment = static_cast<FeedbackSentiment>(i % 5);
        list.append(f);
    }
    return list;
}

void appointmentFigures(benchmark::State& state)
{
    const QList<AppointmentData> list = largeClinic();
    const platform::DateTime now = clinicNow();
    for (auto _ : state) {
        dashboard::DashboardFigures figures = dashboard::dashboardFigures(list, now);
        benchmark::DoNotOptimize(figures);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(appointmentFigures)->Unit(benchmark::kMillisecond);

void feedbackFigures(benchmark::State& state)
{
    const QList<Feedback> list = manyFeedback();
    for (auto _ : state) {
        dashboard::FeedbackShare share = dashboard::feedbackShare(list);
        benchmark::DoNotOptimize(share);
    }
}
BENCHMARK(feedbackFigures)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The computer's zone differs from the clinic's, as in the tests.
    setenv("TZ", "America/New_York", 1);
    QCoreApplication app(argc, argv);
    platform::TimeZoneDatabase::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
