/*
 * Tests the patient model's pure rules, its mapping to and from stored documents, and the
 * veterinary list of animal types. Phone normalization is driven by a parameterized table in which
 * each case is named by its input. A refusal is checked by the message of the FormatException it
 * throws. The other tests cover search names, the splitting, joining and validation of Arabic
 * names, display names, the WhatsApp link, the reader's tolerance of wrongly typed stored values,
 * and the writer's trimming, recomputed fields and omitted absent fields.
 */
#include "core/errors.h"
#include "models/patient.h"
#include "models/veterinary.h"
#include "platform/database/firestore.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using platform::Value;
using platform::ValueList;
using platform::ValueMap;

namespace {

// These are the two refusal messages. A refused case points at one of them, so each refused input
// also fixes which message it must raise.
const QString kInvalid = QStringLiteral("Enter a valid international phone number");
const QString kCountryCode = QStringLiteral("Include the country code for non-Jordanian numbers");

// One table entry: an input with either its expected international form or, for a refusal, a null
// expected value and the expected message.
struct PhoneCase {
    const char* input;
    const char* expected; // nullptr when the input is refused
    // This is read only when expected is null, and accepted cases leave it null.
    const QString* message = nullptr;
};

// Names the case in test listings by its input.
void PrintTo(const PhoneCase& c, std::ostream* os)
{
    *os << '"' << c.input << '"';
}

// The parameterized fixture. Each PhoneCase becomes its own test instance.
class NormalizePhoneTest : public ::testing::TestWithParam<PhoneCase> { };

TEST_P(NormalizePhoneTest, GivesInternationalFormOrRefuses)
{
    const PhoneCase& c = GetParam();
    const QString input = QString::fromUtf8(c.input);
    // An accepted input must give exactly the expected string, with the leading "+" and no
    // separators.
    if (c.expected) {
        EXPECT_EQ(Patient::normalizePhone(input), QString::fromUtf8(c.expected)) << c.input;
        return;
    }
    // A refusal must throw FormatException. A returned value is reported together with what it
    // gave, and message() and what() must both carry the same text.
    try {
        const QString result = Patient::normalizePhone(input);
        ADD_FAILURE() << c.input << " gave " << result.toStdString();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), *c.message) << c.input;
        EXPECT_EQ(QString::fromUtf8(e.what()), *c.message);
    }
}

// Accepted inputs are Jordanian mobiles starting 077, 078 or 079, with or without the leading 0,
// "00" or "+962". Digits from the other Unicode digit forms shown are read as the same values.
// Spaces, dashes, dots and parentheses are dropped. Other countries need "+" or "00", or 11 or
// more digits, and allow 8 to 15 digits after "+". Refusals split two ways: local numbers that are
// not Jordanian mobiles ask for the country code, while bad characters, misplaced or repeated "+",
// a leading 0 after "+" or a wrong length are invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePhoneTest,
    ::testing::Values(
        // Jordanian mobile numbers, local and international.
        PhoneCase{"0791234567", "+962791234567"}, PhoneCase{"0771234567", "+962771234567"},
        PhoneCase{"0781234567", "+962781234567"}, PhoneCase{"791234567", "+962791234567"},
        PhoneCase{"\u0660\u0667\u0669\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "+962791234567"},
        PhoneCase{"\u06F0\u06F7\u06F9\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7", "+962791234567"},
        PhoneCase{"00962 79 123 4567", "+962791234567"}, PhoneCase{"+962 79 123 4567", "+962791234567"},
        PhoneCase{"  079-123-4567  ", "+962791234567"}, PhoneCase{"(079) 123.4567", "+962791234567"},
        PhoneCase{"962791234567", "+962791234567"}, PhoneCase{"+96264123456", "+96264123456"},
        // Other countries: with "+", with "00", or 11 digits and more without either.
        PhoneCase{"+1 (555) 123-4567", "+15551234567"}, PhoneCase{"15551234567", "+15551234567"},
        PhoneCase{"0044 20 7946 0958", "+442079460958"}, PhoneCase{"+44.20.7946.0958", "+442079460958"},
        PhoneCase{"+12345678", "+12345678"}, PhoneCase{"+123456789012345", "+123456789012345"},
        PhoneCase{"+\u0661\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "+15551234567"},
        // Refused.
        PhoneCase{"0612345678", nullptr, &kCountryCode}, PhoneCase{"061234567", nullptr, &kCountryCode},
        PhoneCase{"0761234567", nullptr, &kCountryCode}, PhoneCase{"12345", nullptr, &kCountryCode},
        PhoneCase{"5551234567", nullptr, &kCountryCode}, PhoneCase{"+9621234567", nullptr, &kInvalid},
        PhoneCase{"+962012345678", nullptr, &kInvalid}, PhoneCase{"+9627912345678", nullptr, &kInvalid},
        PhoneCase{"079123456a", nullptr, &kInvalid}, PhoneCase{"+0791234567", nullptr, &kInvalid},
        PhoneCase{"+1234567", nullptr, &kInvalid}, PhoneCase{"+1234567890123456", nullptr, &kInvalid},
        PhoneCase{"", nullptr, &kInvalid}, PhoneCase{"   ", nullptr, &kInvalid}, PhoneCase{"+", nullptr, &kInvalid},
        PhoneCase{"++962791234567", nullptr, &kInvalid}, PhoneCase{"079+1234567", nullptr, &kInvalid},
        PhoneCase{"tel:0791234567", nullptr, &kInvalid}, PhoneCase{"0791234567/8", nullptr, &kInvalid},
        // Punctuation alone holds no digits at all: not a local Jordanian number.
        PhoneCase{"---", nullptr, &kCountryCode}),
    olvex_test::NameByData());

TEST(PatientTest, SearchNameAndArabicNameRules)
{
    // Names are trimmed, lower-cased and joined with single spaces. Runs of inner whitespace, tabs
    // included, collapse, and a blank last name leaves no trailing space.
    EXPECT_EQ(Patient::normalizeSearchName(QStringLiteral("Sara"), QStringLiteral("Al  Amin")),
              QStringLiteral("sara al amin"));
    EXPECT_EQ(Patient::normalizeSearchName(QStringLiteral("  Omar\t"), QString()), QStringLiteral("omar"));

    // Splitting trims and collapses spaces, then gives the first word and the rest joined by
    // single spaces. Blank or absent input gives two empty parts, and a single word leaves the
    // second part empty.
    EXPECT_EQ(Patient::splitArabicName(QStringLiteral("  محمد  أحمد   علي ")),
              (ArabicNameParts{QStringLiteral("محمد"), QStringLiteral("أحمد علي")}));
    EXPECT_EQ(Patient::splitArabicName(QStringLiteral("   ")), ArabicNameParts{});
    EXPECT_EQ(Patient::splitArabicName(std::nullopt), ArabicNameParts{});
    EXPECT_EQ(Patient::splitArabicName(QStringLiteral("محمد")), (ArabicNameParts{QStringLiteral("محمد"), QString()}));

    // Joining trims each part, collapses its inner spaces and skips a blank part, so two empty
    // parts give an empty string.
    EXPECT_EQ(Patient::combineArabicName(QStringLiteral(" محمد "), QStringLiteral("أحمد   علي")),
              QStringLiteral("محمد أحمد علي"));
    EXPECT_EQ(Patient::combineArabicName(QStringLiteral("  "), QStringLiteral("علي")), QStringLiteral("علي"));
    EXPECT_EQ(Patient::combineArabicName(QString(), QString()), QString());

    // A valid part may hold inner spaces and is judged after trimming.
    EXPECT_TRUE(Patient::isValidArabicNamePart(QStringLiteral("ب")));
    EXPECT_TRUE(Patient::isValidArabicNamePart(QStringLiteral(" عبد الله ")));
    // 120 copies of U+0628 pass and 121 fail, which fixes the upper bound at 120 characters.
    EXPECT_TRUE(Patient::isValidArabicNamePart(QString(120, QChar(0x0628))));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QString(121, QChar(0x0628))));
    // Refusals cover Latin letters, digits in either form shown, a value made only of U+0640 and
    // spaces, blank text, and any mix with digits.
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("Sara")));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("١٢٣")));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("123")));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("\u0640\u0640 \u0640")));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("   ")));
    EXPECT_FALSE(Patient::isValidArabicNamePart(QStringLiteral("محمد1")));
}

TEST(PatientTest, DisplayNames)
{
    Patient person{.firstName = QStringLiteral("Sara"), .lastName = QStringLiteral("Ahmad")};
    EXPECT_FALSE(person.isAnimal());
    // A person's display name is the first and last name joined by one space.
    EXPECT_EQ(person.displayName(), QStringLiteral("Sara Ahmad"));

    // A patient is an animal only when animalName holds non-blank text. Its display name is the
    // trimmed animal name, an em dash, then the owner: the trimmed Arabic name when it is not
    // blank, otherwise the English names.
    Patient animal{.firstName = QStringLiteral("Sara"),
                   .lastName = QStringLiteral("Ahmad"),
                   .nameAr = QStringLiteral("سارة أحمد"),
                   .animalName = QStringLiteral("  Bella "),
                   .animalType = QStringLiteral("قطة")};
    EXPECT_TRUE(animal.isAnimal());
    EXPECT_EQ(animal.displayName(), QStringLiteral("Bella \u2014 سارة أحمد"));
    animal.nameAr = QStringLiteral("  ");
    EXPECT_EQ(animal.displayName(), QStringLiteral("Bella \u2014 Sara Ahmad"));
    // A blank animal name makes the patient a person again, even with animalType still set.
    animal.animalName = QStringLiteral("   ");
    EXPECT_FALSE(animal.isAnimal());
    EXPECT_EQ(animal.displayName(), QStringLiteral("Sara Ahmad"));
}

TEST(PatientTest, WhatsAppLinkFromTheFirstUsableNumber)
{
    struct Case {
        std::optional<QString> phoneNormalized;
        std::optional<QString> phone;
        std::optional<QString> digits;
    };
    // phoneNormalized is used when it normalizes. Otherwise phone is normalized, so "+0123" and a
    // blank value fall back to phone. With no usable number there are no digits and no link. The
    // digits are the international form without its "+".
    const Case cases[] = {
        {QStringLiteral("+962791234567"), QStringLiteral("+15551234567"), QStringLiteral("962791234567")},
        {QStringLiteral("+0123"), QStringLiteral("0791234567"), QStringLiteral("962791234567")},
        {QStringLiteral("  "), QStringLiteral("+1 555 123 4567"), QStringLiteral("15551234567")},
        {std::nullopt, QStringLiteral("not a number"), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Patient p{.phone = c.phone, .phoneNormalized = c.phoneNormalized};
        EXPECT_EQ(p.whatsAppDigits(), c.digits) << c.phone.value_or(QStringLiteral("-")).toStdString();
        if (c.digits)
            EXPECT_EQ(p.whatsAppUri(), QUrl(QStringLiteral("https://wa.me/") + *c.digits));
        else
            EXPECT_FALSE(p.whatsAppUri().has_value());
    }
}

TEST(PatientTest, ReaderToleratesAnyStoredValue)
{
    // Every stored value here has the wrong type or is blank. Text fields take only strings and
    // are trimmed, and a blank phone reads as absent. active takes only a boolean and otherwise
    // reads as true, and createdAt takes only a timestamp. Every other mismatch reads as absent or
    // empty, and nothing throws.
    const ValueMap data{
        {QStringLiteral("firstName"), QStringLiteral("  Sara ")},
        {QStringLiteral("lastName"), 42},
        {QStringLiteral("searchName"), Value()},
        {QStringLiteral("phone"), QStringLiteral("   ")},
        {QStringLiteral("phoneNormalized"), ValueList{QStringLiteral("+962791234567")}},
        {QStringLiteral("email"), true},
        {QStringLiteral("active"), QStringLiteral("false")},
        {QStringLiteral("createdAt"), platform::Timestamp{1700000000, 123456000}},
        {QStringLiteral("updatedAt"), QStringLiteral("not a date")},
        {QStringLiteral("createdBy"), ValueMap{}},
        {QStringLiteral("nameAr"), QStringLiteral(" سارة ")},
        {QStringLiteral("animalName"), 3.5},
    };
    const Patient p = Patient::fromFirestore(QStringLiteral("p1"), data);
    EXPECT_EQ(p.id, QStringLiteral("p1"));
    EXPECT_EQ(p.firstName, QStringLiteral("Sara"));
    EXPECT_EQ(p.lastName, QString());
    EXPECT_EQ(p.searchName, QString());
    EXPECT_FALSE(p.phone);
    EXPECT_FALSE(p.phoneNormalized);
    EXPECT_FALSE(p.email);
    EXPECT_TRUE(p.active);
    ASSERT_TRUE(p.createdAt);
    // 1700000000 seconds and 123456000 nanoseconds give 1700000000123456 microseconds, so the
    // fraction is kept down to the microsecond.
    EXPECT_EQ(p.createdAt->microsecondsSinceEpoch(), 1700000000123456LL);
    EXPECT_FALSE(p.updatedAt);
    EXPECT_FALSE(p.createdBy);
    EXPECT_EQ(p.nameAr, QStringLiteral("سارة"));
    EXPECT_FALSE(p.animalName);
    EXPECT_FALSE(p.animalType);

    // A missing active field means active. Only a stored boolean false deactivates.
    EXPECT_FALSE(Patient::fromFirestore(QStringLiteral("p2"), {{QStringLiteral("active"), false}}).active);
    EXPECT_TRUE(Patient::fromFirestore(QStringLiteral("p3"), {}).active);

    // Read from a snapshot, field by field, the same patient comes.
    const platform::DocumentSnapshot snapshot(QStringLiteral("clinics/c1/patients/p1"), data);
    // fromSnapshot takes the id from the last segment of the path and reads the data as
    // fromFirestore does. A snapshot without data reads like an empty map.
    EXPECT_EQ(Patient::fromSnapshot(snapshot), p);
    const platform::DocumentSnapshot missing(QStringLiteral("clinics/c1/patients/p3"), std::nullopt);
    EXPECT_EQ(Patient::fromSnapshot(missing), Patient::fromFirestore(QStringLiteral("p3"), {}));
}

TEST(PatientTest, WriterNormalizesAndOmitsAbsentFields)
{
    // The writer trims the names and rebuilds searchName from them, ignoring the stale stored
    // value. It collapses inner spaces only in searchName, so lastName keeps its double space. It
    // normalizes phone and writes the result to both phone fields, ignoring the given
    // phoneNormalized. email is written exactly as given, and nameAr is trimmed.
    const Patient p{.firstName = QStringLiteral(" Sara "),
                    .lastName = QStringLiteral("Al  Amin "),
                    .searchName = QStringLiteral("stale"),
                    .phone = QStringLiteral("079 123 4567"),
                    .phoneNormalized = QStringLiteral("+000"),
                    .email = QStringLiteral(" Sara@Example.com"),
                    .active = false,
                    .nameAr = QStringLiteral(" سارة ")};
    const ValueMap map = p.toFirestore();
    EXPECT_EQ(map.value(QStringLiteral("firstName")), Value(QStringLiteral("Sara")));
    EXPECT_EQ(map.value(QStringLiteral("lastName")), Value(QStringLiteral("Al  Amin")));
    EXPECT_EQ(map.value(QStringLiteral("searchName")), Value(QStringLiteral("sara al amin")));
    EXPECT_EQ(map.value(QStringLiteral("phone")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(map.value(QStringLiteral("phoneNormalized")), Value(QStringLiteral("+962791234567")));
    EXPECT_EQ(map.value(QStringLiteral("email")), Value(QStringLiteral(" Sara@Example.com")));
    EXPECT_EQ(map.value(QStringLiteral("active")), Value(false));
    EXPECT_EQ(map.value(QStringLiteral("nameAr")), Value(QStringLiteral("سارة")));
    // Absent optional fields, the stamps and the actor fields all get no key in the written map.
    for (const char* key : {"animalName", "animalType", "createdAt", "updatedAt", "createdBy", "updatedBy"})
        EXPECT_FALSE(map.contains(QString::fromLatin1(key))) << key;

    // A blank phone leaves out both phone keys instead of writing empty text.
    const Patient noPhone{.firstName = QStringLiteral("Omar"), .phone = QStringLiteral("  ")};
    EXPECT_FALSE(noPhone.toFirestore().contains(QStringLiteral("phone")));
    EXPECT_FALSE(noPhone.toFirestore().contains(QStringLiteral("phoneNormalized")));

    const Patient badPhone{.firstName = QStringLiteral("Omar"), .phone = QStringLiteral("0612345678")};
    // A phone the normalizer refuses makes toFirestore throw the same FormatException.
    EXPECT_THROW((void)badPhone.toFirestore(), FormatException);
}

TEST(VeterinaryTest, TypesKeepBuiltInsThenValidStoredLabels)
{
    const QString cat = QStringLiteral("قطة");
    const QString dog = QStringLiteral("كلب");
    // The built-ins are these two labels in this order. A stored value that is not a list adds
    // nothing.
    EXPECT_EQ(Veterinary::types(Value()), (QStringList{cat, dog}));
    EXPECT_EQ(Veterinary::types(Value(QStringLiteral("أرنب"))), (QStringList{cat, dog}));

    // Stored entries are appended after the built-ins only when they are strings that pass
    // validLabel. They are compared after normalizing, so a repeat of a built-in or of an earlier
    // entry is skipped, as are Latin text, numbers and nulls.
    const ValueList stored{
        cat,     QStringLiteral("Rabbit"), 7, QStringLiteral("  طائر   زينة "), QStringLiteral("طائر زينة"),
        Value(), QStringLiteral("سلحفاة")};
    EXPECT_EQ(Veterinary::types(Value(stored)),
              (QStringList{cat, dog, QStringLiteral("طائر زينة"), QStringLiteral("سلحفاة")}));
}

TEST(VeterinaryTest, LabelRules)
{
    // normalize trims and collapses any run of whitespace, tabs included, to one space.
    EXPECT_EQ(Veterinary::normalize(QStringLiteral("  طائر \t  زينة ")), QStringLiteral("طائر زينة"));
    // A label is valid at 1 to 60 characters after trimming, so surrounding blanks do not count
    // toward the limit. Latin letters, digits, blank text and U+0640 alone are refused.
    EXPECT_TRUE(Veterinary::validLabel(QString(60, QChar(0x0628))));
    EXPECT_TRUE(Veterinary::validLabel(QStringLiteral("  ") + QString(60, QChar(0x0628)) + QStringLiteral(" ")));
    EXPECT_FALSE(Veterinary::validLabel(QString(61, QChar(0x0628))));
    EXPECT_FALSE(Veterinary::validLabel(QStringLiteral("Cat")));
    EXPECT_FALSE(Veterinary::validLabel(QStringLiteral("   ")));
    EXPECT_FALSE(Veterinary::validLabel(QStringLiteral("\u0640\u0640")));
    EXPECT_FALSE(Veterinary::validLabel(QStringLiteral("قطة2")));
    EXPECT_TRUE(Veterinary::validLabel(QStringLiteral("ب")));
}

} // namespace
