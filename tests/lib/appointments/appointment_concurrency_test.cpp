// Two store clients (this process and a helper process on the same file)
// complete the same visit at the same moment.

#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "repositories/appointment_repository.h"

#include <gtest/gtest.h>

#include "support/clinic_access.h"
#include "support/await.h"
#include <QProcess>
#include <QTemporaryDir>

#include <iostream>

using platform::DateTime;
using platform::Firestore;
using platform::Timestamp;
using platform::TimeZone;
using platform::Value;
using platform::ValueMap;

using namespace std::chrono_literals;

namespace {

QString completeOutcome(const AppointmentRepository& repo, const QString& id)
{
    try {
        olvex_test::await(repo.changeAppointmentStatus(id, AppointmentStatus::completed), 60s);
        return QStringLiteral("ok");
    } catch (const InvalidAppointmentTransition& e) {
        return QStringLiteral("transition: ") + e.message();
    } catch (const StateError& e) {
        return QStringLiteral("state: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromStdString(e.what());
    }
}

bool acceptable(const QString& outcome)
{
    // The second client either finds the visit completed (nothing to do) or,
    // had it read before the first commit, the event that commit wrote.
    return outcome == QLatin1String("ok") ||
           outcome == QLatin1String("state: A completion event already exists for this visit");
}

} // namespace

TEST(AppointmentConcurrency, TwoClientsCompletingTheSameVisitWriteOnce)
{
    platform::TimeZoneDatabase::initialize();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/t.olvexdb");
    const Firestore store = Firestore::open(file);
    const QString clinic = QStringLiteral("c1");
    olvex_test::await(
        store.doc(FirestorePaths::clinic(clinic)).set({{"timezone", "Asia/Amman"}, {"followUpTimeLocal", "16:00"}}),
        60s);

    for (const QString& uid : {QStringLiteral("here"), QStringLiteral("there")})
        olvex_test::grantClinicAccess(store, clinic, uid);
    const AppointmentRepository repo(clinic, QStringLiteral("here"), store);
    const TimeZone amman = TimeZone::named("Asia/Amman");

    constexpr int kRounds = 20;
    QMap<QString, int> winners; // which client wrote the completion, for the log
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Appointment visit;
        visit.patientId = QStringLiteral("p1");
        visit.startAt = DateTime::inZone(amman, 2025, 3, 14, 9).add(std::chrono::hours(round));
        visit.endAt = visit.startAt->add(std::chrono::minutes(30));
        visit.timezone = QStringLiteral("Asia/Amman");
        const QString id = olvex_test::await(repo.createAppointment(visit), 60s);

        QProcess helper;
        helper.start(QStringLiteral(COMPLETE_APPOINTMENT_HELPER), {file, clinic, QStringLiteral("there"), id});
        ASSERT_TRUE(helper.waitForStarted(60000));
        ASSERT_TRUE(helper.waitForReadyRead(60000)) << helper.readAllStandardError().toStdString();
        ASSERT_EQ(helper.readLine().trimmed(), QByteArray("ready"));

        helper.write("go\n");
        helper.waitForBytesWritten(1000);
        const QString mine = completeOutcome(repo, id);
        // The helper may already have ended while this client completed (its
        // end is then noticed by the event loop): waitForFinished() answers
        // false for a process that is no longer running.
        ASSERT_TRUE(helper.state() == QProcess::NotRunning || helper.waitForFinished(120000));
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
        const QString theirs = QString::fromUtf8(helper.readAllStandardOutput().trimmed());

        EXPECT_TRUE(acceptable(mine)) << mine.toStdString();
        EXPECT_TRUE(acceptable(theirs)) << theirs.toStdString() << helper.readAllStandardError().toStdString();

        const ValueMap appointment =
            olvex_test::await(store.doc(FirestorePaths::appointments(clinic) + "/" + id).get(), 60s).dataOrEmpty();
        const ValueMap event =
            olvex_test::await(store.doc(FirestorePaths::appointmentCompletedEvent(clinic, id)).get(), 60s)
                .dataOrEmpty();
        EXPECT_EQ(appointment.value("status"), Value("completed"));
        ASSERT_FALSE(event.isEmpty());
        // One status change and one event, from the same client and commit.
        EXPECT_EQ(appointment.value("updatedBy"), event.value("createdBy"));
        EXPECT_EQ(appointment.value("completedAt"), event.value("createdAt"));
        EXPECT_EQ(appointment.value("updatedAt"), event.value("createdAt"));
        EXPECT_EQ(event.value("appointmentId"), Value(id));
        ++winners[event.value("createdBy").toString()];
    }
    std::cout << "completions written by this process: " << winners.value("here")
              << ", by the helper: " << winners.value("there") << std::endl;

    // Exactly one event per visit.
    EXPECT_EQ(olvex_test::await(store.collection(FirestorePaths::automationOutbox(clinic)).get(), 60s).size(), kRounds);
}
