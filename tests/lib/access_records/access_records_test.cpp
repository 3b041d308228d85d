/*
 * Tests how user profiles, clinic memberships and clinics are read from stored maps, with defaults
 * for missing, blank or mistyped fields, and how evaluateSessionAccess picks a decision. Model
 * cases call fromFirestore on in-memory maps directly. Repository cases write documents into an
 * on-disk store in a temporary folder with put, then read them back through UserRepository or
 * ClinicRepository. Failures are expected to arrive when the repository's task is awaited:
 * TypeError for malformed working hours, DatabaseException for an id that names no path, and
 * ArgumentError for an id holding a slash.
 */
#include "auth/session_access.h"
#include "core/errors.h"
#include "models/app_user.h"
#include "models/clinic.h"
#include "models/clinic_communication.h"
#include "models/clinic_member.h"
#include "repositories/clinic_repository.h"
#include "repositories/user_repository.h"

#include <gtest/gtest.h>

#include "support/await.h"
#include <QTemporaryDir>

using platform::DateTime;
using platform::Firestore;
using platform::Timestamp;
using platform::Value;
using platform::ValueMap;

using namespace std::chrono_literals;

namespace {

// Each test gets its own temporary folder and store file, so documents written by one test are
// never seen by another.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An invalid folder stops SetUp here, before a store is opened at a path derived from it.
        ASSERT_TRUE(m_dir.isValid());
        m_store = Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"));
    }
    // put waits up to 60 seconds for the write, so a read that follows sees the document.
    void put(const QString& path, const ValueMap& data) { olvex_test::await(m_store.doc(path).set(data), 60s); }

    // m_dir is declared before m_store and so is destroyed after it. The store is closed before
    // the folder and its file are removed.
    QTemporaryDir m_dir;
    Firestore m_store;
};

} // namespace

TEST(AppUser, ReadsProfilesWithDefaults)
{
    struct Case {
        const char* name;
        ValueMap data;
        QString uid;
        bool active;
    };
    // uid falls back to the document id unless the stored uid is a non-blank string, which is then
    // trimmed. active defaults to true, and the string "true" leaves that default.
    const Case cases[] = {
        {"no uid", {}, "doc-1", true},
        {"blank uid", {{"uid", "  "}}, "doc-1", true},
        {"stored uid trimmed", {{"uid", " u-9 "}}, "u-9", true},
        {"uid of another kind", {{"uid", 5}}, "doc-1", true},
        {"active text", {{"active", "true"}}, "doc-1", true},
        {"inactive", {{"active", false}}, "doc-1", false},
    };
    for (const auto& c : cases) {
        const AppUser user = AppUser::fromFirestore("doc-1", c.data);
        EXPECT_EQ(user.uid, c.uid) << c.name;
        EXPECT_EQ(user.active, c.active) << c.name;
    }
}

TEST(AppUser, ReadsOptionalFieldsAndWritesOnlyWhatIsSet)
{
    // The trimmed email is kept. Empty and blank strings become nullopt, and updatedAt of the
    // wrong kind (a bool) also becomes nullopt.
    const AppUser user = AppUser::fromFirestore("u1", {{"email", " a@b.c "},
                                                       {"displayName", ""},
                                                       {"clinicId", "   "},
                                                       {"defaultClinicId", "c1"},
                                                       {"createdAt", Timestamp{1700000000, 0}},
                                                       {"updatedAt", true}});
    EXPECT_EQ(user.email, QStringLiteral("a@b.c"));
    EXPECT_EQ(user.displayName, std::nullopt);
    EXPECT_EQ(user.clinicId, std::nullopt);
    // clinicId is blank and so nullopt, which leaves defaultClinicId as the assigned clinic.
    EXPECT_EQ(user.assignedClinicId(), QStringLiteral("c1"));
    ASSERT_TRUE(user.createdAt.has_value());
    // The first Timestamp field counts seconds, so 1700000000 s becomes 1700000000 × 1'000'000 µs.
    EXPECT_EQ(user.createdAt->microsecondsSinceEpoch(), 1700000000LL * 1000000);
    EXPECT_EQ(user.updatedAt, std::nullopt);

    const ValueMap written = user.toFirestore();
    // Only fields that hold a value are written: displayName, clinicId and updatedAt are absent
    // because they are nullopt. active is written even at its default.
    EXPECT_EQ(written.keys(), (QStringList{"active", "createdAt", "defaultClinicId", "email", "uid"}));
    EXPECT_EQ(written.value("createdAt"), Value(Timestamp{1700000000, 0}));
    EXPECT_EQ(written.value("active"), Value(true));

    // The clinic a user works in: defaultClinicId first.
    const AppUser both = AppUser::fromFirestore("u", {{"clinicId", "c2"}, {"defaultClinicId", "c3"}});
    EXPECT_EQ(both.assignedClinicId(), QStringLiteral("c3"));
    const AppUser onlyClinic = AppUser::fromFirestore("u", {{"clinicId", "c2"}});
    EXPECT_EQ(onlyClinic.assignedClinicId(), QStringLiteral("c2"));
}

TEST(ClinicMember, ReadsRoleAndActive)
{
    struct Case {
        const char* name;
        ValueMap data;
        ClinicRole role;
        bool active;
    };
    // The role is trimmed but matched case-sensitively, and an unknown or missing role reads as
    // staff. active is true only for a stored bool true. Unlike AppUser, a missing active reads as
    // false.
    const Case cases[] = {
        {"empty", {}, ClinicRole::staff, false},
        {"trimmed role", {{"role", " admin "}, {"active", true}}, ClinicRole::admin, true},
        {"role in capitals", {{"role", "Admin"}}, ClinicRole::staff, false},
        {"owner", {{"role", "owner"}}, ClinicRole::owner, false},
        {"doctor", {{"role", "doctor"}}, ClinicRole::doctor, false},
        {"active text", {{"active", "true"}}, ClinicRole::staff, false},
        {"active number", {{"active", 1}}, ClinicRole::staff, false},
    };
    for (const auto& c : cases) {
        const ClinicMember member = ClinicMember::fromFirestore("u1", c.data);
        EXPECT_EQ(member.role, c.role) << c.name;
        EXPECT_EQ(member.active, c.active) << c.name;
    }
    EXPECT_EQ(clinicRoleName(ClinicRole::admin), QStringLiteral("admin"));
}

TEST(ClinicMember, ManagerRightsNeedAnActiveOwnerOrAdmin)
{
    // Manager rights need both an owner or admin role and an active membership. An inactive admin
    // has none.
    EXPECT_TRUE((ClinicMember{ClinicRole::owner, true}.hasManagerRights()));
    EXPECT_TRUE((ClinicMember{ClinicRole::admin, true}.hasManagerRights()));
    EXPECT_FALSE((ClinicMember{ClinicRole::admin, false}.hasManagerRights()));
    EXPECT_FALSE((ClinicMember{ClinicRole::staff, true}.hasManagerRights()));
    EXPECT_FALSE((ClinicMember{ClinicRole::doctor, true}.hasManagerRights()));
}

TEST(Clinic, ReadsFieldsWithDefaults)
{
    struct Case {
        const char* name;
        ValueMap data;
        std::function<void(const Clinic&)> check;
    };
    // An absent or null clinicType gives "general", but any other unknown value, including
    // capitals or a leading blank, gives "other". A language other than "en" gives "ar", and a
    // non-bool whatsappUsesClinicPhone or non-string phone gives nullopt.
    const Case cases[] = {
        {"blank name", {{"name", "   "}}, [](const Clinic& c) { EXPECT_EQ(c.name, "Clinic"); }},
        {"empty Arabic name", {{"nameAr", ""}}, [](const Clinic& c) { EXPECT_EQ(c.nameAr, std::nullopt); }},
        {"type absent", {}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "general"); }},
        {"type null", {{"clinicType", Value()}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "general"); }},
        {"type capitals", {{"clinicType", "Dental"}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "other"); }},
        {"type empty", {{"clinicType", ""}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "other"); }},
        {"type number", {{"clinicType", 3}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "other"); }},
        {"type known", {{"clinicType", "veterinary"}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "veterinary"); }},
        {"type with blank", {{"clinicType", " dental"}}, [](const Clinic& c) { EXPECT_EQ(c.clinicType, "other"); }},
        {"other language",
         {{"communicationLanguage", "fr"}},
         [](const Clinic& c) { EXPECT_EQ(c.communicationLanguage, "ar"); }},
        {"english",
         {{"communicationLanguage", "en"}},
         [](const Clinic& c) { EXPECT_EQ(c.communicationLanguage, "en"); }},
        {"tone absent", {}, [](const Clinic& c) { EXPECT_EQ(c.communicationTone, "warm"); }},
        {"tone formal",
         {{"communicationTone", "formal"}},
         [](const Clinic& c) { EXPECT_EQ(c.communicationTone, "formal"); }},
        {"sharing yes",
         {{"whatsappUsesClinicPhone", "yes"}},
         [](const Clinic& c) { EXPECT_EQ(c.whatsappUsesClinicPhone, std::nullopt); }},
        {"sharing false",
         {{"whatsappUsesClinicPhone", false}},
         [](const Clinic& c) { EXPECT_EQ(c.whatsappUsesClinicPhone, false); }},
        {"active text", {{"active", "true"}}, [](const Clinic& c) { EXPECT_TRUE(c.active); }},
        {"inactive", {{"active", false}}, [](const Clinic& c) { EXPECT_FALSE(c.active); }},
        {"texts trimmed",
         {{"timezone", " Asia/Amman "}, {"followUpTimeLocal", "16:00"}, {"phone", 12}},
         [](const Clinic& c) {
             EXPECT_EQ(c.timezone, QStringLiteral("Asia/Amman"));
             EXPECT_EQ(c.followUpTimeLocal, QStringLiteral("16:00"));
             EXPECT_EQ(c.phone, std::nullopt);
         }},
        {"no working hours", {}, [](const Clinic& c) { EXPECT_EQ(c.workingHours, ClinicWorkingHours::defaults()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Clinic::fromFirestore(c.data));
    }
}

TEST(Clinic, WorkingHoursOfTheWrongKindFailTheRead)
{
    // A working-hours entry of the wrong kind throws TypeError instead of falling back to a
    // default, unlike the other fields above.
    const ValueMap data{{"workingHours", ValueMap{{"1", ValueMap{{"open", 9}}}}}};
    EXPECT_THROW(Clinic::fromFirestore(data), TypeError);
}

TEST(ClinicCommunication, KeepsItsKeysInOrder)
{
    // Keys are collected in the LabelMap's own iteration order, so these checks pin that order,
    // not just which keys are present.
    const auto keys = [](const ClinicCommunication::LabelMap& map) {
        QStringList out;
        for (const auto& [key, label] : map)
            out.append(key);
        return out;
    };
    EXPECT_EQ(keys(ClinicCommunication::languageLabels()), (QStringList{"ar", "en"}));
    EXPECT_EQ(keys(ClinicCommunication::toneLabels()), (QStringList{"warm", "formal"}));
    EXPECT_EQ(keys(ClinicCommunication::typeLabels()),
              (QStringList{"general", "dental", "veterinary", "laboratory", "radiology", "other"}));
    // The first tone entry is "warm", and its label is compared with the stored text.
    EXPECT_EQ(ClinicCommunication::toneLabels().front().second, QStringLiteral("ودّي ومهني"));
}

TEST(EvaluateSessionAccess, FirstRuleThatHoldsDecides)
{
    const AppUser active = AppUser::fromFirestore("u", {{"defaultClinicId", "c1"}});
    const AppUser onlyClinicId = AppUser::fromFirestore("u", {{"clinicId", "c1"}});
    const AppUser inactive = AppUser::fromFirestore("u", {{"active", false}, {"defaultClinicId", "c1"}});
    const AppUser inactiveNoClinic = AppUser::fromFirestore("u", {{"active", false}});
    const AppUser blankClinic = AppUser::fromFirestore("u", {{"clinicId", "  "}});
    const ClinicMember member{ClinicRole::staff, true};
    const ClinicMember memberWithoutActive = ClinicMember::fromFirestore("u", {{"role", "admin"}});
    const Clinic openClinic = Clinic::fromFirestore({});
    const Clinic closedClinic = Clinic::fromFirestore({{"active", false}});

    using D = SessionAccessDecision;
    struct Case {
        const char* name;
        std::optional<AppUser> user;
        std::optional<Clinic> clinic;
        std::optional<ClinicMember> member;
        D expected;
    };
    // The cases pin the order of the rules: a missing profile, then an inactive user, then an
    // unassigned clinic, then a missing and then an inactive membership, then a missing and then
    // an inactive clinic. "membership before clinic" has no clinic and an inactive membership, and
    // yields membershipInactive. "inactive profile without clinic" yields userInactive before the
    // missing clinic is considered.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, D::profileMissing},
        {"no profile but the rest", std::nullopt, openClinic, member, D::profileMissing},
        {"inactive profile", inactive, openClinic, member, D::userInactive},
        {"inactive profile without clinic", inactiveNoClinic, std::nullopt, std::nullopt, D::userInactive},
        {"blank clinic id", blankClinic, openClinic, member, D::clinicNotAssigned},
        {"no membership", active, openClinic, std::nullopt, D::membershipMissing},
        {"membership without active", active, openClinic, memberWithoutActive, D::membershipInactive},
        {"membership before clinic", active, std::nullopt, memberWithoutActive, D::membershipInactive},
        {"clinic missing", active, std::nullopt, member, D::clinicMissing},
        {"clinic inactive", active, closedClinic, member, D::clinicInactive},
        {"authorized", active, openClinic, member, D::authorized},
        {"authorized through clinicId", onlyClinicId, openClinic, member, D::authorized},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateSessionAccess(c.user, c.clinic, c.member), c.expected) << c.name;
}

using AccessRepositories = StoreTest;

TEST_F(AccessRepositories, UserRepositoryReadsProfilesOrNone)
{
    put("users/u1", {{"email", "a@b.c"}, {"defaultClinicId", "c1"}, {"active", true}});
    // An empty profile document still reads as a profile: its uid comes from the document id and
    // active takes its default of true.
    put("users/u2", {});
    UserRepository users(m_store);

    const std::optional<AppUser> first = olvex_test::await(users.getUser("u1"), 60s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->uid, QStringLiteral("u1"));
    EXPECT_EQ(first->email, QStringLiteral("a@b.c"));
    EXPECT_EQ(first->defaultClinicId, QStringLiteral("c1"));

    const std::optional<AppUser> empty = olvex_test::await(users.getUser("u2"), 60s);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->uid, QStringLiteral("u2"));
    EXPECT_TRUE(empty->active);

    // A missing profile gives nullopt rather than an error.
    EXPECT_EQ(olvex_test::await(users.getUser("nobody"), 60s), std::nullopt);
}

TEST_F(AccessRepositories, ClinicRepositoryReadsClinicsAndMemberships)
{
    // An inactive clinic is still returned by getClinic. Whether it may be used is left to
    // evaluateSessionAccess.
    put("clinics/c1", {{"name", "North"}, {"active", false}});
    put("clinics/c1/members/u1", {{"role", "owner"}, {"active", true}, {"userId", "u1"}});
    ClinicRepository clinics(m_store);

    const std::optional<Clinic> clinic = olvex_test::await(clinics.getClinic("c1"), 60s);
    ASSERT_TRUE(clinic.has_value());
    EXPECT_EQ(clinic->name, QStringLiteral("North"));
    EXPECT_FALSE(clinic->active);
    EXPECT_EQ(olvex_test::await(clinics.getClinic("c2"), 60s), std::nullopt);

    const std::optional<ClinicMember> member = olvex_test::await(clinics.getMembership("c1", "u1"), 60s);
    ASSERT_TRUE(member.has_value());
    // The stored userId field plays no part in this comparison, which sees only the role and
    // active.
    EXPECT_EQ(*member, (ClinicMember{ClinicRole::owner, true}));
    EXPECT_EQ(olvex_test::await(clinics.getMembership("c1", "u2"), 60s), std::nullopt);
}

TEST_F(AccessRepositories, FailuresArriveThroughTheResult)
{
    // A bool where working hours expect something else makes getClinic's read fail. The TypeError
    // surfaces only when the task is awaited.
    put("clinics/bad", {{"workingHours", ValueMap{{"3", ValueMap{{"close", true}}}}}});
    ClinicRepository clinics(m_store);
    auto task = clinics.getClinic("bad");
    EXPECT_THROW(olvex_test::await(std::move(task), 60s), TypeError);

    // An id that names no document path is refused by the store, through the task.
    UserRepository users(m_store);
    auto invalid = users.getUser("");
    EXPECT_THROW(olvex_test::await(std::move(invalid), 60s), platform::DatabaseException);
}

TEST_F(AccessRepositories, IdsHoldingASlashAreRefused)
{
    // Each of these would otherwise read another existing document: a patient
    // read as a clinic, or another clinic's membership.
    put("clinics/c1", {{"name", "North"}});
    // Each document is placed where a slashed id would otherwise lead, so a read that did not
    // refuse the id would find data instead of nothing.
    put("clinics/c1/patients/p1", {{"name", "Rex"}});
    put("clinics/c1/members/u1", {{"role", "owner"}, {"active", true}});
    put("clinics/c1/members/u1/members/u1", {{"role", "owner"}, {"active", true}});
    put("users/u1", {{"defaultClinicId", "c1"}});
    put("users/u1/devices/d1", {{"uid", "u1"}});
    ClinicRepository clinics(m_store);
    UserRepository users(m_store);

    // A read that completes counts as a failure, and an ArgumentError must carry the exact
    // message. Any other exception escapes the lambda and fails the test.
    const auto expectRefused = [](auto task, const QString& message) {
        try {
            olvex_test::await(std::move(task), 60s);
            ADD_FAILURE() << "read: " << message.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), message);
        }
    };
    const QString clinicMessage = QStringLiteral("A valid clinicId is required");
    const QString uidMessage = QStringLiteral("A valid uid is required");
    // Taken as a path, this clinic id would name the patient document clinics/c1/patients/p1.
    expectRefused(clinics.getClinic("c1/patients/p1"), clinicMessage);
    expectRefused(clinics.getMembership("c1/members/u1", "u1"), clinicMessage);
    // The uid, not the clinic id, holds the slash here, so the uid message is expected.
    expectRefused(clinics.getMembership("c1", "u1/members/u1"), uidMessage);
    expectRefused(users.getUser("u1/devices/d1"), uidMessage);
}
