// How long the calendar's week grid takes to lay out and to paint a week of
// 500 appointments: the layout (lanes, one card per placement) on every state
// update, and one frame of the visible part of the grid at full HD.
//
//     calendar_paint_bench [--benchmark_...]

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kAppointments = 500;
// The grid of a 1920 × 1080 window: the area beside the sidebar, hours of
// a fifth of the viewport.
constexpr double kAreaWidth = 1660;
constexpr double kHourHeight = 180;
constexpr int kFrameHeight = 900;

platform::DateTime weekStart()
{
    return platform::DateTime::local(2025, 3, 10);
}

// 500 visits over one week, 08:00 to 18:00, every status, overlapping in
// bursts as a busy clinic's week does.
QList<AppointmentData> busyWeek()
{
    static const char* const statuses[] = {"scheduled", "confirmed", "inProgress", "completed", "cancelled", "noShow"};
    static const char* const names[] = {"Bella Hart", "Omar Said",    "Lina Noor",    "Sami Haddad",
                                        "Rana Aziz",  "Yousef Kamal", "Nadia Farouk", "Karim Mansour"};
    QList<AppointmentData> list;
    for (int i = 0; i < kAppointments; ++i) {
        AppointmentData a;
        a.id = QStringLiteral("a%1").arg(i, 4, 10, QLatin1Char('0'));
        const int day = i % 7;
        const QDate date = weekStart().date().addDays(day);
        a.date = platform::DateTime::local(date.year(), date.month(), date.day());
        a.dayIndex = day;
        a.startMinutes = ((i * 37) % 20) * 30; // 08:00 .. 17:30
        const int minutes = 480 + a.startMinutes;
        a.time = QStringLiteral("%1:%2 %3")
                     .arg((minutes / 60) % 12 == 0 ? 12 : (minutes / 60) % 12, 2, 10, QLatin1Char('0'))
                     .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                     .arg(minutes >= 720 ? QStringLiteral("PM") : QStringLiteral("AM"));
        a.start = platform::DateTime::local(date.year(), date.month(), date.day(), minutes / 60, minutes % 60);
        a.end = a.start->add(std::chrono::minutes(30 + (i % 3) * 30));
        a.patientName = QString::fromLatin1(names[i % 8]);
        a.reason = (i % 2) ? QStringLiteral("Check-up") : QString();
        a.type = QStringLiteral("Consultation");
        a.status = QString::fromLatin1(statuses[i % 6]);
        a.patientId = QStringLiteral("p%1").arg(i);
        list.append(a);
    }
    return list;
}

struct Fixture {
    Fixture()
    {
        AppFonts::ensureLoaded();
        AppTheme::light().applyTo(&root);
        grid = new CalendarWeekGrid({}, &root);
        list = busyWeek();
        clinicTime = platform::DateTime::local(2025, 3, 12, 10, 0);
        grid->setWeek(weekStart(), clinicTime, list, std::nullopt, kAreaWidth, kHourHeight);
        root.resize(grid->size());
        root.show();
        QCoreApplication::processEvents();
    }
    QWidget root;
    CalendarWeekGrid* grid = nullptr;
    QList<AppointmentData> list;
    platform::DateTime clinicTime;
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// One frame: the visible 900 rows of the grid around the working day.
void BM_PaintVisibleWeek(benchmark::State& state)
{
    Fixture& f = fixture();
    QImage frame(QSize(static_cast<int>(kAreaWidth), kFrameHeight), QImage::Format_ARGB32_Premultiplied);
    const QRegion region(QRect(0, static_cast<int>(8 * kHourHeight), static_cast<int>(kAreaWidth), kFrameHeight));
    for (auto _ : state) {
        frame.fill(Qt::white);
        f.grid->render(&frame, QPoint(), region);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["cards"] = static_cast<double>(f.grid->cards().size());
}
BENCHMARK(BM_PaintVisibleWeek)->Unit(benchmark::kMillisecond);

// The whole 24-hour grid at once (an upper bound of a frame).
void BM_PaintWholeDay(benchmark::State& state)
{
    Fixture& f = fixture();
    QImage frame(f.grid->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        f.grid->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PaintWholeDay)->Unit(benchmark::kMillisecond);

// A state update: lanes and cards laid out afresh for the week.
void BM_LayOutWeek(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.grid->setWeek(weekStart(), f.clinicTime, f.list, std::nullopt, kAreaWidth, kHourHeight);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_LayOutWeek)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
