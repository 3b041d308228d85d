// Times the patient directory the way a receptionist meets it: the page is
// opened over a store of N patients and the first snapshot is painted; then a
// name and a phone number are typed key by key, each keystroke repainting the
// table. Every step goes through the event loop, as on screen.
//
// The patients are stored as the application stores them: their fields, the
// creation and change times and who made them (11 fields). --short-documents
// leaves out the four stamps, as earlier runs of this benchmark did.
//
//   patient_directory_bench [--short-documents] [N ...]      (default: 1000 100000)

#include "core/firebase/firestore_paths.h"
#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "lib/workspace/recording_navigator.h"
#include "platform/auth/auth_client.h"
#include "platform/database/firestore.h"
#include "repositories/patient_repository.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "services/auth_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

const char* const kFirst[] = {"Sara", "Omar", "Lina", "Sami", "Rana", "Yousef", "Nadia", "Karim", "Huda", "Ali"};
const char* const kLast[] = {"Haddad", "Said", "Noor", "Aziz", "Kamal", "Farouk", "Mansour", "Hart", "Khalil", "Saleh"};

// Spins the event loop, blocking for up to 5 ms at a time while no events arrive, until the
// predicate holds; nothing else ends the wait, so a predicate that never becomes true hangs the
// run.
void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Writes patients p000000 to p(count-1) under clinic "c1" in batches of 500. Each batch is
// committed and awaited before the next one is built, so at most one batch is in flight.
void seed(platform::Firestore& store, int count, bool shortDocuments)
{
    const QString collection = FirestorePaths::patients(QStringLiteral("c1"));
    for (int start = 0; start < count; start += 500) {
        platform::WriteBatch batch = store.batch();
        for (int i = start; i < std::min(count, start + 500); ++i) {
            // Worked example for i = 123: the first name is kFirst[3] plus "1", giving "Sami1";
            // the last name is kLast[(12) % 10], giving "Noor"; the phone is "+962791000123"; the
            // document is "p000123". Each run of 100 consecutive indexes covers all 100 first/last
            // pairs.
            const QString first = QString::fromLatin1(kFirst[i % 10]) + QString::number(i / 100);
            const QString last = QString::fromLatin1(kLast[(i / 10) % 10]);
            // 1000000 + i already has seven digits while i is below 9,000,000, so the zero padding
            // never applies in that range and every phone has the same length.
            const QString phone = QStringLiteral("+96279%1").arg(1000000 + i, 7, 10, QLatin1Char('0'));
            // Every seventh patient (i = 0, 7, 14, ...) is stored as inactive.
            platform::ValueMap data{{"firstName", first},
                                    {"lastName", last},
                                    {"searchName", Patient::normalizeSearchName(first, last)},
                                    {"phone", phone},
                                    {"phoneNormalized", phone},
                                    {"email", QStringLiteral("patient%1@example.com").arg(i)},
                                    {"active", i % 7 != 0}};
            if (!shortDocuments) {
                // A few members of staff create and edit the clinic's patients.
                const QString creator = QStringLiteral("staff-uid-%1").arg(i % 5, 24, 10, QLatin1Char('0'));
                const QString editor = QStringLiteral("staff-uid-%1").arg(i % 3, 24, 10, QLatin1Char('0'));
                data.insert(QStringLiteral("createdAt"), platform::Value::serverTimestamp());
                data.insert(QStringLiteral("updatedAt"), platform::Value::serverTimestamp());
                data.insert(QStringLiteral("createdBy"), creator);
                data.insert(QStringLiteral("updatedBy"), editor);
            }
            // The index is zero-padded to six digits, for example p000123; larger indexes simply
            // take more digits.
            batch.set(store.doc(collection + QStringLiteral("/p%1").arg(i, 6, 10, QLatin1Char('0'))), data);
        }
        bool done = false;
        // The batch is moved into the coroutine by value, so it lives in the coroutine frame for
        // as long as the commit runs. The flag refers to the local `done`, which outlives the
        // coroutine because waitFor below does not return until the flag is set.
        auto commit = [](platform::WriteBatch b, bool& flag) -> QCoro::Task<void> {
            auto task = b.commit();
            co_await task;
            flag = true;
        }(std::move(batch), done);
        // The commit can finish only while events are processed, so this loop both waits for it
        // and drives it.
        waitFor([&] { return done; });
    }
}

struct Figures {
    double mean = 0;
    double worst = 0;
};

// Turns the samples into their mean and their maximum, in milliseconds. An empty list gives zeros;
// {2, 4, 9} gives a mean of 5 and a worst of 9.
Figures summary(const QList<double>& samples)
{
    Figures f;
    if (samples.isEmpty())
        return f;
    f.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    f.worst = *std::max_element(samples.begin(), samples.end());
    return f;
}

void run(int count, bool shortDocuments)
{
    // The temporary directory is removed when the run ends, so every N starts from an empty store.
    QTemporaryDir dir;
    platform::Firestore store = platform::Firestore::open(dir.path() + QStringLiteral("/bench.olvexdb"));
    seed(store, count, shortDocuments);
    platform::AuthClient auth(store, {dir.path() + QStringLiteral("/session"), dir.path() + QStringLiteral("/outbox")});

    AppLocaleController controller;
    AppLocaleScope scope(&controller);
    AppTheme::light().applyTo(&scope);
    RecordingNavigator navigator;
    const WorkspaceContext context{QStringLiteral("c1"), QStringLiteral("bench-user"), ClinicRole::staff, store,
                                   FirebaseAuthService(auth)};

    // The stream alone: the store's query and the records, without the page.
    QElapsedTimer streamTimer;
    streamTimer.start();
    // The repository is built after the timer starts, so its construction is counted in the
    // stream-only figure.
    PatientRepository repository(QStringLiteral("c1"), QStringLiteral("bench-user"), store);
    bool streamed = false;
    {
        platform::Subscription subscription =
            repository.watchPatients(false).listen([&](const QList<Patient>&) { streamed = true; });
        waitFor([&] { return streamed; });
    }
    const double streamOnly = double(streamTimer.nsecsElapsed()) / 1e6;

    QElapsedTimer timer;
    timer.start();
    auto* page = new PatientDirectoryPage(context, navigator);
    double received = 0;
    // Keeps the time of the first model reset only: once `received` is non-zero, later resets
    // leave it unchanged.
    QObject::connect(page->model(), &QAbstractItemModel::modelAboutToBeReset, page,
                     [&] { received = received == 0 ? double(timer.nsecsElapsed()) / 1e6 : received; });
    scope.setContent(page);
    scope.resize(1280, 720);
    scope.show();
    // The user-interface thread's longest pause while the list loads: a
    // timer that would fire every millisecond notes the gaps between its ticks.
    double longestPause = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Each tick records the time since the previous tick and then restarts the clock. A 40 ms
        // gap means the thread was busy for about 40 ms without serving the timer.
        longestPause = std::max(longestPause, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    ticker.start();
    waitFor([&] { return page->model()->hasList(); });
    const double arrived = double(timer.nsecsElapsed()) / 1e6;
    ticker.stop();
    // The final gap, from the last tick to the arrival of the list, has no tick to close it, so it
    // is measured here.
    longestPause = std::max(longestPause, double(tick.nsecsElapsed()) / 1e6);
    // A synchronous repaint makes `painted` include the painting itself and not just its
    // scheduling.
    page->table()->viewport()->repaint();
    const double painted = double(timer.nsecsElapsed()) / 1e6;

    auto* field = page->findChild<QLineEdit*>(QStringLiteral("patient-directory-search"));
    // Clears the field and flushes the resulting events so that the first sample starts from an
    // empty search. Each sample then covers setting one more character, a synchronous repaint and
    // the events this triggers.
    auto type = [&](const QString& text) {
        QList<double> samples;
        field->clear();
        QCoreApplication::processEvents();
        for (int i = 1; i <= text.size(); ++i) {
            QElapsedTimer key;
            key.start();
            field->setText(text.left(i));
            page->table()->viewport()->repaint();
            QCoreApplication::processEvents();
            samples << double(key.nsecsElapsed()) / 1e6;
        }
        return summary(samples);
    };
    // When N is above 100, only patient 100 is named "Sara1 Haddad" (i % 10 = 0, i / 100 = 1, (i /
    // 10) % 10 = 0). The twelve characters give twelve samples.
    const Figures name = type(QStringLiteral("sara1 haddad"));
    const Figures digits = type(QStringLiteral("0791000123"));

    std::printf("%7d patients%s | the stream alone %7.1f ms | first snapshot from the store %7.1f ms (reaches the page "
                "at %7.1f ms), painted %7.1f ms | "
                "longest pause while loading %5.1f ms | "
                "name key mean %5.2f ms worst %5.2f ms | digit key mean %5.2f ms worst %5.2f ms\n",
                count, shortDocuments ? " (short documents)" : "", streamOnly, arrived, received, painted, longestPause,
                name.mean, name.worst, digits.mean, digits.worst);
    std::fflush(stdout);
    scope.hide();
}

} // namespace

int main(int argc, char** argv)
{
    // Falls back to the offscreen platform unless the caller chose one, so the benchmark runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppFonts::ensureLoaded();
    QList<int> counts;
    bool shortDocuments = false;
    // Any argument other than --short-documents is read as a patient count; text that is not a
    // number becomes 0.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--short-documents"))
            shortDocuments = true;
        else
            counts << arg.toInt();
    }
    // With no counts given, the defaults are used.
    if (counts.isEmpty())
        counts = {1000, 100000};
    for (int count : counts)
        run(count, shortDocuments);
    return 0;
}
