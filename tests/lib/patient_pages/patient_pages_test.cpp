// The patients section inside the real workspace over a temporary store: the
// directory, its search, the profile and its actions. A second process
// (olvex-admin) writes into the same store file to show that outside changes
// reach the open directory and profile.

#include "lib/workspace/workspace_test_support.h"

#include "platform/launcher/link_launcher.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_form_drawer.h"
#include "screens/patients/patient_profile_page.h"
#include "widgets/app_dialog.h"
#include "widgets/status_badges.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QStackedWidget>
#include <QToolButton>

namespace {

using namespace workspace_test;
using olvex_test::processEventsUntil;

// In a seed row, an empty phone or email string means the field is left out of the stored patient.
struct SeedPatient {
    const char* id;
    const char* first;
    const char* last;
    const char* nameAr;
    const char* phone;
    const char* email;
    bool active;
};

// Omar's Arabic name begins with alef with hamza, which the plain-alef query "احمد" in the search
// test must still find; Lina is inactive and has no phone.
const SeedPatient kPatients[] = {
    {"p-a1", "Bella", "Hart", "بيلا هارت", "+962791234567", "bella@example.com", true},
    {"p-a2", "Omar", "Said", "أحمد سعيد", "+962781112233", "", true},
    {"p-lina", "Lina", "Noor", "لينا نور", "", "lina@example.com", false},
};

class PatientPagesTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        for (const SeedPatient& p : kPatients) {
            platform::ValueMap data{{"firstName", p.first},
                                    {"lastName", p.last},
                                    {"searchName", Patient::normalizeSearchName(p.first, p.last)},
                                    {"nameAr", QString::fromUtf8(p.nameAr)},
                                    {"active", p.active}};
            // A phone is stored twice, as entered and as phoneNormalized, both with the same text
            // here.
            if (*p.phone) {
                data.insert("phone", p.phone);
                data.insert("phoneNormalized", p.phone);
            }
            if (*p.email)
                data.insert("email", p.email);
            put(FirestorePaths::patients(kClinic) + "/" + p.id, data);
        }
        // Bella's visits around the fixed clock (Wednesday 12 March 2025,
        // 10:00 in Amman): one just past, one at this very minute, one later,
        // and a cancelled one in the following week.
        putVisit("b1", "p-a1", amman(2025, 3, 11, 9, 0), "completed", "Vaccination");
        putVisit("b2", "p-a1", amman(2025, 3, 12, 10, 0), "scheduled", "Check-up");
        putVisit("b3", "p-a1", amman(2025, 3, 13, 14, 0), "scheduled", "");
        putVisit("b4", "p-a1", amman(2025, 3, 18, 9, 0), "cancelled", "Booster");
    }

    // Every visit lasts one hour, with type Consultation, the Asia/Amman time zone and
    // schemaVersion 2; the start and end go in as timestamps.
    void putVisit(const QString& id, const QString& patientId, const platform::DateTime& start, const QString& status,
                  const QString& title)
    {
        platform::ValueMap data{{"patientId", patientId},
                                {"patient_name", "Bella Hart"},
                                {"startAt", platform::Timestamp::fromDateTime(start)},
                                {"endAt", platform::Timestamp::fromDateTime(start.add(std::chrono::hours(1)))},
                                {"timezone", "Asia/Amman"},
                                {"status", status},
                                {"type", "Consultation"},
                                {"schemaVersion", 2}};
        // An empty title leaves the key out, so b3 covers a visit with no title.
        if (!title.isEmpty())
            data.insert("title", title);
        put(appointmentPath(id), data);
    }

    void TearDown() override
    {
        // The link opener is reset so that a replacement installed by one test, such as the
        // failing WhatsApp opener, does not reach the next test.
        platform::LinkLauncher::setOpener({});
        WorkspaceFixture::TearDown();
    }

    // This opens the workspace at the given size and language, clicks the patients navigation
    // button, and waits until the directory model has its list. Checks use EXPECT, so the helper
    // still returns to its caller.
    PatientDirectoryPage* openDirectory(QSize size = {1280, 720}, const QString& language = QStringLiteral("en"))
    {
        open(size, language);
        QTest::mouseClick(find<QAbstractButton>(QStringLiteral("nav-patients")), Qt::LeftButton);
        auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
        EXPECT_NE(directory, nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return directory->model()->hasList(); }));
        return directory;
    }

    // This returns patient ids in model row order, which lets tests compare both sorting and
    // filtering.
    static QStringList rowIds(const PatientDirectoryPage* directory)
    {
        QStringList ids;
        for (int row = 0; row < directory->model()->rowCount(); ++row)
            ids << directory->model()->patientAt(row).id;
        return ids;
    }

    // The field is cleared first, so each search starts from empty text instead of adding to the
    // last query.
    void search(const QString& text)
    {
        auto* field = find<QLineEdit>(QStringLiteral("patient-directory-search"));
        field->clear();
        // Key by key, as a person types; QTest's own key clicks know ASCII only.
        for (const QChar c : text) {
            // Each key event carries the character as its text with Key_unknown, so Arabic letters
            // and Arabic-Indic digits reach the line edit as typed text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    // Whether a snack bar shows the text (a replaced bar may still be fading out).
    bool snackBarShows(const QString& text) const
    {
        // Every snack-bar label is checked, not just the first one, because an older bar can still
        // exist while the new one appears.
        return processEventsUntil([&] {
            for (const QLabel* label : m_scope->findChildren<QLabel*>(QStringLiteral("snack-bar-text"))) {
                if (label->text() == text)
                    return true;
            }
            return false;
        });
    }

    // This returns the directory's count label, such as "3 patients" with no filter or "1 of 3"
    // while a search matches one patient.
    QString countText() const { return find<QLabel>(QStringLiteral("patient-directory-count"))->text(); }

    // The row is found by its "patient-row-<id>" key, made current, and opened with Return. The
    // helper then waits until the profile named after that id is found and visible.
    PatientProfilePage* openProfile(PatientDirectoryPage* directory, const QString& id)
    {
        const QModelIndex index = directory->rowIndex(QStringLiteral("patient-row-") + id);
        EXPECT_TRUE(index.isValid());
        QListView* table = directory->table();
        table->setFocus();
        table->setCurrentIndex(index);
        QTest::keyClick(table, Qt::Key_Return);
        PatientProfilePage* profile = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            profile = find<PatientProfilePage>(QStringLiteral("patient-profile-") + id);
            return profile != nullptr && profile->isVisible();
        }));
        return profile;
    }

    // This runs olvex-admin against this fixture's store file through --store, and waits up to 60
    // seconds. On a timeout or a non-zero exit it records the process's stderr as a failure and
    // returns false.
    bool runAdmin(const QStringList& arguments)
    {
        QProcess admin;
        admin.start(QStringLiteral(OLVEX_ADMIN_EXE), QStringList{QStringLiteral("--store"), m_storePath} + arguments);
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0) {
            ADD_FAILURE() << admin.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }
};

TEST_F(PatientPagesTest, DirectoryListsEveryPatientAndSearchesNamesPhonesAndArabicDigits)
{
    PatientDirectoryPage* directory = openDirectory();
    // The search names "bella hart", "lina noor" and "omar said" sort to p-a1, p-lina, p-a2,
    // whether or not the patient is active.
    EXPECT_EQ(rowIds(directory), (QStringList{"p-a1", "p-lina", "p-a2"})) << "ordered by search name";
    EXPECT_EQ(countText(), QStringLiteral("3 patients"));
    EXPECT_EQ(directory->model()->data(directory->rowIndex("patient-row-p-lina"), PatientDirectoryModel::ActiveRole),
              false)
        << "inactive patients are listed";

    // Each query narrows the three patients to one, so every case expects the "1 of 3" count.
    const struct {
        const char* query;
        QStringList ids;
        const char* count;
    } cases[] = {
        {"bella", {"p-a1"}, "1 of 3"},          {"0791234", {"p-a1"}, "1 of 3"},
        {"٠٧٩١٢٣", {"p-a1"}, "1 of 3"},         // Arabic-Indic digits
        {"احمد", {"p-a2"}, "1 of 3"},           // alef forms match
        {"lina@example", {"p-lina"}, "1 of 3"}, // e-mail
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure in this loop with the query that caused it.
        SCOPED_TRACE(c.query);
        search(QString::fromUtf8(c.query));
        EXPECT_EQ(rowIds(directory), c.ids);
        EXPECT_EQ(countText(), QString::fromLatin1(c.count));
        // While a search has matches, the list area stays on its table page and not on the
        // no-match page.
        EXPECT_EQ(find<QStackedWidget>(QStringLiteral("patient-directory-list-area"))->currentWidget()->objectName(),
                  QStringLiteral("patient-directory-box"));
    }

    // A query that matches no one switches the stacked area to the no-match page, which offers a
    // new-patient button and the clear button.
    search(QStringLiteral("nobody here"));
    auto* area = find<QStackedWidget>(QStringLiteral("patient-directory-list-area"));
    EXPECT_EQ(area->currentWidget()->objectName(), QStringLiteral("patient-directory-no-match"));
    EXPECT_TRUE(find(QStringLiteral("patient-directory-no-match-new"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("patient-directory-search-clear"))->isVisible());
    // The clear button empties the field, brings back all three rows and then hides itself.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("patient-directory-search-clear")), Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-directory-search"))->text(), QString());
    EXPECT_EQ(rowIds(directory).size(), 3);
    EXPECT_FALSE(find(QStringLiteral("patient-directory-search-clear"))->isVisible());
}

TEST_F(PatientPagesTest, DirectoryIsCompactBelow760PixelsAndKeepsTheKeyboardRowOnARemoteChange)
{
    PatientDirectoryPage* directory = openDirectory({1280, 720});
    EXPECT_FALSE(directory->isCompact());
    EXPECT_TRUE(find(QStringLiteral("patient-directory-column-email"))->isVisible());
    // The compact sidebar and the page's margins take the rest: the table's
    // area is below 760 pixels in a window of 860.
    m_scope->resize(860, 720);
    // A wait is needed because the compact mode switches only after the resize has been laid out.
    EXPECT_TRUE(processEventsUntil([&] { return directory->isCompact(); }));
    EXPECT_FALSE(find(QStringLiteral("patient-directory-column-email"))->isVisible());

    QListView* table = directory->table();
    table->setFocus();
    // p-a2 is the third row, so pressing Up moves the current row to p-lina, the second.
    table->setCurrentIndex(directory->rowIndex(QStringLiteral("patient-row-p-a2")));
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(directory->model()->patientAt(table->currentIndex().row()).id, QStringLiteral("p-lina"));

    // Adam Zed sorts first by "adam zed" and pushes every row down by one; the checks below show
    // the current row follows p-lina and not the old row number, and that the table keeps focus.
    put(FirestorePaths::patients(kClinic) + "/p-a9",
        platform::ValueMap{{"firstName", "Adam"}, {"lastName", "Zed"}, {"searchName", "adam zed"}, {"active", true}});
    EXPECT_TRUE(processEventsUntil([&] { return directory->model()->totalCount() == 4; }));
    EXPECT_TRUE(table->hasFocus());
    EXPECT_EQ(directory->model()->patientAt(table->currentIndex().row()).id, QStringLiteral("p-lina"));
}

TEST_F(PatientPagesTest, ProfileShowsContactAndAppointmentsAndDeactivatesAndReactivates)
{
    PatientDirectoryPage* directory = openDirectory();
    PatientProfilePage* profile = openProfile(directory, QStringLiteral("p-a1"));
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(directory->isVisible()) << "the profile stands over the directory";
    // The avatar shows the initials of the first and last names: Bella Hart gives BH.
    EXPECT_EQ(find<QLabel>(QStringLiteral("patient-profile-avatar"))->text(), QStringLiteral("BH"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("patient-phone-value"))->text(), QStringLiteral("+962791234567"));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("patient-open-whatsapp"))->isEnabled());

    // The visit at this very minute is upcoming; a cancelled one in the
    // future too.
    PatientAppointmentsModel* rows = profile->appointmentsModel();
    // Appointments load after the profile appears, so the rows are read only once there are some.
    ASSERT_TRUE(processEventsUntil([&] { return rows->rowCount() > 0; }));
    QStringList shown;
    for (int row = 0; row < rows->rowCount(); ++row)
        shown << (rows->rowAt(row).kind == PatientAppointmentsModel::Kind::appointment ? rows->rowAt(row).appointment.id
                                                                                       : rows->rowAt(row).group);
    // Header rows add their group name and appointment rows add their id; the empty entry is a
    // non-appointment row whose group text is empty.
    EXPECT_EQ(shown.join(','), QStringLiteral("Upcoming,b2,b3,b4,,Past,b1,a1"));

    // Copy the phone number.
    QApplication::clipboard()->clear();
    // The clipboard is cleared beforehand, so the check cannot pass on text from an earlier copy.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("patient-copy-phone")), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("+962791234567"));
    EXPECT_TRUE(snackBarShows(QStringLiteral("Phone number copied.")));

    // Deactivate: declining changes nothing, confirming stores it.
    auto* newAppointment = find<QAbstractButton>(QStringLiteral("profile-new-appointment-button"));
    EXPECT_TRUE(newAppointment->isEnabled());
    // Deactivating first opens a confirmation dialog; Escape declines it.
    profile->toggleActiveAction()->trigger();
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (dialog = find<AppDialog>("deactivate-patient-dialog")) != nullptr; }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The dialog must be gone before the active flag is checked, or the check could run before the
    // decline is handled.
    EXPECT_TRUE(processEventsUntil([&] { return find<AppDialog>("deactivate-patient-dialog") == nullptr; }));
    EXPECT_TRUE(profile->patient().active);

    profile->toggleActiveAction()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return (dialog = find<AppDialog>("deactivate-patient-dialog")) != nullptr; }));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("deactivate-patient-confirm")), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !profile->patient().active; }));
    // The stored document is read back, so the test checks the write and not only the page's copy
    // of the patient.
    EXPECT_EQ(read(FirestorePaths::patients(kClinic) + "/p-a1").data()->value("active"), platform::Value(false));
    // An inactive patient cannot be booked: the new-appointment button is disabled, and its
    // tooltip says why.
    EXPECT_FALSE(newAppointment->isEnabled());
    EXPECT_EQ(newAppointment->toolTip(), QStringLiteral("Reactivate this patient to book appointments"));
    EXPECT_EQ(profile->findChild<PatientStatusBadge*>(QStringLiteral("patient-status-badge"))->label(),
              QStringLiteral("Inactive"));
    EXPECT_TRUE(snackBarShows(QStringLiteral("Patient deactivated.")));
    EXPECT_EQ(profile->toggleActiveAction()->text(), QStringLiteral("Reactivate patient"));

    // Reactivation asks nothing.
    profile->toggleActiveAction()->trigger();
    // A second trigger reactivates at once, with no dialog, and writes active true back to the
    // store.
    EXPECT_TRUE(processEventsUntil([&] { return profile->patient().active; }));
    EXPECT_EQ(find<AppDialog>("deactivate-patient-dialog"), nullptr);
    EXPECT_TRUE(newAppointment->isEnabled());
    EXPECT_EQ(read(FirestorePaths::patients(kClinic) + "/p-a1").data()->value("active"), platform::Value(true));

    // Back returns to the directory with its search kept.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("patient-profile-back")), Qt::LeftButton);
    // The directory is shown again once the profile is left.
    EXPECT_TRUE(processEventsUntil([&] { return directory->isVisible(); }));
}

TEST_F(PatientPagesTest, ProfileWithoutPhoneOrLinkAndAFailedWhatsAppLaunch)
{
    PatientDirectoryPage* directory = openDirectory();
    PatientProfilePage* lina = openProfile(directory, QStringLiteral("p-lina"));
    ASSERT_NE(lina, nullptr);
    // Lina has no phone, so the value reads "Not provided", the copy button is hidden, and
    // WhatsApp is disabled with a tooltip.
    EXPECT_EQ(find<QLabel>(QStringLiteral("patient-phone-value"))->text(), QStringLiteral("Not provided"));
    EXPECT_FALSE(find(QStringLiteral("patient-copy-phone"))->isVisible());
    auto* whatsApp = find<QAbstractButton>(QStringLiteral("patient-open-whatsapp"));
    EXPECT_FALSE(whatsApp->isEnabled());
    EXPECT_EQ(whatsApp->toolTip(), QStringLiteral("No valid WhatsApp number for this patient"));
    // Lina is inactive, so booking is disabled here as well.
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("profile-new-appointment-button"))->isEnabled());
    // With no visits, the profile shows its empty state instead of the list.
    ASSERT_TRUE(processEventsUntil([&] { return find(QStringLiteral("patient-appointments-empty"))->isVisible(); }));

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("patient-profile-back")), Qt::LeftButton);
    PatientProfilePage* bella = openProfile(directory, QStringLiteral("p-a1"));
    ASSERT_NE(bella, nullptr);
    QUrl opened;
    // The opener records the URL and reports failure, so no real app opens and the page must show
    // its retry snack bar.
    platform::LinkLauncher::setOpener([&](const QUrl& url) {
        opened = url;
        return false;
    });
    QTest::mouseClick(bella->findChild<QAbstractButton*>(QStringLiteral("patient-open-whatsapp")), Qt::LeftButton);
    EXPECT_TRUE(snackBarShows(QStringLiteral("Could not open WhatsApp. Try again.")));
    // The page still built the WhatsApp link, which the opener received with host wa.me.
    EXPECT_EQ(opened.host(), QStringLiteral("wa.me"));
}

TEST_F(PatientPagesTest, ChangesWrittenByAnotherProcessReachTheOpenDirectoryAndProfile)
{
    PatientDirectoryPage* directory = openDirectory();
    // The admin tool updates only the first name of Omar's document in the same store file the
    // workspace has open.
    ASSERT_TRUE(runAdmin({QStringLiteral("doc"), QStringLiteral("update"),
                          FirestorePaths::patients(kClinic) + QStringLiteral("/p-a2"),
                          QStringLiteral(R"({"firstName": "Omran"})")}));
    // The change comes from another process, so the wait allows up to 10 seconds for it to reach
    // the directory model.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return directory->model()->patientAt(directory->rowIndex("patient-row-p-a2").row()).firstName == "Omran";
        },
        10000));

    PatientProfilePage* profile = openProfile(directory, QStringLiteral("p-lina"));
    ASSERT_NE(profile, nullptr);
    // The new visit for Lina uses "$timestamp" values: 08:00 to 09:00 UTC on 20 March 2025, after
    // the fixed clock.
    ASSERT_TRUE(runAdmin({QStringLiteral("doc"), QStringLiteral("set"), appointmentPath(QStringLiteral("x1")),
                          QStringLiteral(R"({"patientId": "p-lina", "patient_name": "Lina Noor", "title": "Walk-in",
                    "startAt": {"$timestamp": "2025-03-20T08:00:00.000000Z"},
                    "endAt": {"$timestamp": "2025-03-20T09:00:00.000000Z"},
                    "timezone": "Asia/Amman", "status": "scheduled", "schemaVersion": 2})")}));
    // The profile that was open picks up the new visit by id, and its list replaces the empty
    // state.
    EXPECT_TRUE(
        processEventsUntil([&] { return profile->appointmentsModel()->rowOf(QStringLiteral("x1")) >= 0; }, 10000));
    EXPECT_TRUE(find(QStringLiteral("patient-appointments-list"))->isVisible());
}

TEST_F(PatientPagesTest, TheOpenProfileAndItsEditFormFollowThePatientChangedOnAnotherComputer)
{
#ifndef OLVEX_ADMIN_EXE
    // Without the admin executable this test is skipped, since it cannot write from a second
    // process.
    GTEST_SKIP() << "olvex-admin is not built";
#else
    PatientDirectoryPage* directory = openDirectory();
    PatientProfilePage* profile = openProfile(directory, QStringLiteral("p-a1"));
    ASSERT_NE(profile, nullptr);
    // Both phone fields are changed, so the shown phone and the normalized phone stay the same.
    ASSERT_TRUE(runAdmin({QStringLiteral("doc"), QStringLiteral("update"),
                          FirestorePaths::patients(kClinic) + QStringLiteral("/p-a1"),
                          QStringLiteral(R"({"phone": "+962790000099", "phoneNormalized": "+962790000099"})")}));
    EXPECT_TRUE(processEventsUntil(
        [&] { return find<QLabel>(QStringLiteral("patient-phone-value"))->text() == "+962790000099"; }, 10000));
    EXPECT_EQ(profile->patient().phone, QStringLiteral("+962790000099"));

    // The form starts from the stored patient, and an unchanged save keeps
    // the other computer's phone.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("edit-patient-button")), Qt::LeftButton);
    QLineEdit* phone = nullptr;
    // The form is used only after its phone field is visible and it has finished loading from the
    // store.
    ASSERT_TRUE(processEventsUntil([&] {
        phone = find<QLineEdit>(QStringLiteral("patient-phone"));
        auto* form = find<PatientFormDrawer>(QStringLiteral("patient-form"));
        return phone && phone->isVisible() && form && !form->isLoading();
    }));
    // The form starts from the stored phone, not from the phone the profile had when it opened.
    EXPECT_EQ(phone->text(), QStringLiteral("+962790000099"));
    // Saving without edits must not write an older phone back over the other computer's change.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("patient-form-save")), Qt::LeftButton);
    EXPECT_TRUE(snackBarShows(QStringLiteral("Changes saved.")));
    // The stored phone is still the one the admin tool wrote.
    EXPECT_EQ(read(FirestorePaths::patients(kClinic) + "/p-a1").get(QStringLiteral("phone")).toString(),
              QStringLiteral("+962790000099"));
#endif
}

} // namespace
