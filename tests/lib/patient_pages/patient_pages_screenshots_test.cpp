// Screenshots of the patient directory and a profile in both languages, to
// look at; written only when OLVEX_SCREENSHOT_DIR names a folder:
// <dir>/patients-<language>-<width>x<height>.png and
// <dir>/patient-profile-<language>.png.

#include "lib/workspace/workspace_test_support.h"

#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"
#include "support/case_names.h"

#include <QAbstractButton>
#include <QDir>
#include <QListView>

namespace {

using namespace workspace_test;
using olvex_test::processEventsFor;
using olvex_test::processEventsUntil;

// Each run takes a language code and a window size; the Combine below yields six runs, two
// languages by three sizes, and each writes its own directory file.
class PatientPagesScreenshots : public WorkspaceFixture,
                                public ::testing::WithParamInterface<std::tuple<const char*, QSize>> {
protected:
    void SetUp() override
    {
        // The variable is read before the base SetUp, so when it is unset the run is skipped
        // before any workspace or store is made.
        m_dir = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            GTEST_SKIP() << "set OLVEX_SCREENSHOT_DIR to write screenshots";
        WorkspaceFixture::SetUp();
        // The seed rows use an empty phone or email to mean that the field is absent from the
        // stored document.
        const struct {
            const char* id;
            const char* first;
            const char* last;
            const char* nameAr;
            const char* phone;
            const char* email;
            bool active;
        } patients[] = {
            {"p-a1", "Bella", "Hart", "بيلا هارت", "+962791234567", "bella.hart@example.com", true},
            {"p-a2", "Omar", "Said", "عمر سعيد", "+962781112233", "", true},
            {"p-a3", "Lina", "Noor", "لينا نور", "", "lina@example.com", false},
            {"p-a4", "Sami", "Haddad", "سامي حداد", "+962795550101", "sami.haddad@clinic-mail.example", true},
            {"p-a5", "Rana", "Aziz", "رنا عزيز", "+962770001122", "", true},
        };
        for (const auto& p : patients) {
            platform::ValueMap data{{"firstName", p.first},
                                    {"lastName", p.last},
                                    {"searchName", Patient::normalizeSearchName(p.first, p.last)},
                                    {"nameAr", QString::fromUtf8(p.nameAr)},
                                    {"active", p.active}};
            // The first character is tested, so an empty string leaves the key out of the document
            // rather than storing an empty value.
            if (*p.phone)
                data.insert("phone", p.phone);
            if (*p.email)
                data.insert("email", p.email);
            // Each document id is joined to the clinic's patients collection path, so p-a1 becomes
            // that path plus "/p-a1".
            put(FirestorePaths::patients(kClinic) + "/" + p.id, data);
        }
    }

    QString m_dir;
};

TEST_P(PatientPagesScreenshots, DirectoryAndProfile)
{
    // GetParam is a tuple of language code and window size, for example ("ar", 1920x1080).
    const QString language = QString::fromLatin1(std::get<0>(GetParam()));
    const QSize size = std::get<1>(GetParam());
    open(size, language);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-patients")), Qt::LeftButton);
    auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
    // The directory is captured only once its model holds the list; the further 300 ms below gives
    // pending events time to run before the grab.
    ASSERT_TRUE(processEventsUntil([&] { return directory->model()->hasList(); }));
    processEventsFor(300);
    // mkpath creates the folder and any missing parents, so a fresh OLVEX_SCREENSHOT_DIR works.
    QDir().mkpath(m_dir);
    // Both numbers are filled in turn, so English at 1920x1080 writes patients-en-1920x1080.png.
    EXPECT_TRUE(m_scope->grab().save(
        QStringLiteral("%1/patients-%2-%3x%4.png").arg(m_dir, language).arg(size.width()).arg(size.height())));

    // Only the 1280-wide run goes on to the profile, because the profile file name has no size in
    // it; this gives one profile shot per language.
    if (size.width() != 1280)
        return;
    QListView* table = directory->table();
    table->setFocus();
    // Selecting Bella's row and pressing Return opens her profile through the keyboard path of the
    // table.
    table->setCurrentIndex(directory->rowIndex(QStringLiteral("patient-row-p-a1")));
    QTest::keyClick(table, Qt::Key_Return);
    PatientProfilePage* profile = nullptr;
    // The wait lasts until the profile exists and its appointments model has at least one row, so
    // the shot does not show an empty list.
    ASSERT_TRUE(processEventsUntil([&] {
        profile = find<PatientProfilePage>(QStringLiteral("patient-profile-p-a1"));
        return profile && profile->appointmentsModel()->rowCount() > 0;
    }));
    processEventsFor(300);
    EXPECT_TRUE(m_scope->grab().save(QStringLiteral("%1/patient-profile-%2.png").arg(m_dir, language)));
}

// NameByData names each instance from its parameters, so a run can be picked out by language and
// size.
INSTANTIATE_TEST_SUITE_P(Sizes, PatientPagesScreenshots,
                         ::testing::Combine(::testing::Values("en", "ar"),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080), QSize(860, 640))),
                         olvex_test::NameByData());

} // namespace
