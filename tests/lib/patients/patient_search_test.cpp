#include "core/utils/patient_search.h"
#include "support/case_names.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

QList<Patient> samplePatients()
{
    return {
        Patient{.id = QStringLiteral("sara"),
                .firstName = QStringLiteral("Sara"),
                .lastName = QStringLiteral("Ahmad"),
                .phone = QStringLiteral("+962791234567"),
                .phoneNormalized = QStringLiteral("+962791234567"),
                .email = QStringLiteral("sara.a@example.com")},
        Patient{.id = QStringLiteral("omar"),
                .firstName = QStringLiteral("Omar"),
                .lastName = QStringLiteral("Khaled"),
                .phone = QStringLiteral("+1 (555) 010-2030"),
                .nameAr = QStringLiteral("عمر خالد")},
        Patient{.id = QStringLiteral("bella"),
                .firstName = QStringLiteral("Lina"),
                .lastName = QStringLiteral("Haddad"),
                .email = QStringLiteral("lina@vet.example"),
                .animalName = QStringLiteral("Bella"),
                .animalType = QStringLiteral("قطة")},
        Patient{.id = QStringLiteral("nophone"),
                .firstName = QStringLiteral("Ahmad 12"),
                .lastName = QStringLiteral("Zed")},
    };
}

QStringList idsOf(const QList<Patient>& patients)
{
    QStringList ids;
    for (const Patient& p : patients)
        ids.append(p.id);
    return ids;
}

struct SearchCase {
    const char* query;
    QStringList ids;
};

void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << '"' << c.query << '"';
}

class PatientSearchTest : public ::testing::TestWithParam<SearchCase> { };

TEST_P(PatientSearchTest, FindsTheExpectedPatientsInOrder)
{
    const SearchCase& c = GetParam();
    EXPECT_EQ(idsOf(filterPatients(samplePatients(), QString::fromUtf8(c.query))), c.ids) << c.query;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatientSearchTest,
    ::testing::Values(
        // Empty and blank queries match everyone.
        SearchCase{"", {"sara", "omar", "bella", "nophone"}}, SearchCase{"   ", {"sara", "omar", "bella", "nophone"}},
        // Phone mode: three digits or more and nothing but digits and separators.
        SearchCase{"079 123", {"sara"}}, SearchCase{"0791234567", {"sara"}}, SearchCase{"+962 79", {"sara"}},
        SearchCase{"(555) 010", {"omar"}}, SearchCase{"555.010-2030", {"omar"}}, SearchCase{"000791", {"sara"}},
        SearchCase{"00 1", {}}, SearchCase{"999", {}},
        // "12" is too short for phone mode and searches names.
        SearchCase{"12", {"nophone"}},
        // Digits mixed with letters search names.
        SearchCase{"ahmad 079", {}}, SearchCase{"ahmad 12", {"nophone"}},
        // Names: whole text, word beginnings, any case; Arabic name and animal fields.
        SearchCase{"sa ah", {"sara"}}, SearchCase{"mad", {"sara", "nophone"}}, SearchCase{"  SARA  ", {"sara"}},
        SearchCase{"ah sa", {"sara"}}, SearchCase{"عمر", {"omar"}}, SearchCase{"خا", {"omar"}},
        SearchCase{"bella", {"bella"}}, SearchCase{"قط", {"bella"}}, SearchCase{"lina bel", {"bella"}},
        SearchCase{"sara khaled", {}},
        // E-mail, only as a last resort.
        SearchCase{"vet.example", {"bella"}}, SearchCase{"sara.a@", {"sara"}}),
    olvex_test::NameByData());

TEST(PatientSearchTest, PhoneQueryNeverMatchesByName)
{
    const Patient named{.id = QStringLiteral("n"),
                        .firstName = QStringLiteral("Agent 007"),
                        .email = QStringLiteral("007@example.com")};
    EXPECT_FALSE(patientMatchesQuery(named, QStringLiteral("007")));
    EXPECT_TRUE(patientMatchesQuery(named, QStringLiteral("agent 007")));
}

TEST(PatientSearchTest, FallsBackToPhoneWhenNoNormalizedNumber)
{
    const Patient stored{.id = QStringLiteral("p"), .phone = QStringLiteral("0791234567")};
    EXPECT_TRUE(patientMatchesQuery(stored, QStringLiteral("79123")));
    const Patient normalizedOnly{.id = QStringLiteral("q"),
                                 .phone = QStringLiteral("0700000000"),
                                 .phoneNormalized = QStringLiteral("+962791234567")};
    EXPECT_FALSE(patientMatchesQuery(normalizedOnly, QStringLiteral("0700")));
}

// Arabic digits and alef forms: the search as an Arabic keyboard types it.
QList<Patient> arabicPatients()
{
    return {
        Patient{.id = QStringLiteral("ahmad"),
                .firstName = QStringLiteral("Ahmad"),
                .lastName = QStringLiteral("Khatib"),
                // As the patient form stores a number typed in Arabic-Indic digits.
                .phone = Patient::normalizePhone(QStringLiteral("٠٧٩١٢٣٤٥٦٧")),
                .phoneNormalized = Patient::normalizePhone(QStringLiteral("٠٧٩١٢٣٤٥٦٧")),
                .nameAr = QStringLiteral("أحمد الخطيب")},
        Patient{.id = QStringLiteral("israa"), .firstName = QStringLiteral("Israa"), .nameAr = QStringLiteral("إسراء")},
        Patient{.id = QStringLiteral("amal"),
                .firstName = QStringLiteral("Amal 2"),
                .phone = QStringLiteral("+962 78 555 0101"),
                .nameAr = QStringLiteral("آمال")},
        Patient{.id = QStringLiteral("amina"), .firstName = QStringLiteral("Amina"), .nameAr = QStringLiteral("امينة")},
    };
}

class ArabicPatientSearchTest : public ::testing::TestWithParam<SearchCase> { };

TEST_P(ArabicPatientSearchTest, FindsTheExpectedPatientsInOrder)
{
    const SearchCase& c = GetParam();
    const QString query = QString::fromUtf8(c.query);
    EXPECT_EQ(idsOf(filterPatients(arabicPatients(), query)), c.ids) << c.query;
    PatientSearchIndex index(arabicPatients());
    EXPECT_EQ(idsOf(index.filter(query)), c.ids) << c.query;
}

INSTANTIATE_TEST_SUITE_P(Cases, ArabicPatientSearchTest,
                         ::testing::Values(
                             // Arabic-Indic and Extended Arabic-Indic digits search phone numbers like ASCII digits.
                             SearchCase{"٠٧٩١٢٣", {"ahmad"}}, SearchCase{"۰۷۹۱۲۳", {"ahmad"}},
                             SearchCase{"٠٧٩ ١٢٣", {"ahmad"}}, SearchCase{"+٩٦٢ ٧٩١", {"ahmad"}},
                             SearchCase{"٠٧٨٥٥٥", {"amal"}}, SearchCase{"٧٩١٢3", {"ahmad"}},
                             // Two digits are still too few for a phone search; digits with letters search names.
                             SearchCase{"٠٧", {}}, SearchCase{"احمد ٠٧٩", {}}, SearchCase{"amal ٢", {"amal"}},
                             // The alef forms match the bare alef, whichever side has which.
                             SearchCase{"احمد", {"ahmad"}}, SearchCase{"أحمد", {"ahmad"}},
                             SearchCase{"إحمد", {"ahmad"}}, SearchCase{"اسراء", {"israa"}},
                             SearchCase{"امال", {"amal"}}, SearchCase{"أمينة", {"amina"}},
                             SearchCase{"اح الخ", {"ahmad"}}, SearchCase{"ا", {"ahmad", "israa", "amal", "amina"}},
                             SearchCase{"ام", {"amal", "amina"}}),
                         olvex_test::NameByData());

// Every character that counts as whitespace in a query collapses to a blank in
// the patient's text, and nothing else does.
TEST(PatientSearchTest, PatientTextSplitsAtTheSameWhitespaceAsTheQuery)
{
    const QRegularExpression whitespace(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    QList<Patient> patients;
    QStringList expected;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString separator(QChar(static_cast<char16_t>(c)));
        patients.append(Patient{.id = QString::number(c), .firstName = QStringLiteral("qx") + separator + "zv"});
        if (whitespace.match(separator).hasMatch())
            expected.append(QString::number(c));
    }
    EXPECT_EQ(idsOf(filterPatients(patients, QStringLiteral("qx zv"))), expected);
    EXPECT_EQ(idsOf(PatientSearchIndex(patients).filter(QStringLiteral("qx zv"))), expected);
}

// The patient's text is lower-cased as the query is: Latin, Greek, Cyrillic,
// Hebrew and Arabic letters, and signs with an odd lower case.
TEST(PatientSearchTest, EveryCharacterIsLowerCasedAsInTheQuery)
{
    const QRegularExpression whitespace(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    std::vector<char16_t> characters{u'\u1E9E', u'\u2126', u'\u212A', u'\u212B'};
    for (char16_t c = 1; c < 0x0800; ++c)
        characters.push_back(c);
    QStringList missed;
    for (const char16_t c : characters) {
        const QString character(QChar{c});
        if (whitespace.match(character).hasMatch())
            continue;
        const Patient patient{.id = QStringLiteral("p"), .firstName = QStringLiteral("Qx") + character};
        if (!patientMatchesQuery(patient, QStringLiteral("Qx") + character))
            missed.append(QString::number(c, 16));
    }
    EXPECT_TRUE(missed.isEmpty()) << "lower-cased apart: " << missed.join(QLatin1Char(' ')).toStdString();
}

// A clinic-sized list with shared name parts, numbers in several forms and
// e-mail addresses, so that typing narrows through many matches.
QList<Patient> generatedPatients()
{
    const QStringList first{"Sara", "Omar", "Ahmad", "Lina", "Sami", "Rami", "Hala", "Samir"};
    const QStringList last{"Ahmad", "Khaled", "Haddad", "Saleh", "Al Amin", "Nasser"};
    const QStringList arabic{"أحمد", "سارة", "إسراء", "آمال", "عمر", "احمد"};
    QList<Patient> patients = samplePatients();
    for (int i = 0; i < 400; ++i) {
        Patient p{.id = QStringLiteral("g%1").arg(i),
                  .firstName = first.at(i % first.size()),
                  .lastName = last.at((i / 3) % last.size())};
        if (i % 2 == 0)
            p.nameAr = arabic.at((i / 2) % arabic.size());
        if (i % 5 != 4) {
            const QString local = QStringLiteral("07%1%2").arg(7 + i % 3).arg(1000000 + i * 7919 % 9000000);
            p.phone = i % 4 == 0 ? local : Patient::normalizePhone(local);
            if (i % 3 == 0)
                p.phoneNormalized = Patient::normalizePhone(local);
        }
        if (i % 7 == 0)
            p.email = QStringLiteral("%1.%2@clinic.example").arg(p.firstName.toLower()).arg(i);
        if (i % 11 == 0) {
            p.animalName = QStringLiteral("Bella");
            p.animalType = QStringLiteral("قطة");
        }
        patients.append(p);
    }
    return patients;
}

// Each step of typing, deleting and retyping gives what a fresh search gives.
TEST(PatientSearchIndexTest, EveryKeystrokeGivesTheSameResultAsAFreshSearch)
{
    const QList<Patient> patients = generatedPatients();
    PatientSearchIndex index(patients);
    const QStringList typed{"0791234567", "000791", "962 79", "079 1", "sa ah",          "samir al amin", "ahmad 12",
                            "12a",        "أحمد",   "احمد",   "٠٧٨١",  "clinic.example", "bella قط"};
    for (const QString& text : typed) {
        QStringList steps;
        for (qsizetype n = 1; n <= text.size(); ++n)
            steps.append(text.left(n));
        for (qsizetype n = text.size() - 1; n >= 0; --n)
            steps.append(text.left(n));
        steps.append(text);
        for (const QString& query : steps) {
            const QList<Patient> expected = filterPatients(patients, query);
            ASSERT_EQ(idsOf(index.filter(query)), idsOf(expected)) << query.toStdString();
            ASSERT_EQ(index.search(query).size(), expected.size()) << query.toStdString();
        }
    }
}

// A clinic's whole list is prepared in slices on several threads and joined:
// each query finds exactly what it finds in short lists prepared on their own.
TEST(PatientSearchIndexTest, ALongListPreparedInSlicesFindsWhatItsPartsFind)
{
    const QList<Patient> base = generatedPatients();
    QList<Patient> patients;
    for (int copy = 0; patients.size() < 12'000; ++copy) {
        for (Patient p : base) {
            p.id += QStringLiteral("-%1").arg(copy);
            patients.append(p);
        }
    }
    constexpr qsizetype kPart = 1000; // short enough to be prepared in one piece
    std::vector<PatientSearchIndex> parts;
    for (qsizetype begin = 0; begin < patients.size(); begin += kPart)
        parts.emplace_back(patients.mid(begin, kPart));

    PatientSearchIndex index;
    index.setPrepared(PreparedPatientList::make(patients));
    ASSERT_EQ(index.patients(), patients);
    // The same list made a slice at a time on the preparing threads.
    PatientSearchIndex filled;
    filled.setPrepared(PreparedPatientList::make(patients.size(), [&](qsizetype begin, qsizetype end, Patient* out) {
        for (qsizetype k = begin; k < end; ++k)
            out[k] = patients.at(k);
    }));
    ASSERT_EQ(filled.patients(), patients);
    const QStringList queries{"0791", "962 78", "sa ah",          "samir al amin", "ahmad 12",
                              "احمد", "٠٧٨١",   "clinic.example", "bella قط",      "haddad"};
    for (const QString& query : queries) {
        QList<qsizetype> expected;
        for (std::size_t part = 0; part < parts.size(); ++part) {
            for (const qsizetype k : parts[part].search(query))
                expected.append(qsizetype(part) * kPart + k);
        }
        EXPECT_FALSE(expected.isEmpty()) << query.toStdString();
        EXPECT_EQ(index.search(query), expected) << query.toStdString();
        EXPECT_EQ(filled.search(query), expected) << query.toStdString();
    }

    // The long list is let go (freed elsewhere) when a new one comes.
    index.setPrepared(PreparedPatientList::make(samplePatients()));
    EXPECT_EQ(index.search(QStringLiteral("mad")), (QList<qsizetype>{0, 3}));
}

// "079" finds no stored +96279… number (only two digits after the zero), while
// "0791" does: typing on from a query that found nothing must look again.
TEST(PatientSearchIndexTest, TypingOnFindsNumbersTheShorterQueryMissed)
{
    PatientSearchIndex index(samplePatients());
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("079"))), QStringList{});
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("0791"))), QStringList{"sara"});
    // From a name search to a phone search and back.
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("12"))), QStringList{"nophone"});
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("123"))), QStringList{"sara"});
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("123a"))), QStringList{});
}

TEST(PatientSearchIndexTest, PositionsFollowTheListAndANewListReplacesTheOld)
{
    PatientSearchIndex index;
    EXPECT_TRUE(index.search(QStringLiteral("sara")).isEmpty());
    index.setPatients(samplePatients());
    EXPECT_EQ(index.search(QString()), (QList<qsizetype>{0, 1, 2, 3}));
    EXPECT_EQ(index.search(QStringLiteral("mad")), (QList<qsizetype>{0, 3}));
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("mad"), 1)), QStringList{"sara"});

    QList<Patient> changed = samplePatients();
    changed.removeFirst();
    changed[2].firstName = QStringLiteral("Mads");
    index.setPatients(changed);
    EXPECT_EQ(index.patients().size(), 3);
    EXPECT_EQ(index.search(QStringLiteral("mad")), (QList<qsizetype>{2}));
    EXPECT_EQ(idsOf(index.filter(QStringLiteral("mads"))), QStringList{"nophone"});
}

} // namespace
