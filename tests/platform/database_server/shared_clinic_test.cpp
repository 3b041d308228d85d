// Two computers of one clinic on one database server: a booking made on one
// reaches the other's open calendar, and two members completing the same
// visit at once give one status change and one completion event.

#include "postgres_test_support.h"

#include "core/errors.h"
#include "core/firebase/firestore_paths.h"
#include "repositories/appointment_repository.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

using namespace pg_test;
using namespace std::chrono_literals;

namespace {

QString completeOutcome(QCoro::Task<void> task)
{
    try {
        olvex_test::await(std::move(task), 60s);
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
    // The later client finds the visit completed, or the event the first wrote.
    return outcome == QLatin1String("ok") ||
           outcome == QLatin1String("state: A completion event already exists for this visit");
}

class SharedClinicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::TimeZoneDatabase::initialize();
        const QString url = freshDatabaseUrl();
        ASSERT_FALSE(url.isEmpty()) << "No test server: run these tests through ctest, which starts one.";
        m_reception = Firestore::connect(url);
        m_doctor = Firestore::connect(url);
        olvex_test::await(m_reception.doc(FirestorePaths::clinic(kClinic))
                              .set({{"timezone", "Asia/Amman"}, {"followUpTimeLocal", "16:00"}}),
                          60s);
        for (const QString& uid : {QStringLiteral("desk"), QStringLiteral("doctor")})
            olvex_test::grantClinicAccess(m_reception, kClinic, uid);
    }

    Appointment visitAt(int hour) const
    {
        const platform::TimeZone amman = platform::TimeZone::named("Asia/Amman");
        Appointment visit;
        visit.patientId = QStringLiteral("p1");
        visit.startAt = DateTime::inZone(amman, 2025, 3, 14, hour);
        visit.endAt = visit.startAt->add(std::chrono::minutes(30));
        visit.timezone = QStringLiteral("Asia/Amman");
        return visit;
    }

    const QString kClinic = QStringLiteral("c1");
    Firestore m_reception;
    Firestore m_doctor;
};

} // namespace

TEST_F(SharedClinicTest, ABookingAtTheDeskReachesTheDoctorsOpenCalendar)
{
    const AppointmentRepository desk(kClinic, QStringLiteral("desk"), m_reception);
    const AppointmentRepository doctor(kClinic, QStringLiteral("doctor"), m_doctor);
    const platform::TimeZone amman = platform::TimeZone::named("Asia/Amman");
    QList<QList<Appointment>> events;
    platform::Subscription week =
        doctor.watchAppointmentsForDateRange(DateTime::inZone(amman, 2025, 3, 10), DateTime::inZone(amman, 2025, 3, 17))
            .listen([&](const QList<Appointment>& list) { events.append(list); });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !events.isEmpty(); }));
    EXPECT_TRUE(events.last().isEmpty());

    const QString id = olvex_test::await(desk.createAppointment(visitAt(9)), 60s);
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !events.last().isEmpty(); }));
    ASSERT_EQ(events.last().size(), 1);
    EXPECT_EQ(events.last().first().id, id);
}

TEST_F(SharedClinicTest, TwoMembersCompletingOneVisitAtOnceWriteOnce)
{
    const AppointmentRepository desk(kClinic, QStringLiteral("desk"), m_reception);
    const AppointmentRepository doctor(kClinic, QStringLiteral("doctor"), m_doctor);
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString id = olvex_test::await(desk.createAppointment(visitAt(8 + round)), 60s);
        // Both transactions are on their way before either is awaited.
        QCoro::Task<void> fromDesk = desk.changeAppointmentStatus(id, AppointmentStatus::completed);
        QCoro::Task<void> fromDoctor = doctor.changeAppointmentStatus(id, AppointmentStatus::completed);
        const QString first = completeOutcome(std::move(fromDesk));
        const QString second = completeOutcome(std::move(fromDoctor));
        EXPECT_TRUE(acceptable(first)) << first.toStdString();
        EXPECT_TRUE(acceptable(second)) << second.toStdString();

        const ValueMap appointment =
            olvex_test::await(m_reception.doc(FirestorePaths::appointments(kClinic) + "/" + id).get(), 60s)
                .dataOrEmpty();
        const ValueMap event =
            olvex_test::await(m_reception.doc(FirestorePaths::appointmentCompletedEvent(kClinic, id)).get(), 60s)
                .dataOrEmpty();
        EXPECT_EQ(appointment.value("status"), Value("completed"));
        ASSERT_FALSE(event.isEmpty());
        // One status change and one event, from the same member and commit.
        EXPECT_EQ(appointment.value("updatedBy"), event.value("createdBy"));
        EXPECT_EQ(appointment.value("updatedAt"), event.value("createdAt"));
    }
    EXPECT_EQ(olvex_test::await(m_doctor.collection(FirestorePaths::automationOutbox(kClinic)).get(), 60s).size(),
              kRounds);
}
