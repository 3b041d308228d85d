/*
 * Checks the patient form's rules on their own, with no widgets and no store: the message for each
 * field (Arabic name parts, phone, e-mail, animal name and type, a new animal type) and how form
 * entries become a Patient record. Messages are compared as their English text: textOf renders a
 * rule's result, and text turns a null expected message into nullopt, so one EXPECT_EQ covers both
 * accepted and refused input. buildPatient is run for new records, with nullopt as the stored
 * patient, and for edits, where entriesFor turns a stored patient back into entries and an
 * unchanged save must give the stored record back.
 */
#include "screens/patients/patient_form_rules.h"

#include <gtest/gtest.h>

using patient_form::ArabicNamePart;

namespace {

// Renders a rule's message in English so tests compare what the person would read; an accepted
// field has no message and yields nullopt.
std::optional<QString> textOf(const std::optional<FormMessage>& message)
{
    if (!message)
        return std::nullopt;
    return message->shown(AppLocalizations::english());
}

// A null pointer in a case table means the input must be accepted, so it becomes nullopt to match
// what textOf gives for no message.
std::optional<QString> text(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// The smallest entries that pass validate in a non-veterinary clinic; tests change single fields
// from here. The local phone 0791234567 is what later expectations see stored as +962791234567.
PatientFormEntries person()
{
    PatientFormEntries entries;
    entries.firstNameAr = QStringLiteral("أحمد");
    entries.lastNameAr = QStringLiteral("الخطيب");
    entries.phone = QStringLiteral("0791234567");
    return entries;
}

// Every stamp is set and active is false, so a round trip through entriesFor and buildPatient
// shows that none of them is reset. firstName and lastName equal the Arabic parts and searchName
// equals nameAr, as if the English names had been taken from the Arabic ones.
Patient storedPatient()
{
    Patient patient;
    patient.id = QStringLiteral("p1");
    patient.firstName = QStringLiteral("سارة");
    patient.lastName = QStringLiteral("علي حسن");
    patient.searchName = QStringLiteral("سارة علي حسن");
    patient.phone = QStringLiteral("+962791234567");
    patient.phoneNormalized = QStringLiteral("+962791234567");
    patient.active = false;
    patient.createdAt = platform::DateTime::utc(2025, 1, 2, 3, 4);
    patient.updatedAt = platform::DateTime::utc(2025, 2, 3, 4, 5);
    patient.createdBy = QStringLiteral("u-created");
    patient.updatedBy = QStringLiteral("u-updated");
    patient.nameAr = QStringLiteral("سارة علي حسن");
    return patient;
}

} // namespace

TEST(PatientFormRules, ArabicNameParts)
{
    // The same letter, which the rule accepts as Arabic (the exactly120 case expects no message),
    // repeated to sit exactly on the 120-character limit and one past it.
    const QString exactly120 = QString(120, QChar(0x0628));
    const QString over120 = QString(121, QChar(0x0628));
    // Spaces around a name or between its words are allowed, while a name of spaces only counts as
    // empty; the empty message names the part (first or family) being checked.
    const struct {
        QString text;
        ArabicNamePart part;
        const char* message;
    } cases[] = {
        {QStringLiteral("أحمد"), ArabicNamePart::first, nullptr},
        {QStringLiteral("  عبد الله  "), ArabicNamePart::first, nullptr},
        {QStringLiteral(""), ArabicNamePart::first, "Enter the first name in Arabic"},
        {QStringLiteral("   "), ArabicNamePart::family, "Enter the family name in Arabic"},
        {exactly120, ArabicNamePart::family, nullptr},
        {over120, ArabicNamePart::family, "Maximum 120 characters"},
        {QStringLiteral("Ahmad"), ArabicNamePart::first, "Use Arabic letters and spaces only"},
        {QStringLiteral("أحمد1"), ArabicNamePart::first, "Use Arabic letters and spaces only"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(patient_form::arabicNamePartError(c.text, c.part)), text(c.message)) << c.text.toStdString();
}

TEST(PatientFormRules, MaximumMessageCarriesTheLimitInArabic)
{
    // 121 letters, one past the limit, so the maximum message comes back.
    const auto error = patient_form::arabicNamePartError(QString(121, QChar(0x0628)), ArabicNamePart::first);
    ASSERT_TRUE(error);
    // The Arabic rendering must put the limit into its {count} placeholder instead of showing the
    // placeholder itself.
    const QString shown = error->shown(AppLocalizations(QStringLiteral("ar")));
    EXPECT_TRUE(shown.contains(QStringLiteral("120"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("{count}")));
}

TEST(PatientFormRules, PhoneAndEmail)
{
    // 0791234567 passes as a local number, and a + number with spaces passes. 12345 without a + is
    // asked for a country code, while "+12" (too few digits) and letters are refused as invalid
    // international numbers.
    const struct {
        const char* phone;
        const char* message;
    } phones[] = {
        {"", "Enter a phone number"},
        {"   ", "Enter a phone number"},
        {"0791234567", nullptr},
        {"+44 20 7946 0958", nullptr},
        {"12345", "Include the country code for non-Jordanian numbers"},
        {"+12", "Enter a valid international phone number"},
        {"call me", "Enter a valid international phone number"},
    };
    for (const auto& c : phones)
        EXPECT_EQ(textOf(patient_form::phoneError(QString::fromUtf8(c.phone))), text(c.message)) << c.phone;

    // Empty or spaces-only means no e-mail and passes; surrounding spaces are ignored. A space or
    // a non-breaking space inside, a missing or doubled @, an empty local part, or a domain with
    // no dot or nothing after its dot fails.
    const struct {
        const char* email;
        bool valid;
    } emails[] = {
        {"", true},         {"  ", true},        {"a@b.co", true},         {" a@b.co ", true},
        {"a@b", false},     {"a b@c.de", false}, {"a@b c.de", false},      {"@b.co", false},
        {"a@@b.co", false}, {"a@b.", false},     {"a@b\u00a0c.de", false},
    };
    for (const auto& c : emails)
        EXPECT_EQ(patient_form::emailError(QString::fromUtf8(c.email)).has_value(), !c.valid) << c.email;
    // All the e-mail failures share one message, shown here for a domain without a dot.
    EXPECT_EQ(textOf(patient_form::emailError(QStringLiteral("a@b"))), text("Enter a valid email address"));
}

TEST(PatientFormRules, AnimalFieldsAreCheckedOnlyInAVeterinaryClinic)
{
    // The same entries are checked before and after veterinary is set, so any animal message can
    // only come from that flag.
    PatientFormEntries entries = person();
    EXPECT_TRUE(patient_form::validate(entries).isEmpty());

    entries.veterinary = true;
    PatientFormErrors errors = patient_form::validate(entries);
    EXPECT_EQ(textOf(errors.animalName), text("Enter the animal name in Arabic (up to 60 characters)"));
    EXPECT_EQ(textOf(errors.animalType), text("Choose an animal type"));

    // The animal name is trimmed before it is checked; the type is any non-empty text here, as
    // validate is not given the clinic's list.
    entries.animalName = QStringLiteral("  بسبس  ");
    entries.animalType = QStringLiteral("قطة");
    EXPECT_TRUE(patient_form::validate(entries).isEmpty());

    // 61 letters, one past the animal name's 60-character limit.
    entries.animalName = QString(61, QChar(0x0628));
    EXPECT_TRUE(patient_form::validate(entries).animalName);
}

TEST(PatientFormRules, EveryFieldIsCheckedAtOnce)
{
    // Empty entries in a veterinary clinic with a bad e-mail: every field is refused in the same
    // call, so validate does not stop at the first failure.
    PatientFormEntries entries;
    entries.veterinary = true;
    entries.email = QStringLiteral("nope");
    const PatientFormErrors errors = patient_form::validate(entries);
    EXPECT_TRUE(errors.animalName && errors.animalType && errors.firstNameAr && errors.lastNameAr && errors.phone &&
                errors.email);
}

TEST(PatientFormRules, NamesFromTheArabicAndEnglishFields)
{
    // Each row gives the English first and last name typed, then the firstName and lastName
    // expected on the record.
    const struct {
        const char* firstEn;
        const char* lastEn;
        const char* firstName;
        const char* lastName;
    } cases[] = {
        {"", "", "أحمد", "الخطيب"},
        {"  Ahmad ", "", "Ahmad", ""},
        {"", "Khatib", "أحمد", "Khatib"},
        {"Ahmad", "Khatib", "Ahmad", "Khatib"},
    };
    for (const auto& c : cases) {
        PatientFormEntries entries = person();
        entries.firstName = QString::fromUtf8(c.firstEn);
        entries.lastName = QString::fromUtf8(c.lastEn);
        const Patient patient = patient_form::buildPatient(entries, std::nullopt);
        EXPECT_EQ(patient.firstName, QString::fromUtf8(c.firstName)) << c.firstEn << "/" << c.lastEn;
        EXPECT_EQ(patient.lastName, QString::fromUtf8(c.lastName)) << c.firstEn << "/" << c.lastEn;
        // searchName is computed from whatever names the record ends up with, whichever fields
        // they came from.
        EXPECT_EQ(patient.searchName, Patient::normalizeSearchName(patient.firstName, patient.lastName));
    }
}

TEST(PatientFormRules, NewPatientRecord)
{
    PatientFormEntries entries = person();
    // Ends are trimmed and runs of inner spaces become one, in both Arabic parts; nameAr joins the
    // two cleaned parts with one space.
    entries.firstNameAr = QStringLiteral("  عبد   الله ");
    entries.lastNameAr = QStringLiteral(" آل  سعود ");
    entries.email = QStringLiteral("  ");
    const Patient patient = patient_form::buildPatient(entries, std::nullopt);
    EXPECT_EQ(patient.id, QString());
    EXPECT_EQ(patient.nameAr, QStringLiteral("عبد الله آل سعود"));
    EXPECT_EQ(patient.firstName, QStringLiteral("عبد الله"));
    EXPECT_EQ(patient.lastName, QStringLiteral("آل سعود"));
    // The local phone gains +962 in phone and phoneNormalized alike.
    EXPECT_EQ(patient.phone, QStringLiteral("+962791234567"));
    EXPECT_EQ(patient.phoneNormalized, QStringLiteral("+962791234567"));
    // A spaces-only e-mail is stored as no e-mail, not as empty text.
    EXPECT_EQ(patient.email, std::nullopt);
    EXPECT_TRUE(patient.active);
    // A new record has no id and no creation or update stamps, and is active; those come from the
    // store when it is written.
    EXPECT_FALSE(patient.createdAt || patient.updatedAt || patient.createdBy || patient.updatedBy);
    EXPECT_FALSE(patient.animalName || patient.animalType);

    entries.email = QStringLiteral(" a@b.co ");
    EXPECT_EQ(patient_form::buildPatient(entries, std::nullopt).email, QStringLiteral("a@b.co"));
}

TEST(PatientFormRules, EditingUnchangedKeepsTheRecord)
{
    // The stored English names came from the Arabic ones: the English fields
    // start with them and an unchanged save keeps them.
    const Patient stored = storedPatient();
    // false: a non-veterinary clinic, so no animal field is filled or checked.
    const PatientFormEntries entries = patient_form::entriesFor(stored, false);
    EXPECT_EQ(entries.firstNameAr, QStringLiteral("سارة"));
    EXPECT_EQ(entries.lastNameAr, QStringLiteral("علي حسن"));
    EXPECT_EQ(entries.firstName, QStringLiteral("سارة"));
    EXPECT_EQ(entries.lastName, QStringLiteral("علي حسن"));
    EXPECT_TRUE(patient_form::validate(entries).isEmpty());
    // The whole record must be equal, so the id, active false and all four stamps survive an
    // unchanged save.
    EXPECT_EQ(patient_form::buildPatient(entries, stored), stored);
}

TEST(PatientFormRules, AnimalRecord)
{
    Patient stored = storedPatient();
    stored.animalName = QStringLiteral("بسبس");
    stored.animalType = QStringLiteral("أرنب");

    // A type the clinic no longer offers opens with none chosen.
    EXPECT_EQ(patient_form::initialAnimalType(stored, {QStringLiteral("قطة"), QStringLiteral("كلب")}), std::nullopt);
    EXPECT_EQ(patient_form::initialAnimalType(stored, {QStringLiteral("قطة"), QStringLiteral("أرنب")}),
              QStringLiteral("أرنب"));
    // With no stored patient there is nothing to preselect, whatever types are offered.
    EXPECT_EQ(patient_form::initialAnimalType(std::nullopt, {QStringLiteral("قطة")}), std::nullopt);

    PatientFormEntries entries = patient_form::entriesFor(stored, true);
    // The animal name gets the same trimming and space collapsing as the Arabic names.
    entries.animalName = QStringLiteral("  بسبس   الصغير ");
    entries.animalType = QStringLiteral("كلب");
    const Patient animal = patient_form::buildPatient(entries, stored);
    EXPECT_EQ(animal.animalName, QStringLiteral("بسبس الصغير"));
    EXPECT_EQ(animal.animalType, QStringLiteral("كلب"));

    // Outside a veterinary clinic the stored animal fields stay as they are.
    const Patient kept = patient_form::buildPatient(patient_form::entriesFor(stored, false), stored);
    EXPECT_EQ(kept.animalName, stored.animalName);
    EXPECT_EQ(kept.animalType, stored.animalType);
}

TEST(PatientFormRules, CopyWithChangesOnlyTheId)
{
    const Patient stored = storedPatient();
    // copyWith is checked by putting the old id back and comparing whole records, so a change to
    // any other field would fail the equality.
    Patient copy = patient_form::copyWith(stored, QStringLiteral("p2"));
    EXPECT_EQ(copy.id, QStringLiteral("p2"));
    copy.id = stored.id;
    EXPECT_EQ(copy, stored);
}

TEST(PatientFormRules, NewAnimalTypeAndCounter)
{
    // The new-type rule trims before checking, refuses Latin letters and refuses empty text;
    // counterText formats characters used and the limit as "used/limit".
    EXPECT_EQ(patient_form::newAnimalTypeError(QStringLiteral(" أرنب ")), std::nullopt);
    EXPECT_EQ(textOf(patient_form::newAnimalTypeError(QStringLiteral("rabbit"))),
              text("Enter an animal type in Arabic (up to 60 characters)"));
    EXPECT_TRUE(patient_form::newAnimalTypeError(QString()));
    EXPECT_EQ(patient_form::counterText(12, 120), QStringLiteral("12/120"));
}
