// Every repository of a clinic's data refuses a user who may not use that
// clinic, with "permission-denied" and nothing written, over a real store in
// a temporary folder: a member of one clinic reaching for another's records,
// a member whose access was taken away, and a role short of the settings.

#include "auth/session_access.h"
#ifdef OLVEX_ACCESS_ON_SERVER
#include "platform/database_server/postgres_test_support.h"
#else
#include "lib/patients/test_store.h"
#endif
#include "models/feedback.h"
#include "platform/auth/account_admin.h"
#include "repositories/appointment_repository.h"
#include "repositories/clinic_settings_repository.h"
#include "repositories/feedback_repository.h"
#include "repositories/feedback_resolution_repository.h"
#include "repositories/notification_read_repository.h"
#include "repositories/patient_repository.h"
#include "support/await.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using platform::DatabaseException;
using platform::Firestore;
using platform::Timestamp;
using platform::Value;
using platform::ValueMap;

namespace {

#ifdef OLVEX_ACCESS_ON_SERVER
// The same checks over a store on the test server (a database of its own).
class AccessStore {
public:
    // The tests call only firestore, set, read and field on the store, so this class and the
    // TemporaryStore alias below must both offer those members for the same tests to build either
    // way.
    AccessStore() : m_firestore(Firestore::connect(pg_test::freshDatabaseUrl())) { }
    [[nodiscard]] const Firestore& firestore() const { return m_firestore; }
    // set blocks in await until the write completes, so a read or operation on the next line
    // already sees the written document.
    void set(const QString& path, const ValueMap& data) const { olvex_test::await(m_firestore.doc(path).set(data)); }
    [[nodiscard]] std::optional<ValueMap> read(const QString& path) const
    {
        // The result is empty when no document exists at path. clinicContents relies on this to
        // record a missing root as an empty entry.
        return olvex_test::await(m_firestore.doc(path).get()).data();
    }
    [[nodiscard]] Value field(const QString& path, const QString& key) const
    {
        // A missing document and a missing key both give a default Value through the empty map.
        // Tests can then compare a field without first checking that the document exists.
        return read(path).value_or(ValueMap{}).value(key);
    }

private:
    Firestore m_firestore;
};
#else
using AccessStore = olvex_test::TemporaryStore;
#endif

// kVet and kGeneral are clinic ids, and kOwner and kDoctor are uids. SetUp pairs kOwner with kVet
// and kDoctor with kGeneral, and grants both the "owner" role despite the second name.
const QString kVet = QStringLiteral("vet");
const QString kGeneral = QStringLiteral("general");
const QString kOwner = QStringLiteral("vet-owner");
const QString kDoctor = QStringLiteral("general-doctor");

using olvex_test::databaseFailureCode;

// The code of the first error event of a stream; empty when its first event is data.
template <class T>
QString firstStreamFailure(const platform::Stream<T>& stream)
{
    // outcome stays empty until the first event arrives. A first data event sets it to an empty
    // string and a first error sets it to that error's code.
    std::optional<QString> outcome;
    const platform::Subscription subscription = stream.listen(
        [&](const T&) {
            // Only the first event counts. Because both handlers check outcome first, later lists
            // or an error after data leave it unchanged.
            if (!outcome)
                outcome = QString();
        },
        [&](std::exception_ptr error) {
            if (outcome)
                return;
            try {
                // The rethrow exposes the error's type. A DatabaseException gives its code, and
                // anything else gives "other", so an expectation of "permission-denied" fails with
                // a distinct value.
                std::rethrow_exception(error);
            } catch (const DatabaseException& e) {
                outcome = e.code();
            } catch (...) {
                outcome = QStringLiteral("other");
            }
        });
    // If no event arrives before processEventsUntil gives up, this expectation fails and the
    // caller gets "none" rather than an empty string. An empty string would read as success.
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(QStringLiteral("none"));
}

// This builds a scheduled 30-minute visit for patientId. Its start matches a1 as seeded in SetUp,
// so createAppointment is tried with the same times as the stored visit.
Appointment visitOf(const QString& patientId)
{
    Appointment appointment;
    appointment.patientId = patientId;
    appointment.serviceName = QStringLiteral("Check-up");
    appointment.startAt =
        platform::DateTime::fromMicrosecondsSinceEpoch(1'741'770'000'000'000LL, platform::TimeZone::utc());
    // 30 minutes is 1'800'000'000 µs, so endAt is 1'741'770'000'000'000 + 1'800'000'000 =
    // 1'741'771'800'000'000. That is the endAt stored for a1.
    appointment.endAt = appointment.startAt->add(std::chrono::minutes(30));
    appointment.timezone = QStringLiteral("Asia/Amman");
    appointment.status = AppointmentStatus::scheduled;
    return appointment;
}

// Working hours are left out here because saveSettings copies them from the stored clinic.
ClinicSettingsUpdate settingsUpdate()
{
    ClinicSettingsUpdate update;
    update.name = QStringLiteral("Renamed");
    update.nameAr = QStringLiteral("عيادة");
    update.communicationTone = QStringLiteral("warm");
    update.communicationLanguage = QStringLiteral("ar");
    update.timezone = QStringLiteral("Asia/Amman");
    update.followUpTimeLocal = QStringLiteral("16:00");
    return update;
}

// Two clinics, each with an active member, a patient, a visit and feedback.
class ClinicAccessTest : public ::testing::Test {
protected:
    // Both clinics are seeded with the same ids p1, a1 and f1, so a cross-clinic attempt uses
    // exactly the ids that succeed for the clinic's own member. Only the clinic differs.
    void SetUp() override
    {
        platform::TimeZoneDatabase::initialize();
        for (const auto& [clinic, uid] : {std::pair(kVet, kOwner), std::pair(kGeneral, kDoctor)}) {
            store.set(QStringLiteral("clinics/") + clinic,
                      {{"name", clinic}, {"active", true}, {"clinicType", "veterinary"}, {"timezone", "Asia/Amman"}});
            // Each uid is granted the "owner" role only on its own clinic. The let-through and
            // settings tests therefore start from an owner.
            olvex_test::grantClinicAccess(store.firestore(), clinic, uid, QStringLiteral("owner"));
            store.set(QStringLiteral("clinics/%1/patients/p1").arg(clinic),
                      {{"firstName", "Lina"}, {"searchName", "lina"}, {"active", true}});
            store.set(QStringLiteral("clinics/%1/appointments/a1").arg(clinic),
                      {{"patientId", "p1"},
                       {"serviceName", "Check-up"},
                       {"status", "scheduled"},
                       {"timezone", "Asia/Amman"},
                       {"schemaVersion", 2},
                       {"startAt", Timestamp::fromMicrosecondsSinceEpoch(1'741'770'000'000'000LL)},
                       {"endAt", Timestamp::fromMicrosecondsSinceEpoch(1'741'771'800'000'000LL)}});
            // f1 is the document that resolve targets through item.id. The let-through test reads
            // resolvedBy from it afterwards.
            store.set(QStringLiteral("clinics/%1/feedback/f1").arg(clinic),
                      {{"patientId", "p1"}, {"escalationStatus", "open"}});
        }
    }

    // A save of a new name (and the other settings the save asks for) by uid,
    // from the settings as stored.
    QCoro::Task<void> saveSettings(const QString& clinic, const QString& uid) const
    {
        // The baseline is read straight from the store rather than as uid, so only the update
        // itself is subject to the access check. A missing clinic document gives an empty map, and
        // Clinic's defaults fill the baseline.
        const ClinicSettingsUpdate baseline = ClinicSettingsUpdate::fromClinic(
            Clinic::fromFirestore(store.read(QStringLiteral("clinics/") + clinic).value_or(ValueMap{})));
        ClinicSettingsUpdate update = settingsUpdate();
        // The update carries the stored working hours unchanged, so the save differs from the
        // baseline only in the fields set by settingsUpdate.
        update.workingHours = baseline.workingHours;
        // The task is returned without being awaited. Callers pass it to databaseFailureCode or
        // task(), which produce its failure code.
        return ClinicSettingsRepository(clinic, store.firestore()).updateSettings(baseline, update, uid);
    }

    // Every document of a clinic, to show that a refusal wrote nothing.
    std::vector<std::pair<QString, std::optional<ValueMap>>> clinicContents(const QString& clinic) const
    {
        std::vector<std::pair<QString, std::optional<ValueMap>>> contents;
        const QString root = QStringLiteral("clinics/") + clinic;
        // The root document comes first, then every document of each collection under it.
        // Comparing two of these lists shows whether any document was added, changed or removed.
        contents.emplace_back(root, store.read(root));
        for (const QString& path : olvex_test::await(store.firestore().collectionPathsUnder(root))) {
            const platform::QuerySnapshot docs = olvex_test::await(store.firestore().collection(path).get());
            for (const auto& doc : docs.docs())
                contents.emplace_back(doc.path(), doc.data());
        }
        return contents;
    }

    // Every write and read of each repository, made by uid on the clinic:
    // each one's failure code (empty when it succeeded).
    std::vector<std::pair<QString, QString>> everyOperation(const QString& clinic, const QString& uid) const
    {
        // Every repository is built for the same clinic and uid, so each recorded code shows how
        // that one uid was treated by one operation.
        const Firestore db = store.firestore();
        const PatientRepository patients(clinic, uid, db);
        const AppointmentRepository appointments(clinic, uid, db);
        const FeedbackRepository feedback(clinic, uid, db);
        const NotificationReadRepository reads(clinic, uid, db);
        Feedback item;
        item.id = QStringLiteral("f1");
        Patient lina{.id = QStringLiteral("p1"), .firstName = QStringLiteral("Lina")};

        std::vector<std::pair<QString, QString>> codes;
        const auto task = [&](const char* name, QCoro::Task<void> t) {
            codes.emplace_back(QString::fromLatin1(name), databaseFailureCode(std::move(t)));
        };
        // task() takes a Task<void>, so operations that return a value are wrapped in a coroutine
        // lambda that awaits them and drops the result. The repository is a by-value parameter, so
        // the coroutine frame holds its own copy.
        task("createPatient", [](PatientRepository r) -> QCoro::Task<void> {
            QCoro::Task<QString> t = r.createPatient(Patient{.firstName = QStringLiteral("New")});
            co_await std::move(t);
        }(patients));
        Patient renamed = lina;
        renamed.firstName = QStringLiteral("Lena");
        task("updatePatient", [](PatientRepository r, PatientEdit edit) -> QCoro::Task<void> {
            QCoro::Task<Patient> t = r.updatePatient(std::move(edit));
            co_await std::move(t);
        }(patients, PatientEdit{lina, renamed, PatientField::firstName}));
        task("deactivatePatient", patients.deactivatePatient(QStringLiteral("p1")));
        task("addAnimalType", patients.addAnimalType(QStringLiteral("أرنب")));
        task("getPatient", [](PatientRepository r) -> QCoro::Task<void> {
            QCoro::Task<std::optional<Patient>> t = r.getPatient(QStringLiteral("p1"));
            co_await std::move(t);
        }(patients));
        task("createAppointment", [](AppointmentRepository r) -> QCoro::Task<void> {
            QCoro::Task<QString> t = r.createAppointment(visitOf(QStringLiteral("p1")));
            co_await std::move(t);
        }(appointments));
        task("completeAppointment",
             appointments.changeAppointmentStatus(QStringLiteral("a1"), AppointmentStatus::completed));
        // updateSettings is the only operation here that needs the manager level. The other
        // operations need only membership, as TheSettingsAskForAnOwnerOrAdmin checks.
        task("updateSettings", saveSettings(clinic, uid));
        task("resolve", FeedbackResolutionRepository(clinic, uid, db).resolve(item));
        task("markRead", reads.markRead({item}));
        // Streams are recorded in the same form as the tasks: an empty code when the first event
        // is data, otherwise the first error's code.
        codes.emplace_back(QStringLiteral("watchPatients"), firstStreamFailure(patients.watchPatients(false)));
        codes.emplace_back(QStringLiteral("watchAllAppointments"),
                           firstStreamFailure(appointments.watchAllAppointments()));
        codes.emplace_back(QStringLiteral("watchFeedback"), firstStreamFailure(feedback.watchFeedback()));
        codes.emplace_back(QStringLiteral("watchConversations"), firstStreamFailure(feedback.watchConversations()));
        codes.emplace_back(QStringLiteral("watchReads"), firstStreamFailure(reads.watchReads()));
        return codes;
    }

    void expectEveryOperationRefused(const QString& clinic, const QString& uid) const
    {
        // The snapshot is taken before any operation runs. Equality afterwards means that none of
        // the refused writes left a trace, not even a partial one.
        const auto before = clinicContents(clinic);
        for (const auto& [operation, code] : everyOperation(clinic, uid))
            EXPECT_EQ(code, QStringLiteral("permission-denied")) << operation.toStdString();
        EXPECT_EQ(clinicContents(clinic), before);
    }

    // The fixture constructs the store before SetUp runs, so SetUp and every helper work on the
    // same store.
    AccessStore store;
};

} // namespace

TEST_F(ClinicAccessTest, AMemberOfOneClinicCannotReadOrWriteAnothersRecords)
{
    // Both directions are checked: vet's owner on general's records, and general's member on vet's
    // records.
    expectEveryOperationRefused(kGeneral, kOwner);
    expectEveryOperationRefused(kVet, kDoctor);
}

TEST_F(ClinicAccessTest, AnActiveMemberOfTheAssignedClinicIsLetThrough)
{
    // Every operation returns an empty code for vet's own owner. Because resolve succeeded, f1
    // then carries resolvedBy set to that uid.
    for (const auto& [operation, code] : everyOperation(kVet, kOwner))
        EXPECT_EQ(code, QString()) << operation.toStdString();
    EXPECT_EQ(store.field(QStringLiteral("clinics/vet/feedback/f1"), QStringLiteral("resolvedBy")), Value(kOwner));
}

// Each way of taking access away, made after the member was let in, refuses
// every operation of every repository.
TEST_F(ClinicAccessTest, AccessTakenAwayRefusesEveryOperation)
{
    struct Case {
        const char* name;
        std::function<void(const AccessStore&)> change;
    };
    // Each case breaks exactly one condition of access and leaves the others as they were granted.
    const Case cases[] = {
        {"profile-inactive",
         [](const auto& s) {
             s.set(QStringLiteral("users/vet-owner"), {{"defaultClinicId", "vet"}, {"active", false}});
         }},
        {"profile-removed",
         [](const auto& s) { olvex_test::await(s.firestore().doc(QStringLiteral("users/vet-owner")).remove()); }},
        {"membership-inactive",
         [](const auto& s) {
             s.set(QStringLiteral("clinics/vet/members/vet-owner"), {{"role", "owner"}, {"active", false}});
         }},
        {"membership-removed",
         [](const auto& s) {
             olvex_test::await(s.firestore().doc(QStringLiteral("clinics/vet/members/vet-owner")).remove());
         }},
        {"clinic-inactive",
         [](const auto& s) {
             olvex_test::await(s.firestore().doc(QStringLiteral("clinics/vet")).update({{"active", false}}));
         }},
        // Still an active member of the old clinic, but assigned elsewhere.
        {"assigned-elsewhere",
         [](const auto& s) {
             // The vet membership stays active and only defaultClinicId changes. Since
             // assignedClinicId prefers defaultClinicId, the user's clinic becomes general and vet
             // is refused.
             s.set(QStringLiteral("users/vet-owner"), {{"defaultClinicId", "general"}, {"active", true}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Access is granted again and the clinic reactivated before each change. A case therefore
        // does not inherit the previous case's change, such as clinic-inactive or a removed
        // membership.
        olvex_test::grantClinicAccess(store.firestore(), kVet, kOwner, QStringLiteral("owner"));
        olvex_test::await(store.firestore().doc(QStringLiteral("clinics/vet")).update({{"active", true}}));
        c.change(store);
        expectEveryOperationRefused(kVet, kOwner);
    }
}

TEST_F(ClinicAccessTest, ADisabledAccountIsRefused)
{
    // The account is created with uid kOwner, so it stands for the member that SetUp granted on
    // vet.
    const platform::AccountAdmin admin(store.firestore());
    olvex_test::await(admin.createAccount(QStringLiteral("owner@vet.test"), QStringLiteral("long enough 1"), kOwner));
    // While the account is enabled a write succeeds. This shows that the refusals below follow
    // from disabling it, not from the setup.
    EXPECT_EQ(
        databaseFailureCode(PatientRepository(kVet, kOwner, store.firestore()).deactivatePatient(QStringLiteral("p1"))),
        QString());
    olvex_test::await(admin.setDisabled(QStringLiteral("owner@vet.test"), true));
    expectEveryOperationRefused(kVet, kOwner);
}

// The settings ask for an owner or admin; every other operation only for a member.
TEST_F(ClinicAccessTest, TheSettingsAskForAnOwnerOrAdmin)
{
    const Firestore db = store.firestore();
    // Role names are matched case-sensitively, and "Owner" is read as staff as in the ClinicMember
    // tests. So it is refused like doctor and staff.
    for (const char* role : {"doctor", "staff", "Owner"}) {
        SCOPED_TRACE(role);
        olvex_test::grantClinicAccess(db, kVet, kOwner, QString::fromLatin1(role));
        const auto before = store.read(QStringLiteral("clinics/vet"));
        EXPECT_EQ(databaseFailureCode(saveSettings(kVet, kOwner)), QStringLiteral("permission-denied"));
        // The refused save must leave the clinic document exactly as it was read before the
        // attempt.
        EXPECT_EQ(store.read(QStringLiteral("clinics/vet")), before);
        // Member-level operations still pass for each of these roles. From the second pass on, p1
        // is already inactive, and the call still returns an empty code.
        EXPECT_EQ(databaseFailureCode(PatientRepository(kVet, kOwner, db).deactivatePatient(QStringLiteral("p1"))),
                  QString());
    }
    // Admin is one of the two roles with manager rights, so this save goes through and the name
    // becomes "Renamed".
    olvex_test::grantClinicAccess(db, kVet, kOwner, QStringLiteral("admin"));
    EXPECT_EQ(databaseFailureCode(saveSettings(kVet, kOwner)), QString());
    EXPECT_EQ(store.field(QStringLiteral("clinics/vet"), QStringLiteral("name")), Value(QStringLiteral("Renamed")));
}

// A live stream ends with "permission-denied" the moment access is taken
// away, and delivers nothing of the clinic afterwards.
TEST_F(ClinicAccessTest, AStreamEndsWhenAccessIsTakenAway)
{
    const PatientRepository patients(kVet, kOwner, store.firestore());
    int lists = 0;
    std::optional<QString> failure;
    const platform::Subscription subscription =
        patients.watchPatients(false).listen([&](const QList<Patient>&) { ++lists; },
                                             [&](std::exception_ptr error) {
                                                 try {
                                                     std::rethrow_exception(error);
                                                 } catch (const DatabaseException& e) {
                                                     failure = e.code();
                                                 }
                                             });
    // The first list proves that the stream was live and let through before access is taken away.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return lists == 1; }));
    store.set(QStringLiteral("clinics/vet/members/vet-owner"), {{"role", "owner"}, {"active", false}});
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, QStringLiteral("permission-denied"));
    // A patient added after the failure must not reach the ended stream. After waiting, lists must
    // still be 1.
    store.set(QStringLiteral("clinics/vet/patients/p2"), {{"firstName", "Omar"}, {"searchName", "omar"}});
    olvex_test::processEventsFor(100);
    EXPECT_EQ(lists, 1);
}

// permits checks the clinic id against the assigned clinic, checks the level against the member's
// role, and requires an authorized decision. Changing member->role after the decision was computed
// takes effect at once, so the role is read when permits is called.
TEST(SessionAccess, PermitsOnlyTheAssignedClinicAtTheLevelAsked)
{
    SessionAccess access;
    AppUser user;
    user.uid = QStringLiteral("u");
    user.defaultClinicId = QStringLiteral("c1");
    access.user = user;
    ClinicMember member;
    member.role = ClinicRole::doctor;
    member.active = true;
    access.member = member;
    access.clinic = Clinic{};
    access.decision = evaluateSessionAccess(access.user, access.clinic, access.member);
    EXPECT_TRUE(access.permits(QStringLiteral("c1"), ClinicAccessLevel::member));
    EXPECT_FALSE(access.permits(QStringLiteral("c1"), ClinicAccessLevel::manager));
    EXPECT_FALSE(access.permits(QStringLiteral("c2"), ClinicAccessLevel::member));
    access.member->role = ClinicRole::admin;
    EXPECT_TRUE(access.permits(QStringLiteral("c1"), ClinicAccessLevel::manager));
    // The decision is overwritten directly to show that a non-authorized decision refuses even the
    // member level on the assigned clinic.
    access.decision = SessionAccessDecision::clinicInactive;
    EXPECT_FALSE(access.permits(QStringLiteral("c1"), ClinicAccessLevel::member));
}
