// The calendar as a busy clinic uses it, in the whole workspace window at
// 1920 × 1080 over a real store, every frame through the event loop:
//
// - BM_WindowFrame: one repaint of the whole window showing a week of 500
//   visits spread over the working hours (cards drawn and the ones folded
//   behind "+N" are counters), in English and in Arabic;
// - BM_WindowFrameRendered: the same window rendered into an image of pixel
//   ratio 1 and 2 (the ratio of the screen itself comes from --pixel-ratio);
// - BM_LaneLayout: the week's lanes and cards laid out afresh and painted;
// - BM_WriteToRepaint: a write of one visit of the week shown until the
//   window is repainted with it, with 500, 50,000 and 100,000 visits in the
//   store (store_ms is when a plain listener of the whole collection heard of
//   it, week_store_ms when one of the calendar's query of the week did: the
//   rest is the calendar's);
// - BM_WeekSwitch: Next or Previous until the other week is painted.
//
//     calendar_paint_bench [--pixel-ratio=2] [--benchmark_...]
//
// Measure in the release build (cmake --preset release; cmake --build
// --preset release --target calendar_paint_bench).

#include "core/firebase/firestore_paths.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "platform/auth/account_admin.h"
#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "platform/timezone/date_time.h"
#include "screens/appointments_calender/appointments_calender_page.h"
#include "screens/appointments_calender/calendar_section.h"
#include "screens/appointments_calender/widgets/calendar_week_grid.h"
#include "services/auth_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

using platform::DateTime;

namespace {

const QString kClinic = QStringLiteral("c1");
const QString kEmail = QStringLiteral("staff@clinic.test");
constexpr int kWeekVisits = 500;
constexpr QSize kWindow(1920, 1080);

DateTime amman(int y, int mo, int d, int h = 0, int mi = 0)
{
    platform::TimeZoneDatabase::initialize();
    return DateTime::inZone(platform::TimeZone::named(QStringLiteral("Asia/Amman")), y, mo, d, h, mi);
}

template <class T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
void wait(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

// Counts paint events of every widget below a root.
class PaintCounter : public QObject {
public:
    PaintCounter() { clock.start(); }
    int paints = 0;
    qint64 lastPaintNs = 0; // on `clock`
    QElapsedTimer clock;

    // Waits for the first frame painted once `shown` holds: its last paint
    // event is then in frameNs (0 until that frame is over).
    void awaitFrame(std::function<bool()> shown)
    {
        m_shown = std::move(shown);
        m_inFrame = false;
        frameNs = 0;
    }
    qint64 frameNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPaintNs = clock.nsecsElapsed();
            if (m_shown && !m_inFrame && m_shown()) {
                // The widgets of one frame are painted within one event; the
                // frame is over when the loop turns again.
                m_inFrame = true;
                QMetaObject::invokeMethod(
                    this,
                    [this]() {
                        frameNs = m_frameLastNs;
                        m_shown = {};
                    },
                    Qt::QueuedConnection);
            }
            if (m_inFrame && m_shown)
                m_frameLastNs = lastPaintNs;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_shown;
    bool m_inFrame = false;
    qint64 m_frameLastNs = 0;
};

// A deterministic stream of numbers.
struct Lcg {
    quint32 state;
    quint32 next(quint32 bound)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// One week of a busy clinic: 85 visits on each weekday, 50 on Saturday and
// 25 on Sunday (500 in all), from 08:00 to 17:45 in quarter hours, 15 to 90
// minutes long, every status, names of every length.
platform::ValueMap visit(const DateTime& monday, int i, Lcg& random, const QString& patientName = {})
{
    static const char* const statuses[] = {"scheduled", "confirmed", "scheduled", "inProgress",
                                           "completed", "scheduled", "cancelled", "noShow"};
    static const char* const names[] = {"Bella Hart",   "Omar Said",      "Lina Noor",         "Sami Haddad",
                                        "Rana Aziz",    "Yousef Kamal",   "Nadia Farouk",      "Salma Al-Tamimi",
                                        "سلمى التميمي", "عمر عبد الرحمن", "Karim Mansour-Ali", "Dana Levi"};
    static const int perDay[] = {85, 85, 85, 85, 85, 50, 25};
    int day = 0;
    int rest = i % kWeekVisits;
    while (day < 6 && rest >= perDay[day]) {
        rest -= perDay[day];
        ++day;
    }
    const int quarter = static_cast<int>(random.next(40)); // 08:00 .. 17:45
    const DateTime start = monday.add(std::chrono::hours(24 * day + 8)).add(std::chrono::minutes(15 * quarter));
    const int minutes = 15 * (1 + static_cast<int>(random.next(6)));
    platform::ValueMap data{
        {"patientId", QStringLiteral("p%1").arg(random.next(3000))},
        {"patient_name", patientName.isEmpty() ? QString::fromUtf8(names[random.next(12)]) : patientName},
        {"startAt", platform::Timestamp::fromDateTime(start)},
        {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::minutes(minutes)))},
        {"timezone", "Asia/Amman"},
        {"status", QString::fromLatin1(statuses[random.next(8)])},
        {"type", "Consultation"},
        {"schemaVersion", 2}};
    if (random.next(3) != 0)
        data.insert("title", random.next(2) ? QStringLiteral("Vaccination") : QStringLiteral("Dental cleaning"));
    return data;
}

// The workspace over a store of `total` visits: the week of Monday 10 March
// 2025 holds 500, the others are spread over the weeks around it.
class Workspace {
public:
    Workspace(int total, const QString& language)
    {
        AppFonts::ensureLoaded();
        platform::Clock::setFixed(amman(2025, 3, 12, 10, 0));
        m_store = platform::Firestore::open(m_dir.path() + QStringLiteral("/clinic.olvexdb"));
        wait(m_store.doc(FirestorePaths::clinic(kClinic))
                 .set({{"name", "Demo Clinic"}, {"timezone", "Asia/Amman"}, {"active", true}}));
        Lcg random{7};
        const DateTime shown = amman(2025, 3, 10);
        const QString collection = FirestorePaths::appointments(kClinic);
        for (int first = 0; first < total; first += 500) {
            platform::WriteBatch batch = m_store.batch();
            for (int i = first; i < std::min(total, first + 500); ++i) {
                // Week 0 is the one shown; the others alternate before and after.
                const int week = i / kWeekVisits;
                const int offset = week == 0 ? 0 : (week % 2 ? 1 : -1) * ((week + 1) / 2);
                const DateTime monday = shown.add(std::chrono::hours(24 * 7 * offset));
                batch.set(m_store.doc(collection + QStringLiteral("/v%1").arg(i)), visit(monday, i, random));
            }
            wait(batch.commit());
        }
        const platform::AccountInfo account =
            wait(platform::AccountAdmin(m_store).createAccount(kEmail, QStringLiteral("correct horse battery")));
        Q_UNUSED(account);
        m_auth = std::make_unique<platform::AuthClient>(
            m_store, platform::AuthClient::Options{m_dir.path() + QStringLiteral("/session"),
                                                   m_dir.path() + QStringLiteral("/outbox")});
        wait(m_auth->signInWithEmailAndPassword(kEmail, QStringLiteral("correct horse battery")));

        m_controller = std::make_unique<AppLocaleController>();
        if (language != QLatin1String("en"))
            wait(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        m_page = new CalendarPage(kClinic, QStringLiteral("Demo Clinic"), ClinicRole::staff,
                                  FirebaseAuthService(*m_auth), m_store);
        m_scope->setContent(m_page);
        m_scope->resize(kWindow);
        m_scope->show();
        m_scope->findChild<QAbstractButton*>(QStringLiteral("nav-calendar"))->click();
        processUntil([&]() { return m_page->weekGrid() != nullptr && !m_page->weekGrid()->cards().isEmpty(); });
        processFor(300);
        for (QWidget* widget : m_scope->findChildren<QWidget*>())
            widget->installEventFilter(&m_paints);
        m_scope->installEventFilter(&m_paints);
    }

    ~Workspace()
    {
        m_scope.reset();
        platform::Clock::setSource({});
    }

    static void processUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static void processFor(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        deleteLeftOvers();
    }

    // What the application's own loop does when it turns: processEvents()
    // alone never deletes widgets let go with deleteLater(), so without this
    // every card a week switch or a write drops would stay, and each frame
    // would cost more than the one before.
    static void deleteLeftOvers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Runs the event loop until a paint has happened and nothing is pending.
    void untilPainted(int paintsBefore)
    {
        processUntil([&]() { return m_paints.paints > paintsBefore; });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        deleteLeftOvers();
    }

    // Cards drawn and visits folded behind "+N" in the week shown.
    void countCards(benchmark::State& state) const
    {
        int hidden = 0;
        const QList<CalendarAppointmentCard*> cards = m_page->weekGrid()->cards();
        for (const CalendarAppointmentCard* card : cards)
            hidden += card->hiddenCount();
        state.counters["cards"] = static_cast<double>(cards.size());
        state.counters["folded"] = static_cast<double>(hidden);
    }

    QTemporaryDir m_dir;
    platform::Firestore m_store;
    std::unique_ptr<platform::AuthClient> m_auth;
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
    CalendarPage* m_page = nullptr;
    PaintCounter m_paints;
};

// Made once per size and language, destroyed before the application object.
std::map<std::pair<int, QString>, std::unique_ptr<Workspace>> g_workspaces;

Workspace& workspace(int total, const QString& language)
{
    auto& slot = g_workspaces[{total, language}];
    if (!slot) {
        // One workspace at a time: each holds its store open.
        g_workspaces.clear();
        auto& fresh = g_workspaces[{total, language}];
        fresh = std::make_unique<Workspace>(total, language);
        return *fresh;
    }
    return *slot;
}

QString languageOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? QStringLiteral("en") : QStringLiteral("ar");
}

void BM_WindowFrame(benchmark::State& state)
{
    Workspace& w = workspace(kWeekVisits, languageOf(state));
    for (auto _ : state) {
        const int before = w.m_paints.paints;
        QElapsedTimer timer;
        timer.start();
        w.m_scope->update();
        w.untilPainted(before);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    w.countCards(state);
    state.counters["pixel_ratio"] = w.m_scope->devicePixelRatioF();
}
BENCHMARK(BM_WindowFrame)->ArgName("arabic")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowFrameRendered(benchmark::State& state)
{
    Workspace& w = workspace(kWeekVisits, languageOf(state));
    const qreal ratio = static_cast<qreal>(state.range(1));
    QImage frame(kWindow * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        frame.fill(Qt::white);
        w.m_scope->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        QCoreApplication::processEvents();
    }
    w.countCards(state);
}
BENCHMARK(BM_WindowFrameRendered)
    ->ArgNames({"arabic", "ratio"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

// The lanes and cards of the week laid out afresh (a resize of the window
// does it) and painted.
void BM_LaneLayout(benchmark::State& state)
{
    Workspace& w = workspace(kWeekVisits, languageOf(state));
    int i = 0;
    for (auto _ : state) {
        const int before = w.m_paints.paints;
        QElapsedTimer timer;
        timer.start();
        w.m_scope->resize(kWindow.width() - (++i % 2) * 8, kWindow.height());
        w.untilPainted(before);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    w.m_scope->resize(kWindow);
    Workspace::processFor(50);
    w.countCards(state);
}
BENCHMARK(BM_LaneLayout)->ArgName("arabic")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteToRepaint(benchmark::State& state)
{
    const int total = static_cast<int>(state.range(0));
    Workspace& w = workspace(total, QStringLiteral("en"));
    const platform::CollectionReference collection = w.m_store.collection(FirestorePaths::appointments(kClinic));
    // Plain listeners of the whole collection and of the calendar's query of
    // the week: when the store delivered each.
    QElapsedTimer& clock = w.m_paints.clock;
    qint64 heardAt = 0;
    qint64 weekHeardAt = 0;
    const platform::Subscription plain =
        collection.snapshots().listen([&](const platform::QuerySnapshot&) { heardAt = clock.nsecsElapsed(); });
    const DateTime monday = amman(2025, 3, 10);
    const platform::Subscription plainWeek =
        collection
            .whereAtOrAbove(QStringLiteral("startAt"),
                            platform::Timestamp::fromDateTime(monday.subtract(std::chrono::hours(24))))
            .whereStrictlyBelow(QStringLiteral("startAt"),
                                platform::Timestamp::fromDateTime(monday.add(std::chrono::hours(24 * 8))))
            .orderBy(QStringLiteral("startAt"))
            .snapshots()
            .listen([&](const platform::QuerySnapshot&) { weekHeardAt = clock.nsecsElapsed(); });
    // Both have their first result before the first write.
    Workspace::processUntil([&]() { return heardAt != 0 && weekHeardAt != 0; });
    Workspace::processFor(200);
    // Across repetitions too, every write changes the visit it writes.
    static Lcg random{11};
    static int i = 0;
    double storeSeconds = 0;
    double weekStoreSeconds = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Edited %1").arg(++i);
        const int index = static_cast<int>(random.next(kWeekVisits));
        const QString id = QStringLiteral("v%1").arg(index);
        const platform::ValueMap data = visit(monday, index, random, name);
        // The repaint is the first frame painted once the week shows the
        // new name, wherever the loop turns (also inside the write's wait).
        const CalendarSection* section = w.m_page->findChild<CalendarSection*>();
        w.m_paints.awaitFrame([section, id, name]() {
            for (const AppointmentData& a : section->weekAppointments())
                if (a.id == id)
                    return a.patientName == name;
            return false;
        });
        heardAt = 0;
        weekHeardAt = 0;
        const qint64 start = clock.nsecsElapsed();
        wait(collection.doc(id).set(data));
        Workspace::processUntil([&]() { return w.m_paints.frameNs != 0 && heardAt != 0 && weekHeardAt != 0; });
        state.SetIterationTime(static_cast<double>(w.m_paints.frameNs - start) / 1e9);
        storeSeconds += static_cast<double>(heardAt - start) / 1e9;
        weekStoreSeconds += static_cast<double>(weekHeardAt - start) / 1e9;
        Workspace::processFor(5);
    }
    w.m_paints.awaitFrame({});
    state.counters["store_ms"] = benchmark::Counter(storeSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["week_store_ms"] = benchmark::Counter(weekStoreSeconds * 1e3, benchmark::Counter::kAvgIterations);
    w.countCards(state);
}
BENCHMARK(BM_WriteToRepaint)
    ->ArgName("visits")
    ->Arg(500)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

void BM_WeekSwitch(benchmark::State& state)
{
    const int total = static_cast<int>(state.range(0));
    Workspace& w = workspace(total, QStringLiteral("en"));
    auto* next = w.m_scope->findChild<QAbstractButton*>(QStringLiteral("next-week-button"));
    auto* previous = w.m_scope->findChild<QAbstractButton*>(QStringLiteral("previous-week-button"));
    bool forward = true;
    for (auto _ : state) {
        const int before = w.m_paints.paints;
        QElapsedTimer timer;
        timer.start();
        (forward ? next : previous)->click();
        w.untilPainted(before);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        forward = !forward;
    }
    if (!forward)
        previous->click();
    w.countCards(state);
}
BENCHMARK(BM_WeekSwitch)
    ->ArgName("visits")
    ->Arg(500)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pixel-ratio=", 14) == 0)
            qputenv("QT_SCALE_FACTOR", QByteArray(argv[i] + 14));
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_workspaces.clear();
    return 0;
}
