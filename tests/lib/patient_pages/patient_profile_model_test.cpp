/*
 * Tests the helpers behind the patient profile and directory screens. It covers initials taken
 * from the English names, the split of a patient's appointments into upcoming and past around a
 * given instant, and the title and type line of an appointment row with their localized fallbacks.
 * It also covers copying a patient with only the active flag changed, and the directory list
 * model's counts, query trimming and row lookup. The small builders below set only the fields each
 * test reads, so every other field keeps its default.
 */
#include "core/localization/app_localizations.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_profile_model.h"

#include <gtest/gtest.h>

namespace {

using platform::DateTime;

// Builds a patient whose only set fields are the English first and last names, moved in from the
// arguments.
Patient named(QString first, QString last)
{
    Patient p;
    p.firstName = std::move(first);
    p.lastName = std::move(last);
    return p;
}

// Builds an appointment from an id, an optional start and a status that defaults to scheduled. A
// nullopt start stands for an undated appointment.
Appointment at(QString id, std::optional<DateTime> start, AppointmentStatus status = AppointmentStatus::scheduled)
{
    Appointment a;
    a.id = std::move(id);
    a.startAt = start;
    a.status = status;
    return a;
}

// Reduces a list to its ids in their order, so the order of a group can be compared as one string
// list.
QStringList ids(const QList<Appointment>& list)
{
    QStringList out;
    for (const Appointment& a : list)
        out << a.id;
    return out;
}

TEST(PatientInitials, TakesTheTrimmedFirstLettersOfTheEnglishNames)
{
    struct Case {
        const char* first;
        const char* last;
        const char* expected;
    };
    // Each name is trimmed before its first letter is taken and upper-cased. A blank name gives no
    // letter, so a blank first name still lets the last name's letter through, and two blank names
    // give an empty string.
    for (const Case& c :
         {Case{"sara", "haddad", "SH"}, Case{"  omar ", "   ", "O"}, Case{" ", "", ""}, Case{"", "noor", "N"}}) {
        EXPECT_EQ(patientInitials(named(QString::fromUtf8(c.first), QString::fromUtf8(c.last))),
                  QString::fromUtf8(c.expected))
            << c.first << "/" << c.last;
    }
    // Only the English names count. An Arabic name or an animal name supplies no initials.
    Patient arabicOnly = named({}, {});
    arabicOnly.nameAr = QStringLiteral("سارة حداد");
    arabicOnly.animalName = QStringLiteral("Bella");
    EXPECT_EQ(patientInitials(arabicOnly), QString());
}

TEST(PatientAppointmentGroups, SplitsByStartInstantAloneWithNowCountingAsUpcoming)
{
    const DateTime now = DateTime::utc(2026, 5, 10, 9, 0);
    // As the stream delivers them: latest start first.
    const QList<Appointment> list{
        at("far", now.add(std::chrono::hours(24 * 30)), AppointmentStatus::cancelled),
        at("soon", now.add(std::chrono::hours(1))),
        at("now", now),
        at("past-scheduled", now.subtract(std::chrono::minutes(1))),
        at("older", now.subtract(std::chrono::hours(72)), AppointmentStatus::noShow),
        at("undated", std::nullopt),
    };
    // Upcoming comes back earliest first and past comes back latest first. A start equal to now
    // counts as upcoming, and status plays no part, so the cancelled future one stays upcoming and
    // the scheduled one a minute ago is past. An undated appointment falls at the end of past.
    const PatientAppointmentGroups groups = splitPatientAppointments(list, now);
    EXPECT_EQ(ids(groups.upcoming), (QStringList{"now", "soon", "far"}));
    EXPECT_EQ(ids(groups.past), (QStringList{"past-scheduled", "older", "undated"}));

    EXPECT_TRUE(splitPatientAppointments({at("a", now.subtract(std::chrono::hours(24)))}, now).upcoming.isEmpty());
    EXPECT_TRUE(splitPatientAppointments({at("a", now.add(std::chrono::hours(24)))}, now).past.isEmpty());
}

TEST(PatientAppointmentRow, TitleFallsBackThroughServiceTitleAndTypeWithoutRepeatingTheType)
{
    const AppLocalizations en(QStringLiteral("en"));
    Appointment a;
    // With no service name, title or type, the title is the generic word and there is no type
    // line.
    EXPECT_EQ(patientAppointmentTitle(a), QStringLiteral("Appointment"));
    EXPECT_EQ(patientAppointmentTypeLine(a, en), std::nullopt);

    a.legacyType = QStringLiteral("Consultation");
    EXPECT_EQ(patientAppointmentTitle(a), QStringLiteral("Consultation"));
    EXPECT_EQ(patientAppointmentTypeLine(a, en), std::nullopt) << "the type is already the title";

    a.legacyTitle = QStringLiteral("Check-up");
    EXPECT_EQ(patientAppointmentTitle(a), QStringLiteral("Check-up"));
    // Once a title outranks the type, the type is shown on its own line.
    EXPECT_EQ(patientAppointmentTypeLine(a, en), QStringLiteral("Consultation"));

    a.serviceName = QStringLiteral("Dental cleaning");
    EXPECT_EQ(patientAppointmentTitle(a), QStringLiteral("Dental cleaning")) << "stored names are not translated";

    // In Arabic the fallbacks are the interface's words.
    const AppLocalizations ar(QStringLiteral("ar"));
    Appointment plain;
    // The generic word and the known legacy type come from the localization, so they follow the
    // interface language.
    EXPECT_EQ(patientAppointmentTitle(plain, ar), QStringLiteral("موعد"));
    plain.legacyType = QStringLiteral("Follow-up");
    EXPECT_EQ(patientAppointmentTitle(plain, ar), QStringLiteral("متابعة"));
    EXPECT_EQ(patientAppointmentTypeLine(plain, ar), std::nullopt) << "the type is already the title";
}

TEST(PatientWithActive, ChangesOnlyTheFlag)
{
    Patient p = named(QStringLiteral("Sara"), QStringLiteral("Haddad"));
    p.id = QStringLiteral("p1");
    p.phone = QStringLiteral("+962791234567");
    p.updatedAt = DateTime::utc(2026, 1, 1);
    // Turning the flag back on must give a patient equal to the original, which shows that the id,
    // phone and stamp were not touched.
    Patient off = patientWithActive(p, false);
    EXPECT_FALSE(off.active);
    off.active = true;
    EXPECT_EQ(off, p);
}

TEST(PatientDirectoryModel, CountsAndRowsFollowTheSnapshotAndTheQuery)
{
    PatientDirectoryModel model;
    EXPECT_FALSE(model.hasList());
    QList<Patient> patients;
    // Builds 120 patients named Name0 to Name119, with every even index active. Their search names
    // are built by the same normalizer the model of a patient uses.
    for (int i = 0; i < 120; ++i) {
        Patient p = named(QStringLiteral("Name%1").arg(i), QStringLiteral("Family"));
        p.id = QStringLiteral("p%1").arg(i);
        p.searchName = Patient::normalizeSearchName(p.firstName, p.lastName);
        p.active = i % 2 == 0;
        patients << p;
    }
    model.setPatients(patients);
    EXPECT_TRUE(model.hasList());
    EXPECT_EQ(model.totalCount(), 120);
    EXPECT_EQ(model.rowCount(), 120);

    model.setQuery(QStringLiteral("  name11 "));
    // name11 and name110..name119
    EXPECT_EQ(model.query(), QStringLiteral("name11"));
    // The query is stored trimmed, and the rows keep the snapshot's order among the matches.
    EXPECT_EQ(model.matchCount(), 11);
    // A row key is "patient-row-" followed by the id. p11 has an odd index, so its active role is
    // false.
    EXPECT_EQ(model.data(model.index(0), PatientDirectoryModel::KeyRole).toString(), QStringLiteral("patient-row-p11"));
    EXPECT_EQ(model.data(model.index(0), PatientDirectoryModel::ActiveRole).toBool(), false);
    // rowOf is an index among the filtered rows, not the whole snapshot. An id that the query
    // filters out gives -1.
    EXPECT_EQ(model.rowOf(QStringLiteral("p115")), 6); // after p11 and p110..p114
    EXPECT_EQ(model.rowOf(QStringLiteral("p2")), -1);

    // A new snapshot keeps the query.
    patients.removeAt(11);
    model.setPatients(patients);
    // Removing p11 drops one match and one from the total, while the query stays applied to the
    // new snapshot.
    EXPECT_EQ(model.matchCount(), 10);
    EXPECT_EQ(model.totalCount(), 119);
}

} // namespace
