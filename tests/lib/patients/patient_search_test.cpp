#include "core/utils/patient_search.h"

#include <gtest/gtest.h>

#include <ostream>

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
        SearchCase{"vet.example", {"bella"}}, SearchCase{"sara.a@", {"sara"}}));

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

} // namespace
