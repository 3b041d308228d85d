/*
 * Tests PatientRepository against a temporary store, with the clinic document and the actor's
 * membership written before each test. A repository is built from a clinic id, an actor uid and
 * the store. Each operation checks those ids and needs the actor's membership to pass the access
 * checks, and it writes stamped, normalized patient documents under the clinic. Updates take a
 * PatientEdit, made of the patient as shown, the edited copy and the fields changed, so only those
 * fields are written and conflicts with other writers are caught. Further tests cover the live
 * patient streams and the clinic's animal types, with their rights, limit and concurrent
 * additions.
 */
#include "core/errors.h"
#include "core/utils/patient_search.h"
#include "lib/patients/test_store.h"
#include "models/veterinary.h"
#include "repositories/patient_repository.h"
#include "support/clinic_access.h"
#include "support/test_app.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

using olvex_test::failureOf;
using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

const QString kClinicId = QStringLiteral("c1");
const QString kActor = QStringLiteral("u1");
// kCat is one of the built-in types, while kRabbit is only known when a clinic stores it.
const QString kCat = QStringLiteral("قطة");
const QString kRabbit = QStringLiteral("أرنب");
// The one message that both create and update raise when the animal fields break any rule.
const QString kAnimalError = QStringLiteral("Choose a valid animal name and clinic animal type");

class PatientRepositoryTest : public ::testing::Test {
protected:
    // Each test starts with a veterinary clinic and kActor as an active owner. Tests rewrite these
    // documents midway to vary the case.
    void SetUp() override
    {
        setClinic(QStringLiteral("veterinary"));
        setMember(kActor, QStringLiteral("owner"), true);
    }

    // Replaces the whole clinic document, so a later call drops animalTypes unless it is passed
    // again. animalTypes is any Value, so malformed lists can be stored on purpose.
    void setClinic(const QString& type, std::optional<Value> animalTypes = std::nullopt) const
    {
        ValueMap clinic{{QStringLiteral("name"), QStringLiteral("Paws")}, {QStringLiteral("clinicType"), type}};
        if (animalTypes)
            clinic.insert(QStringLiteral("animalTypes"), *animalTypes);
        store.set(QStringLiteral("clinics/c1"), clinic);
    }
    // The membership, and a profile assigned to the clinic.
    void setMember(const QString& uid, const Value& role, const Value& active) const
    {
        store.set(QStringLiteral("users/") + uid,
                  {{QStringLiteral("defaultClinicId"), kClinicId}, {QStringLiteral("active"), true}});
        // role and active are Values, so tests can store a non-text role, or an active flag that
        // is missing or text.
        store.set(QStringLiteral("clinics/c1/members/") + uid,
                  {{QStringLiteral("role"), role}, {QStringLiteral("active"), active}});
    }
    // Each call makes a new repository. Repositories share only the store, like separate desks.
    [[nodiscard]] PatientRepository repository(const QString& actor = kActor) const
    {
        return PatientRepository(kClinicId, actor, store.firestore());
    }
    [[nodiscard]] static QString patientPath(const QString& id) { return QStringLiteral("clinics/c1/patients/") + id; }

    olvex_test::TemporaryStore store;
};

// Every patient built here has a valid Jordanian local phone, so a create test fails only for what
// it changes.
Patient person(const QString& first, const QString& last = {})
{
    return Patient{.firstName = first, .lastName = last, .phone = QStringLiteral("0791234567")};
}

// Every field an edit can name. Tests mask out the ones their form leaves alone.
constexpr PatientFields kEveryField = PatientField::firstName | PatientField::lastName | PatientField::nameAr |
                                      PatientField::phone | PatientField::email | PatientField::animalName |
                                      PatientField::animalType;

TEST_F(PatientRepositoryTest, ConstructorRefusesBlankIds)
{
    // Blank or whitespace-only clinic or actor ids are refused while constructing, with one
    // message for either id.
    const std::pair<QString, QString> cases[] = {
        {QString(), kActor}, {QStringLiteral("  "), kActor}, {kClinicId, QString()}, {kClinicId, QStringLiteral("\t")}};
    for (const auto& [clinicId, actor] : cases) {
        EXPECT_EQ(failureOf<ArgumentError>([&] { PatientRepository(clinicId, actor, store.firestore()); }),
                  QStringLiteral("clinicId and actorUid are required"));
    }
}

// Both ids are segments of paths (the clinic's patients, the membership the
// access checks read): a "/" would make them name other documents. The
// repository is made (only blank ids are refused at once), and each of its
// operations refuses them.
TEST_F(PatientRepositoryTest, OperationsRefuseIdsHoldingASlash)
{
    const std::pair<QString, QString> cases[] = {{QStringLiteral("c1/x/y"), kActor},
                                                 {kClinicId, QStringLiteral("u1/x/y")}};
    for (const auto& [clinicId, actor] : cases) {
        // Construction succeeds here. The slash is refused by each operation, and watchPatients
        // refuses it at once, without awaiting.
        const PatientRepository repo(clinicId, actor, store.firestore());
        const QString refused = QStringLiteral("clinicId and actorUid are required");
        EXPECT_EQ(
            failureOf<ArgumentError>([&] { olvex_test::await(repo.createPatient(person(QStringLiteral("Sara")))); }),
            refused);
        EXPECT_EQ(failureOf<ArgumentError>([&] { olvex_test::await(repo.getPatient(QStringLiteral("p1"))); }), refused);
        EXPECT_EQ(failureOf<ArgumentError>([&] { olvex_test::await(repo.veterinarySettings()); }), refused);
        EXPECT_EQ(failureOf<ArgumentError>([&] { (void)repo.watchPatients(true); }), refused);
    }
}

TEST_F(PatientRepositoryTest, CreateStampsAndNormalizes)
{
    const PatientRepository repo = repository();
    // Creation trims the names, builds searchName, normalizes the phone into both phone fields and
    // sets active. It stamps created and updated with the actor and returns the new document id.
    const QString id = olvex_test::await(repo.createPatient(person(QStringLiteral(" Sara "))));
    ASSERT_FALSE(id.isEmpty());

    const ValueMap stored = store.read(patientPath(id)).value();
    EXPECT_EQ(stored.value(QStringLiteral("firstName")), Value(QStringLiteral("Sara")));
    EXPECT_EQ(stored.value(QStringLiteral("lastName")), Value(QString()));
    EXPECT_EQ(stored.value(QStringLiteral("searchName")), Value(QStringLiteral("sara")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(stored.value(QStringLiteral("phoneNormalized")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(stored.value(QStringLiteral("active")), Value(true));
    EXPECT_TRUE(stored.value(QStringLiteral("createdAt")).isTimestamp());
    // Both stamps hold the same value, so they come from the single create write.
    EXPECT_EQ(stored.value(QStringLiteral("createdAt")), stored.value(QStringLiteral("updatedAt")));
    EXPECT_EQ(stored.value(QStringLiteral("createdBy")), Value(kActor));
    EXPECT_EQ(stored.value(QStringLiteral("updatedBy")), Value(kActor));

    const std::optional<Patient> read = olvex_test::await(repo.getPatient(id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, id);
    EXPECT_EQ(read->firstName, QStringLiteral("Sara"));
    // A missing document reads as nullopt, not as an error.
    EXPECT_FALSE(olvex_test::await(repo.getPatient(QStringLiteral("missing"))).has_value());
}

TEST_F(PatientRepositoryTest, CreateRefusesNamelessPatientAndBadPhone)
{
    const PatientRepository repo = repository();
    // An Arabic name alone does not meet the name rule. With both English names blank the patient
    // is refused.
    Patient arabicOnly = person(QStringLiteral("  "), QStringLiteral(" "));
    arabicOnly.nameAr = QStringLiteral("سارة أحمد");
    EXPECT_EQ(failureOf<ArgumentError>([&] { olvex_test::await(repo.createPatient(arabicOnly)); }),
              QStringLiteral("A patient name is required"));

    Patient badPhone = person(QStringLiteral("Sara"));
    badPhone.phone = QStringLiteral("0612345678");
    EXPECT_EQ(failureOf<FormatException>([&] { olvex_test::await(repo.createPatient(badPhone)); }),
              QStringLiteral("Include the country code for non-Jordanian numbers"));

    // Neither refusal left a document behind, because validation runs before anything is written.
    const auto all = olvex_test::await(store.firestore().collection(QStringLiteral("clinics/c1/patients")).get());
    EXPECT_TRUE(all.isEmpty());
}

TEST_F(PatientRepositoryTest, AnimalFieldsNeedAVeterinaryClinicAValidNameAndAKnownType)
{
    struct Case {
        const char* what;
        const char* clinicType;
        std::optional<QString> animalName;
        std::optional<QString> animalType;
        bool accepted;
    };
    // The animal fields pass only in a veterinary clinic, with both a name and a type, a valid
    // Arabic name, and a type among the built-ins or the clinic's stored labels. Every other case
    // gets kAnimalError from both create and update.
    const Case cases[] = {
        {"valid", "veterinary", QStringLiteral("بسبس"), kCat, true},
        {"stored type", "veterinary", QStringLiteral("بسبس"), kRabbit, true},
        {"type without name", "veterinary", std::nullopt, kCat, false},
        {"blank name", "veterinary", QStringLiteral("  "), kCat, false},
        {"latin name", "veterinary", QStringLiteral("Bella"), kCat, false},
        {"name without type", "veterinary", QStringLiteral("بسبس"), std::nullopt, false},
        {"unknown type", "veterinary", QStringLiteral("بسبس"), QStringLiteral("حصان"), false},
        {"dental clinic", "dental", QStringLiteral("بسبس"), kCat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the clinic with kRabbit stored, so the "stored type" case shows that
        // stored labels count.
        setClinic(QString::fromLatin1(c.clinicType), Value(ValueList{kRabbit}));
        const PatientRepository repo = repository();
        Patient animal = person(QStringLiteral("Lina"));
        animal.animalName = c.animalName;
        animal.animalType = c.animalType;

        const auto createFailure = failureOf<ArgumentError>([&] { olvex_test::await(repo.createPatient(animal)); });
        EXPECT_EQ(createFailure, c.accepted ? std::nullopt : std::optional(kAnimalError));

        // Gives the update half a fresh stored document. Its edit names only the two animal
        // fields, so the rules apply even with nothing else changed.
        store.set(patientPath(QStringLiteral("existing")), {{QStringLiteral("firstName"), QStringLiteral("Lina")}});
        animal.id = QStringLiteral("existing");
        const PatientEdit edit{olvex_test::await(repo.getPatient(animal.id)).value(), animal,
                               PatientField::animalName | PatientField::animalType};
        const auto updateFailure = failureOf<ArgumentError>([&] { olvex_test::await(repo.updatePatient(edit)); });
        EXPECT_EQ(updateFailure, c.accepted ? std::nullopt : std::optional(kAnimalError));
    }
}

TEST_F(PatientRepositoryTest, UpdateWritesTheFormFields)
{
    // The repository exists before u2 is a member, so the membership only has to be present when
    // the operation runs.
    const PatientRepository repo = repository(QStringLiteral("u2"));
    setMember(QStringLiteral("u2"), QStringLiteral("staff"), true);
    store.set(patientPath(QStringLiteral("p1")), {{QStringLiteral("firstName"), QStringLiteral("Old")},
                                                  {QStringLiteral("nameAr"), QStringLiteral("قديم")},
                                                  {QStringLiteral("phone"), QStringLiteral("+15551234567")},
                                                  {QStringLiteral("phoneNormalized"), QStringLiteral("+15551234567")},
                                                  {QStringLiteral("email"), QStringLiteral("old@example.com")},
                                                  {QStringLiteral("createdBy"), kActor}});

    Patient edit{.id = QStringLiteral("p1"),
                 .firstName = QStringLiteral(" Sara "),
                 .lastName = QStringLiteral("Al  Amin"),
                 .phone = QStringLiteral("  ")};
    // Rereads the stored patient on each call, so the base of the edit matches the store. nameAr
    // and the animal fields are masked out.
    const auto everyFormField = [&] {
        return PatientEdit{
            olvex_test::await(repo.getPatient(QStringLiteral("p1"))).value(), edit,
            kEveryField & ~PatientFields(PatientField::nameAr | PatientField::animalName | PatientField::animalType)};
    };
    const Patient saved = olvex_test::await(repo.updatePatient(everyFormField()));
    EXPECT_EQ(saved.firstName, QStringLiteral("Sara"));
    // nameAr was not named, so the answer and the store both keep the old value.
    EXPECT_EQ(saved.nameAr, QStringLiteral("قديم"));
    EXPECT_EQ(saved.updatedBy, QStringLiteral("u2"));
    ValueMap stored = store.read(patientPath(QStringLiteral("p1"))).value();
    EXPECT_EQ(stored.value(QStringLiteral("firstName")), Value(QStringLiteral("Sara")));
    EXPECT_EQ(stored.value(QStringLiteral("searchName")), Value(QStringLiteral("sara al amin")));
    EXPECT_EQ(stored.value(QStringLiteral("nameAr")), Value(QStringLiteral("قديم"))); // absent: left as stored
    // A named phone that is blank is written as explicit nulls in both phone fields, and the keys
    // stay. A named email that is absent is likewise written as null.
    EXPECT_TRUE(stored.contains(QStringLiteral("phone")));
    EXPECT_TRUE(stored.value(QStringLiteral("phone")).isNull());
    EXPECT_TRUE(stored.value(QStringLiteral("phoneNormalized")).isNull());
    EXPECT_TRUE(stored.value(QStringLiteral("email")).isNull());
    // createdBy is untouched, while updatedBy becomes the editing actor.
    EXPECT_EQ(stored.value(QStringLiteral("createdBy")), Value(kActor));
    EXPECT_EQ(stored.value(QStringLiteral("updatedBy")), Value(QStringLiteral("u2")));
    EXPECT_TRUE(stored.value(QStringLiteral("updatedAt")).isTimestamp());

    edit.phone = QStringLiteral("0791234567");
    edit.email = QStringLiteral("sara@example.com");
    olvex_test::await(repo.updatePatient(everyFormField()));
    stored = store.read(patientPath(QStringLiteral("p1"))).value();
    // An update normalizes the phone the same way creation does.
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(stored.value(QStringLiteral("phoneNormalized")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(stored.value(QStringLiteral("email")), Value(QStringLiteral("sara@example.com")));
}

TEST_F(PatientRepositoryTest, UpdateRefusesMissingIdsAndDocuments)
{
    const PatientRepository repo = repository();
    const Patient noId = person(QStringLiteral("Sara"));
    // A patient with no id is refused before anything is read.
    EXPECT_EQ(failureOf<ArgumentError>([&] {
                  olvex_test::await(repo.updatePatient({noId, noId, PatientField::firstName}));
              }),
              QStringLiteral("patient.id is required"));

    Patient missing = person(QStringLiteral("Sara"));
    missing.id = QStringLiteral("nope");
    try {
        // A missing document fails with the database code not-found, and the update does not
        // create it.
        olvex_test::await(repo.updatePatient({missing, missing, PatientField::firstName}));
        ADD_FAILURE() << "update of a missing patient succeeded";
    } catch (const platform::DatabaseException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("not-found"));
    }
    EXPECT_FALSE(store.read(patientPath(QStringLiteral("nope"))));
}

TEST_F(PatientRepositoryTest, UpdateRefusesAnIdHoldingASlash)
{
    const PatientRepository repo = repository();
    Patient nested = person(QStringLiteral("Sara"));
    nested.id = QStringLiteral("p1/visits/v1");
    // An id holding a slash gets the same message as a missing id, since it would address a nested
    // document.
    EXPECT_EQ(failureOf<ArgumentError>([&] {
                  olvex_test::await(repo.updatePatient({nested, nested, PatientField::firstName}));
              }),
              QStringLiteral("patient.id is required"));
}

TEST_F(PatientRepositoryTest, UpdateFromAStaleCopyKeepsAnotherMembersDeactivation)
{
    const PatientRepository mine = repository();
    setMember(QStringLiteral("u2"), QStringLiteral("staff"), true);
    const PatientRepository theirs = repository(QStringLiteral("u2"));

    const QString id = olvex_test::await(mine.createPatient(person(QStringLiteral("Sara"))));
    Patient shown = olvex_test::await(mine.getPatient(id)).value();
    ASSERT_TRUE(shown.active);

    olvex_test::await(theirs.deactivatePatient(id));
    Patient edited = shown;
    edited.lastName = QStringLiteral("Ahmad");
    // active is not part of the named fields, so an update based on a copy with the old flag
    // leaves the flag the other desk stored.
    olvex_test::await(mine.updatePatient({shown, edited, PatientField::lastName}));

    Patient stored = olvex_test::await(mine.getPatient(id)).value();
    EXPECT_FALSE(stored.active);
    EXPECT_EQ(stored.lastName, QStringLiteral("Ahmad"));

    // And the other way round: a reactivation survives an edit made from the
    // deactivated copy.
    olvex_test::await(theirs.reactivatePatient(id));
    edited = stored;
    edited.firstName = QStringLiteral("Sarah");
    olvex_test::await(mine.updatePatient({stored, edited, PatientField::firstName}));
    stored = olvex_test::await(mine.getPatient(id)).value();
    EXPECT_TRUE(stored.active);
    EXPECT_EQ(stored.firstName, QStringLiteral("Sarah"));
    // updatedBy belongs to whoever made the last write, here the editing desk, not the one that
    // reactivated.
    EXPECT_EQ(stored.updatedBy, kActor);
}

// Another desk's edit lands between the read and the save: through the other
// desk's repository on the same store, as a second computer writes it.
TEST_F(PatientRepositoryTest, AnEditWritesOnlyItsFieldsAndKeepsWhatAnotherDeskChanged)
{
    const PatientRepository mine = repository();
    setMember(QStringLiteral("u2"), QStringLiteral("staff"), true);
    const PatientRepository theirs = repository(QStringLiteral("u2"));
    Patient created = person(QStringLiteral("Sara"), QStringLiteral("Ali"));
    created.email = QStringLiteral("sara@example.com");
    const QString id = olvex_test::await(mine.createPatient(created));
    const Patient shown = olvex_test::await(mine.getPatient(id)).value();

    Patient theirEdit = shown;
    theirEdit.phone = QStringLiteral("+962790000099");
    theirEdit.lastName = QStringLiteral("Hasan");
    olvex_test::await(theirs.updatePatient({shown, theirEdit, PatientField::phone | PatientField::lastName}));
    // Keeps the other desk's stamp, to prove that mine ends up later.
    const Value theirStamp = store.field(patientPath(id), QStringLiteral("updatedAt"));
    const Patient beforeMine = olvex_test::await(mine.getPatient(id)).value();

    Patient myEdit = shown;
    myEdit.firstName = QStringLiteral("Sarah");
    myEdit.email = std::nullopt;
    // Mine names firstName and email only, so the other desk's phone and lastName, which mine did
    // not name, survive.
    const Patient saved =
        olvex_test::await(mine.updatePatient({shown, myEdit, PatientField::firstName | PatientField::email}));

    const ValueMap stored = store.read(patientPath(id)).value();
    EXPECT_EQ(stored.value(QStringLiteral("firstName")), Value(QStringLiteral("Sarah")));
    EXPECT_TRUE(stored.value(QStringLiteral("email")).isNull());
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("+962790000099"))) << "kept";
    EXPECT_EQ(stored.value(QStringLiteral("phoneNormalized")), Value(QStringLiteral("+962790000099")));
    EXPECT_EQ(stored.value(QStringLiteral("lastName")), Value(QStringLiteral("Hasan"))) << "kept";
    // The search name is made of the names as stored now.
    EXPECT_EQ(stored.value(QStringLiteral("searchName")), Value(QStringLiteral("sarah hasan")));
    EXPECT_EQ(stored.value(QStringLiteral("updatedBy")), Value(kActor));
    // The saved stamp is strictly later than the other desk's.
    EXPECT_GT(stored.value(QStringLiteral("updatedAt")).toTimestamp(), theirStamp.toTimestamp());
    // The answer is the patient as stored, with the stamp read before the save.
    Patient expected = Patient::fromFirestore(id, stored);
    // Built from the stored map, with only updatedAt replaced by the value read before mine.
    expected.updatedAt = beforeMine.updatedAt;
    EXPECT_EQ(saved, expected);
}

TEST_F(PatientRepositoryTest, AFieldChangedHereAndElsewhereIsRefusedAndNothingIsWritten)
{
    const PatientRepository mine = repository();
    const QString id = olvex_test::await(mine.createPatient(person(QStringLiteral("Sara"), QStringLiteral("Ali"))));
    const Patient shown = olvex_test::await(mine.getPatient(id)).value();
    Patient theirEdit = shown;
    theirEdit.phone = QStringLiteral("+962790000099");
    // A second repository for the same actor plays the other desk, since the conflict depends on
    // the stored value and not on who wrote it.
    olvex_test::await(repository().updatePatient({shown, theirEdit, PatientField::phone}));
    const ValueMap before = store.read(patientPath(id)).value();

    Patient myEdit = shown;
    myEdit.phone = QStringLiteral("0781111111");
    myEdit.firstName = QStringLiteral("Sarah");
    try {
        // Phone was named, its stored value differs from the shown copy, and the edit differs from
        // the stored value, so it conflicts. firstName has no conflict, yet the whole update is
        // refused.
        olvex_test::await(mine.updatePatient({shown, myEdit, PatientField::phone | PatientField::firstName}));
        ADD_FAILURE() << "the edit overwrote another desk's phone";
    } catch (const PatientChangedElsewhere& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("This patient was changed on another computer. Review the changes and save again."));
        // The exception carries only the conflicting fields and the patient as stored.
        EXPECT_EQ(e.fields(), PatientFields(PatientField::phone));
        EXPECT_EQ(e.stored().phone, QStringLiteral("+962790000099"));
    }
    EXPECT_EQ(store.read(patientPath(id)).value(), before) << "nothing written, not even the first name";

    // The same change made at both desks is no conflict.
    myEdit.phone = QStringLiteral("0790000099");
    // 0790000099 normalizes to the stored +962790000099, so values are compared after normalizing.
    EXPECT_NO_THROW(olvex_test::await(mine.updatePatient({shown, myEdit, PatientField::phone})));
    // An edit of no field writes nothing and answers the stored patient.
    const ValueMap now = store.read(patientPath(id)).value();
    // An empty mask writes nothing and answers the stored patient, not the shown one.
    const Patient same = olvex_test::await(mine.updatePatient({shown, shown, {}}));
    EXPECT_EQ(same.phone, QStringLiteral("+962790000099"));
    EXPECT_EQ(store.read(patientPath(id)).value(), now);
}

TEST_F(PatientRepositoryTest, AnEditOfTheOwnersPhoneDoesNotDependOnTheStoredAnimal)
{
    // An animal stored before the rules of the form (a Latin name): changing
    // its owner's phone is not refused for the name it was not asked about.
    store.set(patientPath(QStringLiteral("a1")), {{QStringLiteral("firstName"), QStringLiteral("Lina")},
                                                  {QStringLiteral("animalName"), QStringLiteral("Bella")},
                                                  {QStringLiteral("animalType"), kCat},
                                                  {QStringLiteral("phone"), QStringLiteral("+962791234567")}});
    const PatientRepository repo = repository();
    const Patient shown = olvex_test::await(repo.getPatient(QStringLiteral("a1"))).value();
    Patient edited = shown;
    edited.phone = QStringLiteral("0781111111");
    // Only the named fields are validated. The stored Latin animal name goes unchecked when only
    // the phone is edited.
    olvex_test::await(repo.updatePatient({shown, edited, PatientField::phone}));
    EXPECT_EQ(store.field(patientPath(QStringLiteral("a1")), QStringLiteral("phone")),
              Value(QStringLiteral("+962781111111")));
    EXPECT_EQ(store.field(patientPath(QStringLiteral("a1")), QStringLiteral("animalName")),
              Value(QStringLiteral("Bella")));

    // Naming animalName brings the animal rules back, so a Latin name fails.
    edited.animalName = QStringLiteral("Bella2");
    EXPECT_EQ(failureOf<ArgumentError>([&] {
                  olvex_test::await(repo.updatePatient({shown, edited, PatientField::animalName}));
              }),
              kAnimalError);
}

TEST_F(PatientRepositoryTest, WatchPatientFollowsTheDocument)
{
    const PatientRepository repo = repository();
    QList<std::optional<Patient>> seen;
    const platform::Subscription subscription =
        repo.watchPatient(QStringLiteral("p9")).listen([&](const std::optional<Patient>& p) { seen.append(p); });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen.first());
    store.set(patientPath(QStringLiteral("p9")), {{QStringLiteral("firstName"), QStringLiteral("Lina")}});
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return seen.size() == 2; }));
    ASSERT_TRUE(seen.last());
    EXPECT_EQ(seen.last()->id, QStringLiteral("p9"));
    EXPECT_EQ(seen.last()->firstName, QStringLiteral("Lina"));
}

TEST_F(PatientRepositoryTest, DeactivationStampsAndFailsForMissingPatients)
{
    const PatientRepository repo = repository();
    store.set(patientPath(QStringLiteral("p1")), {{QStringLiteral("firstName"), QStringLiteral("Sara")}});
    olvex_test::await(repo.deactivatePatient(QStringLiteral("p1")));
    EXPECT_EQ(store.field(patientPath(QStringLiteral("p1")), QStringLiteral("active")), Value(false));
    EXPECT_EQ(store.field(patientPath(QStringLiteral("p1")), QStringLiteral("updatedBy")), Value(kActor));
    EXPECT_TRUE(store.field(patientPath(QStringLiteral("p1")), QStringLiteral("updatedAt")).isTimestamp());
    olvex_test::await(repo.reactivatePatient(QStringLiteral("p1")));
    EXPECT_EQ(store.field(patientPath(QStringLiteral("p1")), QStringLiteral("active")), Value(true));

    EXPECT_THROW(olvex_test::await(repo.deactivatePatient(QStringLiteral("gone"))), platform::DatabaseException);
    EXPECT_FALSE(store.read(patientPath(QStringLiteral("gone"))));
}

TEST_F(PatientRepositoryTest, WatchPatientsOrdersBySearchNameAndFiltersActive)
{
    const PatientRepository repo = repository();
    for (const char* name : {"Zaid", "ahmad", "Mona"})
        olvex_test::await(repo.createPatient(person(QString::fromLatin1(name))));

    std::optional<QList<Patient>> active;
    std::optional<QList<Patient>> all;
    // watchPatients with no argument gives active patients only, and false gives every patient.
    // Both are ordered by the normalized searchName, so "ahmad" sorts first despite its lower
    // case.
    platform::Subscription a = repo.watchPatients().listen([&](const QList<Patient>& list) { active = list; });
    platform::Subscription b = repo.watchPatients(false).listen([&](const QList<Patient>& list) { all = list; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return active && all && all->size() == 3; }));

    const auto names = [](const QList<Patient>& list) {
        QStringList result;
        for (const Patient& p : list)
            result.append(p.searchName);
        return result;
    };
    EXPECT_EQ(names(*active), (QStringList{"ahmad", "mona", "zaid"}));

    // Index 1 in the sorted active list is Mona.
    const QString monaId = active->at(1).id;
    olvex_test::await(repo.deactivatePatient(monaId));
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return active->size() == 2; }));
    EXPECT_EQ(names(*active), (QStringList{"ahmad", "zaid"}));
    // The second stream's snapshot of the same write comes on its own.
    EXPECT_TRUE(olvex_test::processEventsUntil([&] { return all->size() == 3 && !all->at(1).active; }));
    EXPECT_EQ(names(*all), (QStringList{"ahmad", "mona", "zaid"}));
    EXPECT_FALSE(all->at(1).active);
}

TEST_F(PatientRepositoryTest, VeterinarySettingsGrantAddingToActiveOwnersAndAdmins)
{
    struct Case {
        const char* what;
        Value role;
        Value active;
        bool canAdd;
    };
    // Adding a type needs the role text, trimmed but compared case-sensitively, to be owner or
    // admin, and active to be stored as boolean true. Any other role, a non-text role, or an
    // active flag that is missing or text gives false. Reading the settings is not refused for
    // these members.
    const Case cases[] = {
        {"owner", QStringLiteral("owner"), true, true},
        {"admin", QStringLiteral("admin"), true, true},
        {"admin with blanks", QStringLiteral(" admin "), true, true},
        {"capitalised admin", QStringLiteral("Admin"), true, false},
        {"doctor", QStringLiteral("doctor"), true, false},
        {"staff", QStringLiteral("staff"), true, false},
        {"inactive owner", QStringLiteral("owner"), false, false},
        {"owner without active", QStringLiteral("owner"), Value(), false},
        {"owner with text active", QStringLiteral("owner"), QStringLiteral("true"), false},
        {"role not text", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMember(kActor, c.role, c.active);
        const VeterinarySettings settings = olvex_test::await(repository().veterinarySettings());
        EXPECT_EQ(settings.canAddType, c.canAdd);
        ASSERT_TRUE(settings.clinic);
        EXPECT_EQ(settings.clinic->clinicType, QStringLiteral("veterinary"));
        // The fixture's clinic stores no animalTypes, so the types are the built-ins.
        EXPECT_EQ(settings.types, Veterinary::builtInTypes());
    }

    // An actor with no membership still gets settings, but cannot add.
    const VeterinarySettings stranger = olvex_test::await(repository(QStringLiteral("nobody")).veterinarySettings());
    EXPECT_FALSE(stranger.canAddType);

    // A clinic with no clinicType reads as general, and an animalTypes value that is not a list
    // adds nothing.
    store.set(QStringLiteral("clinics/c1"), {{QStringLiteral("animalTypes"), "not a list"}});
    const VeterinarySettings general = olvex_test::await(repository().veterinarySettings());
    EXPECT_EQ(general.clinic->clinicType, QStringLiteral("general"));
    EXPECT_EQ(general.types, Veterinary::builtInTypes());

    // With no clinic document there is no clinic, no right to add, and only the built-ins.
    const VeterinarySettings noClinic =
        olvex_test::await(PatientRepository(QStringLiteral("c2"), kActor, store.firestore()).veterinarySettings());
    EXPECT_FALSE(noClinic.clinic);
    EXPECT_FALSE(noClinic.canAddType);
    EXPECT_EQ(noClinic.types, Veterinary::builtInTypes());
}

TEST_F(PatientRepositoryTest, AddAnimalTypeAppendsOnceAndStamps)
{
    setClinic(QStringLiteral("veterinary"), Value(ValueList{QStringLiteral("سلحفاة"), QStringLiteral("Turtle")}));
    const PatientRepository repo = repository();

    // The label is normalized before it is appended. The stored entries, the invalid "Turtle"
    // included, keep their places, and the clinic's updatedAt is stamped.
    olvex_test::await(repo.addAnimalType(QStringLiteral("  طائر   زينة ")));
    const ValueMap clinic = store.read(QStringLiteral("clinics/c1")).value();
    EXPECT_EQ(clinic.value(QStringLiteral("animalTypes")),
              Value(ValueList{QStringLiteral("سلحفاة"), QStringLiteral("Turtle"), QStringLiteral("طائر زينة")}));
    EXPECT_TRUE(clinic.value(QStringLiteral("updatedAt")).isTimestamp());

    // Already there (a built-in type, or a stored one written differently):
    // nothing is written.
    store.set(QStringLiteral("clinics/c1"), {{QStringLiteral("clinicType"), QStringLiteral("veterinary")},
                                             {QStringLiteral("animalTypes"), ValueList{QStringLiteral("طائر زينة")}}});
    // A built-in label, or one equal to a stored entry after normalizing, writes nothing, not even
    // the stamp.
    for (const QString& label : {kCat, QStringLiteral(" طائر  زينة")})
        olvex_test::await(repo.addAnimalType(label));
    EXPECT_EQ(store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")),
              Value(ValueList{QStringLiteral("طائر زينة")}));
    EXPECT_FALSE(store.read(QStringLiteral("clinics/c1"))->contains(QStringLiteral("updatedAt")));

    // The settings list the built-ins, then the stored label.
    EXPECT_EQ(olvex_test::await(repo.veterinarySettings()).types,
              (QStringList{kCat, QStringLiteral("كلب"), QStringLiteral("طائر زينة")}));
}

TEST_F(PatientRepositoryTest, AddAnimalTypeRefusals)
{
    const PatientRepository repo = repository();

    // An invalid label fails before anything is read: even without a clinic.
    const PatientRepository elsewhere(QStringLiteral("c2"), kActor, store.firestore());
    // These labels fail with the label message on c2, which has no clinic document, so validation
    // comes before any read.
    for (const QString& label : {QStringLiteral("Rabbit"), QStringLiteral("   "), QString(61, QChar(0x0628))}) {
        EXPECT_EQ(failureOf<ArgumentError>([&] { olvex_test::await(elsewhere.addAnimalType(label)); }),
                  QStringLiteral("Use an Arabic animal type, up to 60 characters."));
    }

    store.set(QStringLiteral("clinics/c2"), {{QStringLiteral("clinicType"), QStringLiteral("dental")}});
    // c2owner is given owner access to c2, so the refusal below comes from the clinic type alone.
    olvex_test::grantClinicAccess(store.firestore(), QStringLiteral("c2"), QStringLiteral("c2owner"),
                                  QStringLiteral("owner"));
    EXPECT_EQ(failureOf<StateError>([&] {
                  olvex_test::await(
                      PatientRepository(QStringLiteral("c2"), QStringLiteral("c2owner"), store.firestore())
                          .addAnimalType(kRabbit));
              }),
              QStringLiteral("Not a veterinary clinic"));

    setClinic(QStringLiteral("dental"));
    EXPECT_EQ(failureOf<StateError>([&] { olvex_test::await(repo.addAnimalType(kRabbit)); }),
              QStringLiteral("Not a veterinary clinic"));

    // An animalTypes value that is not a list, or a list holding a non-string entry, makes adding
    // fail with TypeError and leaves the stored value as it was.
    setClinic(QStringLiteral("veterinary"), Value(QStringLiteral("قطة")));
    EXPECT_THROW(olvex_test::await(repo.addAnimalType(kRabbit)), TypeError);
    setClinic(QStringLiteral("veterinary"), Value(ValueList{kRabbit, ValueMap{}}));
    EXPECT_THROW(olvex_test::await(repo.addAnimalType(QStringLiteral("حصان"))), TypeError);
    EXPECT_EQ(store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")),
              Value(ValueList{kRabbit, ValueMap{}}));
}

TEST_F(PatientRepositoryTest, AddAnimalTypeIsAnOwnersOrAdminsRight)
{
    setClinic(QStringLiteral("veterinary"));
    // Roles are case-sensitive, so "Owner" is refused like doctor and staff.
    const Value members[][2] = {
        {QStringLiteral("doctor"), true},
        {QStringLiteral("staff"), true},
        {QStringLiteral("Owner"), true},
    };
    for (const auto& member : members) {
        setMember(QStringLiteral("u9"), member[0], member[1]);
        EXPECT_EQ(
            failureOf<StateError>([&] { olvex_test::await(repository(QStringLiteral("u9")).addAnimalType(kRabbit)); }),
            QStringLiteral("Only an owner or admin can add animal types"))
            << member[0].debugString().toStdString();
    }
    // Without an active membership there is no access to the clinic at all.
    setMember(QStringLiteral("u9"), QStringLiteral("admin"), false);
    // An inactive membership or none at all fails in the database with permission-denied instead
    // of the role message, and nothing is written.
    EXPECT_EQ(olvex_test::databaseFailureCode(repository(QStringLiteral("u9")).addAnimalType(kRabbit)),
              QStringLiteral("permission-denied"));
    EXPECT_EQ(olvex_test::databaseFailureCode(repository(QStringLiteral("ghost")).addAnimalType(kRabbit)),
              QStringLiteral("permission-denied"));
    EXPECT_FALSE(store.read(QStringLiteral("clinics/c1"))->contains(QStringLiteral("animalTypes")));

    // A trimmed " admin " is accepted.
    setMember(QStringLiteral("u9"), QStringLiteral(" admin "), true);
    olvex_test::await(repository(QStringLiteral("u9")).addAnimalType(kRabbit));
    EXPECT_EQ(store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")), Value(ValueList{kRabbit}));
}

TEST_F(PatientRepositoryTest, AddAnimalTypeStopsAtFiftyStoredEntries)
{
    // Makes 48 distinct valid labels: i % 20 + 1 copies of one character, then i / 20 + 1 of
    // another, so each index gives its own pair of counts.
    ValueList stored;
    for (int i = 0; i < 48; ++i)
        stored.append(QStringLiteral("نوع ") + QString(i % 20 + 1, QChar(0x0628)) + QString(i / 20 + 1, QChar(0x062A)));
    stored.append(QStringLiteral("Parrot")); // every stored entry counts, valid or not
    setClinic(QStringLiteral("veterinary"), Value(stored));
    const PatientRepository repo = repository();

    // 49 stored entries plus this one make 50, and a 51st new label is refused.
    olvex_test::await(repo.addAnimalType(kRabbit));
    EXPECT_EQ(store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")).toList().size(), 50);
    EXPECT_EQ(failureOf<StateError>([&] { olvex_test::await(repo.addAnimalType(QStringLiteral("حصان"))); }),
              QStringLiteral("Animal type limit reached"));
    // An existing type is still "added" (nothing to write) at the limit.
    olvex_test::await(repo.addAnimalType(kRabbit));
    EXPECT_EQ(store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")).toList().size(), 50);
}

TEST_F(PatientRepositoryTest, ConcurrentAdditionsKeepEveryType)
{
    setClinic(QStringLiteral("veterinary"));
    setMember(QStringLiteral("u2"), QStringLiteral("admin"), true);
    const PatientRepository first = repository();
    const PatientRepository second = repository(QStringLiteral("u2"));
    const QStringList labels{QStringLiteral("أرنب"), QStringLiteral("حصان"), QStringLiteral("سلحفاة"),
                             QStringLiteral("ببغاء")};

    // All four additions start before any is awaited, alternating between two admins. Every label
    // must still be stored, none lost to a concurrent write.
    std::vector<QCoro::Task<void>> tasks;
    for (qsizetype i = 0; i < labels.size(); ++i)
        tasks.push_back((i % 2 ? second : first).addAnimalType(labels.at(i)));
    for (auto& task : tasks)
        olvex_test::await(std::move(task));

    const ValueList stored = store.field(QStringLiteral("clinics/c1"), QStringLiteral("animalTypes")).toList();
    // A size equal to the number of labels also shows that no label was written twice.
    EXPECT_EQ(stored.size(), labels.size());
    for (const QString& label : labels)
        EXPECT_TRUE(stored.contains(Value(label))) << label.toStdString();
}

TEST_F(PatientRepositoryTest, AClinicsWholeListArrivesInOrderAndTheChangesAfterItFollow)
{
    // Enough patients for the list to be converted aside, on several threads.
    constexpr int kCount = 9000;
    const platform::CollectionReference patients = store.firestore().collection(QStringLiteral("clinics/c1/patients"));
    // Writes in batches of 500. First names use (i * 37) % 9000, and since 37 shares no factor
    // with 9000, every name is distinct and the search order differs from the id order.
    for (int start = 0; start < kCount; start += 500) {
        platform::WriteBatch batch = store.firestore().batch();
        for (int i = start; i < std::min(kCount, start + 500); ++i) {
            const QString first = QStringLiteral("Name%1").arg((i * 37) % kCount);
            // lastName is stored with blanks around it, so reading must trim it.
            ValueMap data{{QStringLiteral("firstName"), first},
                          {QStringLiteral("lastName"), QStringLiteral(" Haddad ")},
                          {QStringLiteral("searchName"), Patient::normalizeSearchName(first, QStringLiteral("Haddad"))},
                          {QStringLiteral("phone"), QStringLiteral("+96279%1").arg(1000000 + i)},
                          {QStringLiteral("active"), i % 3 != 0},
                          {QStringLiteral("createdAt"), Value(platform::Timestamp{1'741'910'400 + i, 0})}};
            // Every seventh patient stores an explicit null email, which reads as absent.
            if (i % 7 == 0)
                data.insert(QStringLiteral("email"), Value());
            if (i % 11 == 5)
                data.remove(QStringLiteral("active")); // stored before the field existed: active
            batch.set(patients.doc(QStringLiteral("p%1").arg(i)), data);
        }
        olvex_test::await(batch.commit());
    }
    // What each document reads as, in the stream's order.
    const auto expected = [&] {
        // Reads the collection directly in searchName order through the same reader. This is the
        // reference for what the stream must deliver.
        const platform::QuerySnapshot snapshot =
            olvex_test::await(patients.orderBy(QStringLiteral("searchName")).get());
        QList<Patient> list;
        for (const platform::DocumentSnapshot& doc : snapshot.docs())
            list.append(Patient::fromFirestore(doc.id(), *doc.data()));
        return list;
    };

    const PatientRepository repo = repository();
    QList<QList<Patient>> lists;
    platform::Subscription all = repo.watchPatients(false).listen([&](const QList<Patient>& list) { lists << list; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return !lists.isEmpty(); }));
    ASSERT_EQ(lists.first().size(), kCount);
    // The first list holds the entire collection at once and equals the reference element by
    // element.
    EXPECT_TRUE(lists.first() == expected());

    // The active ones alone, prepared for searching, for choosing whom to book.
    std::shared_ptr<const PreparedPatientList> bookable;
    // Delivers a shared, read-only prepared list holding only the active patients.
    platform::Subscription active =
        repo.watchPreparedActivePatients().listen([&](const auto& list) { bookable = list; });
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return bookable != nullptr; }));
    QList<Patient> wanted;
    for (const Patient& p : expected()) {
        if (p.active)
            wanted.append(p);
    }
    qsizetype bookableCount = 0;
    // A patient is active when i % 3 != 0 stored true, or when i % 11 == 5 removed the field,
    // which then reads as active.
    for (int i = 0; i < kCount; ++i)
        bookableCount += i % 3 != 0 || i % 11 == 5;
    EXPECT_EQ(wanted.size(), bookableCount);
    EXPECT_TRUE(bookable->patients() == wanted);
    // Stops the prepared stream before the changes below.
    active.cancel();

    // Two quick changes: each list comes after the one before it.
    olvex_test::await(repo.deactivatePatient(QStringLiteral("p1")));
    olvex_test::await(repo.reactivatePatient(QStringLiteral("p3")));
    // p1 starts active (1 % 3 != 0) and p3 inactive (3 % 3 == 0). Waiting for a list equal to the
    // reference means both changes have arrived.
    ASSERT_TRUE(olvex_test::processEventsUntil([&] { return lists.size() >= 2 && lists.last() == expected(); }));
    for (const QList<Patient>& list : lists)
        EXPECT_EQ(list.size(), kCount);
    const auto activeOf = [](const QList<Patient>& list, const QString& id) {
        for (const Patient& p : list) {
            if (p.id == id)
                return p.active;
        }
        // An id not found in the list counts as inactive.
        return false;
    };
    EXPECT_TRUE(activeOf(lists.first(), QStringLiteral("p1")));
    EXPECT_FALSE(activeOf(lists.last(), QStringLiteral("p1")));
    EXPECT_TRUE(activeOf(lists.last(), QStringLiteral("p3")));
    // No list goes back to an older state.
    for (qsizetype i = 1; i < lists.size(); ++i) {
        // Across each consecutive pair, p1 never returns to active and p3 never falls back to
        // inactive, so the lists arrive in write order.
        EXPECT_FALSE(!activeOf(lists.at(i - 1), QStringLiteral("p1")) && activeOf(lists.at(i), QStringLiteral("p1")));
        EXPECT_FALSE(activeOf(lists.at(i - 1), QStringLiteral("p3")) && !activeOf(lists.at(i), QStringLiteral("p3")));
    }
}

} // namespace
