/*
 * Drives the patient side-panel form end to end over a temporary store. Each test seeds a clinic,
 * opens a window, runs showPatientFormDrawer in the background into a shared Outcome, then types
 * and clicks controls by object name and reads both the widgets and the stored documents. The
 * outcome stays not done while the form is open; a successful save completes it with the stored
 * patient, and cancel or Escape completes it without one. The tests cover creating and editing,
 * messages in English and Arabic, animal types, writes of changed fields only, a change made by a
 * second process, conflicts, the lock while saving, failures, and the Tab order.
 */
#include "screens/patients/patient_form_drawer.h"

#include "panel_test_support.h"
#include "widgets/app_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using panel_test::kClinic;
using panel_test::kUid;
using panel_test::Outcome;

namespace {

class PatientFormTest : public panel_test::PanelFixture {
protected:
    // The member is always the fixture's kUid; the clinic id is a parameter so one test can point
    // the form at a clinic path that cannot be read.
    PatientRepository repository(const QString& clinicId = kClinic) const
    {
        return PatientRepository(clinicId, kUid, m_store);
    }

    // Opens the form and waits until it has read the clinic's settings.
    std::shared_ptr<Outcome<std::optional<Patient>>> openForm(std::optional<Patient> patient = std::nullopt,
                                                              const QString& clinicId = kClinic)
    {
        // Shared with runInto, which fills it when the drawer's task finishes; tests poll done and
        // read value afterwards.
        auto outcome = std::make_shared<Outcome<std::optional<Patient>>>();
        runInto(showPatientFormDrawer(m_page, repository(clinicId), std::move(patient)), outcome);
        m_form = waitFor<PatientFormDrawer>(QStringLiteral("patient-form"));
        EXPECT_NE(m_form, nullptr);
        // Only the seeded clinic is waited on: for any other id the settings read is expected to
        // fail, and that test inspects the error itself.
        if (m_form && clinicId == kClinic) {
            EXPECT_TRUE(settle([&] { return !m_form->isLoading(); }));
        }
        return outcome;
    }

    // Only the three required person fields; the English names and the e-mail stay blank.
    void fillPerson()
    {
        type(QStringLiteral("patient-first-name-ar"), QStringLiteral("أحمد"));
        type(QStringLiteral("patient-last-name-ar"), QStringLiteral("الخطيب"));
        type(QStringLiteral("patient-phone"), QStringLiteral("0791234567"));
    }

    // Reads every document of the seeded clinic's patients collection straight from the store, to
    // see what a save actually wrote.
    QList<platform::DocumentSnapshot> storedPatients()
    {
        auto query = m_store.collection(FirestorePaths::patients(kClinic)).get();
        return olvex_test::await(std::move(query)).docs();
    }

    // The parent page for the drawer, set by each test from openWindow.
    QWidget* m_page = nullptr;
    // A QPointer, so it turns null once the drawer is deleted after it closes.
    QPointer<PatientFormDrawer> m_form;
};

TEST_F(PatientFormTest, CreatesAPersonAndCompletesWithTheNewId)
{
    seedClinic(false);
    m_page = openWindow();
    auto outcome = openForm();
    // A new patient in a non-veterinary clinic: the title says patient, the animal fields are
    // hidden, and the focus lands in the Arabic first name.
    EXPECT_EQ(find<QLabel>(QStringLiteral("side-panel-title"))->text(), QStringLiteral("New patient"));
    EXPECT_FALSE(find(QStringLiteral("animal-name"))->isVisible());
    EXPECT_TRUE(settle([&] { return QApplication::focusWidget() == find(QStringLiteral("patient-first-name-ar")); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

    fillPerson();
    // Only the English first name is typed: lastName must then stay blank instead of taking the
    // Arabic family name.
    type(QStringLiteral("patient-first-name"), QStringLiteral("Ahmad"));
    type(QStringLiteral("patient-email"), QStringLiteral(" ahmad@example.com "));
    // Enter in the e-mail field saves.
    QTest::keyClick(find(QStringLiteral("patient-email")), Qt::Key_Return);
    // Enter saves through the same path as the Save button, so the outcome completes.
    ASSERT_TRUE(settle([&] { return outcome->done; }));

    ASSERT_TRUE(outcome->value && *outcome->value);
    const Patient saved = **outcome->value;
    EXPECT_FALSE(saved.id.isEmpty());
    EXPECT_EQ(saved.firstName, QStringLiteral("Ahmad"));
    EXPECT_EQ(saved.lastName, QString());
    EXPECT_EQ(saved.nameAr, QStringLiteral("أحمد الخطيب"));
    EXPECT_EQ(saved.phone, QStringLiteral("+962791234567"));
    EXPECT_EQ(saved.email, QStringLiteral("ahmad@example.com"));
    // The returned patient has no creation stamps, while the stored document below has createdBy
    // set to the member, so the stamps are added in the store.
    EXPECT_FALSE(saved.createdAt || saved.createdBy);

    const auto stored = read(FirestorePaths::patients(kClinic) + QLatin1Char('/') + saved.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("phoneNormalized")).toString(), QStringLiteral("+962791234567"));
    EXPECT_EQ(stored->value(QStringLiteral("createdBy")).toString(), kUid);
    // searchName comes from the English first name, lowercased, since that is the record's
    // firstName.
    EXPECT_EQ(stored->value(QStringLiteral("searchName")).toString(), QStringLiteral("ahmad"));
    // A successful save closes the side panel.
    EXPECT_TRUE(settle([&] { return find(QStringLiteral("side-panel")) == nullptr; }));
}

TEST_F(PatientFormTest, ShowsEveryMessageAtOnceAndStoresNothing)
{
    seedClinic(false);
    m_page = openWindow();
    auto outcome = openForm();
    // Latin letters in an Arabic field, a number without a country code, and an e-mail with no
    // dot, with the family name left blank.
    type(QStringLiteral("patient-first-name-ar"), QStringLiteral("Ahmad"));
    type(QStringLiteral("patient-phone"), QStringLiteral("12345"));
    type(QStringLiteral("patient-email"), QStringLiteral("ahmad@example"));
    click(QStringLiteral("patient-form-save"));
    // A fixed wait rather than settle: nothing completes here, so the test only lets the messages
    // appear.
    olvex_test::processEventsFor(100);

    EXPECT_EQ(messageOf(QStringLiteral("patient-first-name-ar")), QStringLiteral("Use Arabic letters and spaces only"));
    EXPECT_EQ(messageOf(QStringLiteral("patient-last-name-ar")), QStringLiteral("Enter the family name in Arabic"));
    EXPECT_EQ(messageOf(QStringLiteral("patient-phone")),
              QStringLiteral("Include the country code for non-Jordanian numbers"));
    EXPECT_EQ(messageOf(QStringLiteral("patient-email")), QStringLiteral("Enter a valid email address"));
    // The English first name is optional and left blank, so it shows no message.
    EXPECT_EQ(messageOf(QStringLiteral("patient-first-name")), QString());
    // The first field with a problem has the focus; nothing was stored.
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("patient-first-name-ar")));
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(storedPatients().isEmpty());

    // Mended, the same form saves; the messages go.
    type(QStringLiteral("patient-first-name-ar"), QStringLiteral("أحمد"));
    type(QStringLiteral("patient-last-name-ar"), QStringLiteral("الخطيب"));
    // An international number typed with spaces is stored without them, as +442079460958.
    type(QStringLiteral("patient-phone"), QStringLiteral("+44 20 7946 0958"));
    // Empty text clears the field with Delete, so the e-mail becomes no e-mail.
    type(QStringLiteral("patient-email"), QString());
    click(QStringLiteral("patient-form-save"));
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    EXPECT_EQ((*outcome->value)->phone, QStringLiteral("+442079460958"));
    EXPECT_EQ((*outcome->value)->email, std::nullopt);
}

TEST_F(PatientFormTest, ArabicMessagesAndCounters)
{
    seedClinic(false);
    m_page = openWindow({1280, 720}, QStringLiteral("ar"));
    openForm();
    type(QStringLiteral("patient-first-name-ar"), QStringLiteral("أحمد"));
    // The counter shows characters typed over the limit, and the field itself will not take more
    // than 120.
    EXPECT_EQ(find<QLabel>(QStringLiteral("patient-first-name-ar-counter"))->text(), QStringLiteral("4/120"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-first-name-ar"))->maxLength(), 120);
    click(QStringLiteral("patient-form-save"));
    olvex_test::processEventsFor(50);
    // The message must be the Arabic translation and not the English text, which the next check
    // makes sure the two differ.
    EXPECT_EQ(messageOf(QStringLiteral("patient-phone")),
              AppLocalizations(QStringLiteral("ar")).text(QStringLiteral("Enter a phone number")));
    EXPECT_NE(messageOf(QStringLiteral("patient-phone")), QStringLiteral("Enter a phone number"));
    // The Arabic name fields read right to left, the phone left to right.
    EXPECT_EQ(find(QStringLiteral("patient-last-name-ar"))->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(find(QStringLiteral("patient-phone"))->layoutDirection(), Qt::LeftToRight);
    screenshot(QStringLiteral("patient_form_errors_ar_1280"));
}

TEST_F(PatientFormTest, CreatesAnAnimalWithANewAnimalType)
{
    // A veterinary clinic whose member is an admin, who may add animal types.
    seedClinic(true, QStringLiteral("admin"));
    m_page = openWindow();
    auto outcome = openForm();
    EXPECT_TRUE(m_form->isVeterinary());
    EXPECT_EQ(find<QLabel>(QStringLiteral("side-panel-title"))->text(), QStringLiteral("New animal"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("patient-first-name-ar-label"))->text(),
              QStringLiteral("Owner first name in Arabic *"));
    // The type combo's object name follows its choice ("none" before one), which is why the tests
    // look it up under a new name after each choice.
    ASSERT_NE(waitFor(QStringLiteral("animal-type-none")), nullptr);
    // Two entries before any type is added; the count below grows by one for the added type.
    EXPECT_EQ(find<QComboBox>(QStringLiteral("animal-type-none"))->count(), 2);

    // Saving without the animal fields names both.
    fillPerson();
    click(QStringLiteral("patient-form-save"));
    olvex_test::processEventsFor(50);
    EXPECT_EQ(messageOf(QStringLiteral("animal-name")),
              QStringLiteral("Enter the animal name in Arabic (up to 60 characters)"));
    EXPECT_EQ(messageOf(QStringLiteral("animal-type-none")), QStringLiteral("Choose an animal type"));

    // A new type for the clinic: first refused in English, then added.
    click(QStringLiteral("add-animal-type"));
    auto* dialog = waitFor<AppDialog>(QStringLiteral("add-animal-type-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(settle([&] { return QApplication::focusWidget() == find(QStringLiteral("add-animal-type-field")); }));
    type(QStringLiteral("add-animal-type-field"), QStringLiteral("rabbit"));
    click(QStringLiteral("add-animal-type-confirm"));
    EXPECT_EQ(messageOf(QStringLiteral("add-animal-type-field")),
              QStringLiteral("Enter an animal type in Arabic (up to 60 characters)"));
    // A refused type keeps the dialog open with its message under the field.
    EXPECT_TRUE(dialog->isOpen());
    // Surrounding spaces are trimmed: the combo is named after the trimmed type.
    type(QStringLiteral("add-animal-type-field"), QStringLiteral("  أرنب  "));
    click(QStringLiteral("add-animal-type-confirm"));

    // The added type is chosen at once, the combo has one entry more, and the clinic document
    // holds one stored type.
    auto* types = waitFor<QComboBox>(QStringLiteral("animal-type-أرنب"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 3);
    EXPECT_EQ(types->currentData().toString(), QStringLiteral("أرنب"));
    const auto clinic = read(FirestorePaths::clinic(kClinic));
    ASSERT_TRUE(clinic);
    EXPECT_EQ(clinic->value(QStringLiteral("animalTypes")).toList().size(), 1);

    // Adding it again selects it without a second copy.
    click(QStringLiteral("add-animal-type"));
    ASSERT_NE(waitFor<AppDialog>(QStringLiteral("add-animal-type-dialog")), nullptr);
    type(QStringLiteral("add-animal-type-field"), QStringLiteral("أرنب"));
    click(QStringLiteral("add-animal-type-confirm"));
    // Nothing completes here, so a fixed wait gives a second write time to happen if it would; the
    // stored list and the combo must stay at their sizes.
    olvex_test::processEventsFor(300);
    EXPECT_EQ(read(FirestorePaths::clinic(kClinic))->value(QStringLiteral("animalTypes")).toList().size(), 1);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("animal-type-أرنب"))->count(), 3);

    type(QStringLiteral("animal-name"), QStringLiteral("بسبس"));
    // The animal name counter uses its own limit of 60.
    EXPECT_EQ(find<QLabel>(QStringLiteral("animal-name-counter"))->text(), QStringLiteral("4/60"));
    screenshot(QStringLiteral("patient_form_animal_en_1280"));
    click(QStringLiteral("patient-form-save"));
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    EXPECT_EQ((*outcome->value)->animalName, QStringLiteral("بسبس"));
    EXPECT_EQ((*outcome->value)->animalType, QStringLiteral("أرنب"));
    // displayName joins the animal name and the owner's Arabic name with a dash.
    EXPECT_EQ((*outcome->value)->displayName(), QStringLiteral("بسبس — أحمد الخطيب"));
}

TEST_F(PatientFormTest, OnlyActiveOwnersAndAdminsMayAddTypes)
{
    const struct {
        const char* role;
        bool active;
        bool offered;
    } cases[] = {{"owner", true, true}, {"admin", true, true}, {"staff", true, false}, {"owner", false, false}};
    for (const auto& c : cases) {
        // Each case reseeds the same clinic with a different role and active flag and opens a
        // fresh window; the scope reset at the end closes it first.
        seedClinic(true, QString::fromLatin1(c.role), c.active);
        m_page = openWindow();
        auto outcome = openForm();
        EXPECT_EQ(find(QStringLiteral("add-animal-type"))->isVisible(), c.offered) << c.role << " " << c.active;
        click(QStringLiteral("patient-form-cancel"));
        ASSERT_TRUE(settle([&] { return outcome->done; }));
        // Cancel completes the task without a patient.
        EXPECT_FALSE(outcome->value && *outcome->value);
        m_scope.reset();
    }
}

TEST_F(PatientFormTest, EditsAPatientAndKeepsItsStamps)
{
    seedClinic(true);
    const QString path = FirestorePaths::patients(kClinic) + QStringLiteral("/p1");
    // Stored as the app writes it, with an animal type the seeded clinic does not offer and
    // creation stamps from another member.
    put(path, platform::ValueMap{{"firstName", "سارة"},
                                 {"lastName", "علي حسن"},
                                 {"searchName", "سارة علي حسن"},
                                 {"nameAr", "سارة علي حسن"},
                                 {"phone", "+962791234567"},
                                 {"phoneNormalized", "+962791234567"},
                                 {"active", true},
                                 {"animalName", "لولو"},
                                 {"animalType", "حصان"},
                                 {"createdBy", "u-first"},
                                 {"createdAt", platform::Timestamp(1700000000, 0)}});
    const Patient stored = Patient::fromFirestore(QStringLiteral("p1"), *read(path));
    m_page = openWindow();
    auto outcome = openForm(stored);

    EXPECT_EQ(find<QLabel>(QStringLiteral("side-panel-title"))->text(), QStringLiteral("Edit animal profile"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-first-name-ar"))->text(), QStringLiteral("سارة"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-last-name-ar"))->text(), QStringLiteral("علي حسن"));
    // The English first name field opens with the stored firstName, which equals the Arabic one
    // here.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-first-name"))->text(), QStringLiteral("سارة"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("animal-name"))->text(), QStringLiteral("لولو"));
    // The stored type is no longer offered: none is chosen, and saving asks for one.
    auto* types = find<QComboBox>(QStringLiteral("animal-type-none"));
    ASSERT_NE(types, nullptr);
    click(QStringLiteral("patient-form-save"));
    olvex_test::processEventsFor(50);
    EXPECT_EQ(messageOf(QStringLiteral("animal-type-none")), QStringLiteral("Choose an animal type"));

    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    // Emitted by hand so the choice counts as the person's pick; index 1 is expected to select
    // كلب, and the combo is then looked up under that name.
    types->activated(1);
    ASSERT_NE(find(QStringLiteral("animal-type-كلب")), nullptr);
    type(QStringLiteral("patient-phone"), QStringLiteral("0781111111"));
    click(QStringLiteral("patient-form-save"));
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    const Patient saved = **outcome->value;
    EXPECT_EQ(saved.id, QStringLiteral("p1"));
    // A local 078 number is stored with +962 in front.
    EXPECT_EQ(saved.phone, QStringLiteral("+962781111111"));
    EXPECT_EQ(saved.firstName, QStringLiteral("سارة"));
    EXPECT_EQ(saved.lastName, QStringLiteral("علي حسن"));
    // The creation stamps are kept; only updatedBy is set to the member, as the store check below
    // shows.
    EXPECT_EQ(saved.createdBy, QStringLiteral("u-first"));
    EXPECT_EQ(saved.createdAt, stored.createdAt);
    EXPECT_EQ(read(path)->value(QStringLiteral("phone")).toString(), QStringLiteral("+962781111111"));
    EXPECT_EQ(read(path)->value(QStringLiteral("updatedBy")).toString(), kUid);
}

// A patient stored as another desk's app wrote it, with a text the form
// trims and a key the form does not know.
platform::ValueMap storedLina()
{
    // firstName has a trailing space the form would trim, and legacyNote is a key the form does
    // not read; both show whether a save rewrites keys it did not change.
    return platform::ValueMap{{"firstName", "Lina "},        {"lastName", "Noor"},
                              {"searchName", "lina noor"},   {"nameAr", "لينا نور"},
                              {"phone", "+962791234567"},    {"phoneNormalized", "+962791234567"},
                              {"email", "lina@example.com"}, {"active", true},
                              {"legacyNote", "kept"},        {"createdBy", "u-first"}};
}

// Compared through AppLocalizations, so the same key checks the Arabic text too.
const QString kConflict =
    QStringLiteral("This patient was changed on another computer. Review the changes and save again.");

TEST_F(PatientFormTest, ASaveWritesOnlyTheChangedFields)
{
    seedClinic(false);
    const QString path = FirestorePaths::patients(kClinic) + QStringLiteral("/p1");
    put(path, storedLina());
    const platform::ValueMap before = *read(path);
    m_page = openWindow();
    auto outcome = openForm(Patient::fromFirestore(QStringLiteral("p1"), before));
    // Only the e-mail is changed; every other field keeps its loaded value.
    type(QStringLiteral("patient-email"), QStringLiteral("lina.noor@example.com"));
    click(QStringLiteral("patient-form-save"));
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);

    // The three keys a save may write are taken out; what is left must equal the document before
    // the save.
    platform::ValueMap after = *read(path);
    EXPECT_EQ(after.take(QStringLiteral("email")).toString(), QStringLiteral("lina.noor@example.com"));
    EXPECT_EQ(after.take(QStringLiteral("updatedBy")).toString(), kUid);
    EXPECT_TRUE(after.take(QStringLiteral("updatedAt")).isTimestamp());
    platform::ValueMap untouched = before;
    untouched.remove(QStringLiteral("email"));
    untouched.remove(QStringLiteral("updatedBy"));
    // Every other key as it was: "Lina " is not rewritten trimmed.
    EXPECT_EQ(after, untouched);
}

TEST_F(PatientFormTest, AChangeFromAnotherComputerReachesTheOpenFormAndSurvivesTheSave)
{
    seedClinic(false);
    const QString path = FirestorePaths::patients(kClinic) + QStringLiteral("/p1");
    put(path, storedLina());
    m_page = openWindow();
    auto outcome = openForm(Patient::fromFirestore(QStringLiteral("p1"), *read(path)));
    // The person edits only the English last name.
    type(QStringLiteral("patient-last-name"), QStringLiteral("Haddad"));

    // The second process changes phone, phoneNormalized and nameAr while the form is open; the
    // form must see the change without being reopened.
    ASSERT_TRUE(updateFromAnotherProcess(
        storePath(), path, QStringLiteral(R"({"phone": "+962790000099", "phoneNormalized": "+962790000099",
                                                          "nameAr": "لينا نور الدين"})")));
    // The fields the person did not touch show the stored values.
    ASSERT_TRUE(settle([&] { return find<QLineEdit>(QStringLiteral("patient-phone"))->text() == "+962790000099"; }));
    // The Arabic family name field follows the new nameAr, while the English last name keeps the
    // text typed here.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-last-name-ar"))->text(), QStringLiteral("نور الدين"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-last-name"))->text(), QStringLiteral("Haddad"));

    click(QStringLiteral("patient-form-save"));
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    const platform::ValueMap stored = *read(path);
    EXPECT_EQ(stored.value(QStringLiteral("phone")).toString(), QStringLiteral("+962790000099"));
    EXPECT_EQ(stored.value(QStringLiteral("nameAr")).toString(), QStringLiteral("لينا نور الدين"));
    EXPECT_EQ(stored.value(QStringLiteral("lastName")).toString(), QStringLiteral("Haddad"));
    // searchName is computed again from "Lina " and "Haddad", giving "lina haddad".
    EXPECT_EQ(stored.value(QStringLiteral("searchName")).toString(), QStringLiteral("lina haddad"));
    // The result carries the other process's phone, so it is the patient as stored after the save.
    EXPECT_EQ((*outcome->value)->phone, QStringLiteral("+962790000099")) << "the result is the stored patient";
}

TEST_F(PatientFormTest, AFieldChangedHereAndOnAnotherComputerIsAConflictAndWritesNothing)
{
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        seedClinic(false);
        const QString path = FirestorePaths::patients(kClinic) + QStringLiteral("/p1");
        put(path, storedLina());
        m_page = openWindow({1280, 720}, QString::fromLatin1(language));
        auto outcome = openForm(Patient::fromFirestore(QStringLiteral("p1"), *read(path)));
        // The person changes the phone and the English first name.
        type(QStringLiteral("patient-phone"), QStringLiteral("0781111111"));
        type(QStringLiteral("patient-first-name"), QStringLiteral("Leena"));

        // The phone is changed there too, which is the conflict; the e-mail is changed only there.
        ASSERT_TRUE(updateFromAnotherProcess(
            storePath(), path,
            QStringLiteral(
                R"({"phone": "+962790000099", "phoneNormalized": "+962790000099", "email": "n@example.com"})")));
        // Waiting for the e-mail field to show the stored value proves the form has taken in the
        // outside change before Save is pressed.
        ASSERT_TRUE(
            settle([&] { return find<QLineEdit>(QStringLiteral("patient-email"))->text() == "n@example.com"; }));
        // Kept to prove the refused save writes nothing at all.
        const platform::ValueMap before = *read(path);

        click(QStringLiteral("patient-form-save"));
        auto* error = waitFor<InlineMessage>(QStringLiteral("patient-form-error"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), AppLocalizations(QString::fromLatin1(language)).text(kConflict));
        screenshot(QStringLiteral("patient_form_conflict_%1").arg(QString::fromLatin1(language)));
        EXPECT_EQ(*read(path), before) << "nothing written";
        EXPECT_FALSE(outcome->done);
        // The person's entries stay; the untouched e-mail shows the stored one.
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-phone"))->text(), QStringLiteral("0781111111"));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-first-name"))->text(), QStringLiteral("Leena"));

        // Saving again, having seen the message, writes the entries as shown.
        click(QStringLiteral("patient-form-save"));
        ASSERT_TRUE(settle([&] { return outcome->done; }));
        const platform::ValueMap after = *read(path);
        EXPECT_EQ(after.value(QStringLiteral("phone")).toString(), QStringLiteral("+962781111111"));
        EXPECT_EQ(after.value(QStringLiteral("firstName")).toString(), QStringLiteral("Leena"));
        EXPECT_EQ(after.value(QStringLiteral("email")).toString(), QStringLiteral("n@example.com"));
        // A fresh window for the next language; seedClinic and put overwrite the same documents.
        m_scope.reset();
    }
}

TEST_F(PatientFormTest, WhileSavingNothingCanChangeAndASecondSaveCannotStart)
{
    seedClinic(false);
    m_page = openWindow();
    auto outcome = openForm();
    fillPerson();
    click(QStringLiteral("patient-form-save"));
    // The write is on the store's worker: the form is saving now.
    ASSERT_TRUE(m_form->isSaving());
    // While saving, Save, Cancel and close are disabled and the fields are read-only.
    EXPECT_FALSE(find(QStringLiteral("patient-form-save"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("patient-form-cancel"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("side-panel-close"))->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("patient-phone"))->isReadOnly());
    // Enter and Escape during the save must neither start a second write nor cancel it: the
    // outcome still carries a patient and exactly one document is stored.
    QTest::keyClick(find(QStringLiteral("patient-email")), Qt::Key_Return);
    QTest::keyClick(find(QStringLiteral("patient-email")), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    EXPECT_EQ(storedPatients().size(), 1);
}

TEST_F(PatientFormTest, AFailedSaveKeepsTheEntries)
{
    seedClinic(false);
    // An edit of a patient that is no longer stored: the update is refused.
    Patient gone;
    gone.id = QStringLiteral("gone");
    gone.firstName = QStringLiteral("سارة");
    gone.lastName = QStringLiteral("علي");
    gone.nameAr = QStringLiteral("سارة علي");
    gone.phone = QStringLiteral("+962791234567");
    m_page = openWindow();
    // The id "gone" has no document in the store.
    auto outcome = openForm(gone);
    type(QStringLiteral("patient-last-name-ar"), QStringLiteral("حسن"));
    click(QStringLiteral("patient-form-save"));
    auto* error = waitFor<InlineMessage>(QStringLiteral("patient-form-error"));
    ASSERT_NE(error, nullptr);
    // The form stays open with the message, is no longer saving, enables Save again and keeps the
    // typed text, so the person can try again.
    EXPECT_EQ(error->text(), QStringLiteral("The patient couldn't be saved. Check your connection and try again."));
    EXPECT_FALSE(outcome->done);
    EXPECT_FALSE(m_form->isSaving());
    EXPECT_TRUE(find(QStringLiteral("patient-form-save"))->isEnabled());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("patient-last-name-ar"))->text(), QStringLiteral("حسن"));
}

TEST_F(PatientFormTest, SettingsThatCannotBeReadKeepTheFormFromSaving)
{
    seedClinic(false);
    m_page = openWindow();
    // Not a document path: every read of the clinic fails.
    auto outcome = openForm(std::nullopt, QStringLiteral("c1/broken"));
    auto* error = waitFor<InlineMessage>(QStringLiteral("patient-form-error"));
    ASSERT_NE(error, nullptr);
    // Without settings the form cannot save: Save stays disabled and the loading indicator is
    // hidden.
    EXPECT_EQ(error->text(), QStringLiteral("Could not load clinic settings. Close the form and try again."));
    EXPECT_FALSE(find(QStringLiteral("patient-form-save"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("patient-form-loading"))->isVisible());
    // Escape closes it without a result.
    QTest::keyClick(find(QStringLiteral("patient-first-name-ar")), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->value && *outcome->value);
}

TEST_F(PatientFormTest, EveryControlHasANameAndTabReachesItInOrder)
{
    seedClinic(true);
    m_page = openWindow();
    openForm();
    // The walk starts from the close button; tabOrder also checks that each control has a spoken
    // name.
    find(QStringLiteral("side-panel-close"))->setFocus();
    const QStringList order = tabOrder();
    // In the veterinary form the animal fields come before the owner's fields, and Cancel before
    // Save.
    const QStringList expected{"side-panel-close",   "animal-name",           "animal-type-none",
                               "add-animal-type",    "patient-first-name-ar", "patient-last-name-ar",
                               "patient-first-name", "patient-last-name",     "patient-phone",
                               "patient-email",      "patient-form-cancel",   "patient-form-save"};
    EXPECT_EQ(order.join(QLatin1Char(',')).toStdString(), expected.join(QLatin1Char(',')).toStdString());
}

// Pictures only, for the screenshot script.
TEST_F(PatientFormTest, Screenshots)
{
    // Runs only when a screenshot folder is set; otherwise the test is skipped.
    if (olvex_test::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only: scripts/screenshots.sh";
    for (const char* language : {"en", "ar"}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            seedClinic(true);
            m_page = openWindow(size, QString::fromLatin1(language));
            openForm();
            fillPerson();
            // A bad e-mail, so each picture shows an error message.
            type(QStringLiteral("patient-email"), QStringLiteral("bad@"));
            click(QStringLiteral("patient-form-save"));
            screenshot(QStringLiteral("patient_form_%1_%2").arg(QString::fromLatin1(language)).arg(size.width()));
            // Closes the window so the next language and size open a fresh one.
            m_scope.reset();
        }
    }
}

} // namespace
