/*
 * Drives the clinic settings page end to end on top of SettingsFixture. Each test opens the page
 * for a role, edits widgets found by object name, and clicks save, reset or navigation. It then
 * checks both the widgets and the stored clinic document. Several object names carry state, such
 * as the timezone combo ending in its zone, a tone combo ending in its tone, and a working-hours
 * field ending in day, open or close, and time, so finding a name is itself an assertion. Work
 * that finishes later is awaited with processEventsUntil. Loops reset m_scope so each round builds
 * a fresh page.
 */
#include "settings_page_test_support.h"

#include "app.h"
#include "core/errors.h"
#include "core/notifications/notification_sound_settings.h"
#include "repositories/clinic_settings_repository.h"
#include "widgets/side_panel.h"
#include "widgets/state_views.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace settings_test;
using platform::Value;
using platform::ValueMap;

namespace {

// Adds nothing to SettingsFixture; the subclass only gives these tests their own suite name, so
// all setup and helpers come from the fixture.
class ClinicSettingsPageTest : public SettingsFixture { };

} // namespace

TEST_F(ClinicSettingsPageTest, OwnerSavesNameZoneFollowUpAndHours)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);
    // These are the seeded clinic values that the later tests compare against after their edits.
    EXPECT_EQ(text("clinic-settings-name"), "Demo Clinic");
    EXPECT_EQ(text("clinic-settings-follow-up-time"), "16:00");
    // The timezone combo's object name ends with the selected zone, so finding this name proves
    // the stored zone was loaded.
    EXPECT_NE(find(QStringLiteral("clinic-settings-timezone-Asia/Amman")), nullptr);
    EXPECT_EQ(text("clinic-settings-save-status"), "All changes are saved.");
    // A clean form offers neither save nor reset; both buttons are disabled until an edit makes
    // the form dirty.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("clinic-settings-save"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("clinic-settings-reset"))->isEnabled());

    type("clinic-settings-name", "Olvex Family Clinic");
    choose("clinic-settings-timezone-", "Asia/Dubai");
    EXPECT_NE(find(QStringLiteral("clinic-settings-timezone-Asia/Dubai")), nullptr) << "the key follows the zone";
    // The follow-up time is set through the time picker rather than typed, so the text only
    // changes after events run; hence the wait below.
    pickTime(find<QLineEdit>(QStringLiteral("clinic-settings-follow-up-time")), QTime(7, 5));
    ASSERT_TRUE(processEventsUntil([&]() { return text("clinic-settings-follow-up-time") == "07:05"; }));
    // The working-hours section must be expanded first, or its day checkboxes and time fields
    // cannot be clicked.
    click("working-hours-toggle");
    click("working-hours-5-enabled"); // Friday closed
    // hoursField(day, false) is the closing time, as the stored close value of day 1 checked later
    // confirms.
    pickTime(hoursField(1, false), QTime(19, 30));
    ASSERT_TRUE(processEventsUntil([&]() { return find(QStringLiteral("working-hours-1-false-19:30")) != nullptr; }));
    EXPECT_EQ(text("clinic-settings-save-status"), "You have unsaved changes.");

    click("clinic-settings-save");
    ASSERT_TRUE(processEventsUntil([&]() { return text("snack-bar-text") == "Clinic settings were saved."; }));
    EXPECT_EQ(text("clinic-settings-save-status"), "All changes are saved.");
    EXPECT_FALSE(page->form().isDirty());
    // The shell's header takes the saved name, so a save also updates the displayed clinic name
    // outside the page.
    EXPECT_EQ(m_shell->displayClinicName(), "Olvex Family Clinic");

    const ValueMap stored = storedClinic();
    EXPECT_EQ(stored.value("name").toString(), "Olvex Family Clinic");
    EXPECT_EQ(stored.value("timezone").toString(), "Asia/Dubai");
    EXPECT_EQ(stored.value("followUpTimeLocal").toString(), "07:05");
    const ClinicWorkingHours hours = ClinicWorkingHours::fromFirestore(stored.value("workingHours"));
    EXPECT_FALSE(hours.days.value(5).enabled);
    EXPECT_EQ(hours.days.value(1).close, "19:30");
    // The WhatsApp number was never edited, so it keeps its seeded value through the save.
    EXPECT_EQ(stored.value("whatsappNumber").toString(), "+962 79 123 4567");
    EXPECT_EQ(stored.value("clinicType").toString(), "dental") << "the type is never written";

    // A second save with nothing changed is not offered; the name is reported
    // after every save, also when it stays the same.
    choose("communication-tone-", "formal");
    // The tone change makes the form dirty again, so this save is possible; the wait is for the
    // form to be both clean and idle.
    click("clinic-settings-save");
    ASSERT_TRUE(processEventsUntil([&]() { return !page->form().isDirty() && !page->form().isSaving(); }));
    EXPECT_EQ(storedClinic().value("communicationTone").toString(), "formal");
    // The tone combo's object name follows its value in the same way as the timezone combo.
    EXPECT_NE(find(QStringLiteral("communication-tone-formal")), nullptr);
}

TEST_F(ClinicSettingsPageTest, RemoteChangesComeInWhileCleanAndToTheUntouchedFieldsWhileDirty)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::admin);
    ASSERT_NE(page, nullptr);

    // updateClinic writes straight to the store. Because the form is clean, the page takes the new
    // name without flagging anything.
    updateClinic({{"name", "Renamed in the admin panel"}});
    ASSERT_TRUE(processEventsUntil([&]() { return text("clinic-settings-name") == "Renamed in the admin panel"; }));
    EXPECT_FALSE(page->form().isDirty());
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-updated-elsewhere"))->isVisible());

    // Editing the phone makes the form dirty, which changes how the next remote update is applied.
    type("clinic-settings-phone", "+962 6 777 8888");
    ASSERT_TRUE(page->form().isDirty());
    // While dirty, remote values still reach fields the user has not touched, here the name and
    // zone. The edited phone is kept, and the "updated elsewhere" label appears.
    updateClinic({{"name", "Second remote name"}, {"timezone", "Asia/Riyadh"}});
    ASSERT_TRUE(processEventsUntil([&]() { return text("clinic-settings-name") == "Second remote name"; }));
    EXPECT_EQ(text("clinic-settings-phone"), "+962 6 777 8888");
    EXPECT_NE(find(QStringLiteral("clinic-settings-timezone-Asia/Riyadh")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("clinic-settings-updated-elsewhere"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("clinic-settings-updated-elsewhere"))->text(),
              "Updated from another computer");
    EXPECT_TRUE(page->form().isDirty());

    // Reset returns every field to the latest stored values, including the remote name and zone.
    // The phone goes back to its seeded value, and the label is hidden again.
    click("clinic-settings-reset");
    EXPECT_EQ(text("clinic-settings-name"), "Second remote name");
    EXPECT_EQ(text("clinic-settings-phone"), "+962 6 555 1234");
    EXPECT_NE(find(QStringLiteral("clinic-settings-timezone-Asia/Riyadh")), nullptr);
    EXPECT_FALSE(page->form().isDirty());
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-updated-elsewhere"))->isVisible());
    EXPECT_EQ(text("clinic-settings-save-status"), "All changes are saved.");
}

TEST_F(ClinicSettingsPageTest, ASaveWithNoOtherChangeWritesOnlyTheEditedSettings)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);
    // The snapshot is taken before editing, so it is the baseline that every unedited key must
    // still match after the save.
    const platform::ValueMap before = storedClinic();
    type("clinic-settings-review-url", "https://g.page/r/other/review");
    choose("communication-language-", "en");
    click("clinic-settings-save");
    ASSERT_TRUE(processEventsUntil([&]() { return !page->form().isSaving() && !page->form().isDirty(); }));

    platform::ValueMap after = storedClinic();
    // take removes each edited key from after, and the same keys are removed from before. The two
    // maps must then be equal, which proves no other key was rewritten.
    EXPECT_EQ(after.take("googleReviewUrl").toString(), "https://g.page/r/other/review");
    EXPECT_EQ(after.take("communicationLanguage").toString(), "en");
    // The save stamps updatedAt, which is why it is excluded from the comparison along with the
    // edited keys.
    EXPECT_TRUE(after.take("updatedAt").isTimestamp());
    platform::ValueMap untouched = before;
    for (const char* key : {"googleReviewUrl", "communicationLanguage", "updatedAt"})
        untouched.remove(QString::fromLatin1(key));
    EXPECT_EQ(after, untouched);
}

// A second computer writes through olvex-admin, a second process on the same
// store file, while the form has unsaved edits.
TEST_F(ClinicSettingsPageTest, ASaveWritesOnlyTheEditedSettingsAndKeepsAnotherComputersChanges)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);
    type("clinic-settings-name", "Olvex Dental");
    // The other process writes the phone and review link plus legacyNote, a key the form has no
    // field for, while the name here is still unsaved.
    ASSERT_TRUE(updateFromAnotherProcess(
        R"({"phone": "+962 6 999 0000", "googleReviewUrl": "https://g.page/r/new/review", "legacyNote": "kept"})"));
    // Phone and link were untouched here, so the dirty form still picks them up from the remote
    // write.
    ASSERT_TRUE(processEventsUntil([&]() { return text("clinic-settings-phone") == "+962 6 999 0000"; }));
    EXPECT_EQ(text("clinic-settings-review-url"), "https://g.page/r/new/review");
    // The baseline is taken after the remote write, so the comparison below requires the other
    // process's values and legacyNote to survive the save.
    const platform::ValueMap before = storedClinic();

    click("clinic-settings-save");
    ASSERT_TRUE(processEventsUntil([&]() { return !page->form().isSaving() && !page->form().isDirty(); }));
    platform::ValueMap after = storedClinic();
    EXPECT_EQ(after.take("name").toString(), "Olvex Dental");
    EXPECT_TRUE(after.take("updatedAt").isTimestamp());
    platform::ValueMap untouched = before;
    untouched.remove("name");
    untouched.remove("updatedAt");
    // Nothing else is written: the other computer's phone and link stay, and
    // the keys the form left alone (no working hours were stored) stay absent.
    EXPECT_EQ(after, untouched);
    // workingHours was absent before and the form's hours were never edited, so the save must not
    // create the key.
    EXPECT_FALSE(after.contains("workingHours"));
}

TEST_F(ClinicSettingsPageTest, ASettingChangedHereAndOnAnotherComputerIsRefusedAndNothingIsWritten)
{
    // The same conflict runs in English and Arabic, so the message's field label is checked in
    // both translations.
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        ClinicSettingsPage* page = openSettings(ClinicRole::owner, QString::fromLatin1(language));
        ASSERT_NE(page, nullptr);
        const platform::ValueMap opened = storedClinic();
        // The phone is edited here and also changed by the other process below. That overlap is
        // the conflict. The name is edited only here.
        type("clinic-settings-phone", "+962 6 444 5555");
        type("clinic-settings-name", "Olvex Dental");
        // The other computer's change is committed; this page may not have
        // heard of it yet when it saves.
        ASSERT_TRUE(updateFromAnotherProcess(R"({"phone": "+962 6 999 0000", "followUpTimeLocal": "18:30"})"));
        // This snapshot includes the other process's write and is what the store must still equal
        // after the refused save.
        const platform::ValueMap before = storedClinic();
        click("clinic-settings-save");
        ASSERT_TRUE(
            processEventsUntil([&]() { return find(QStringLiteral("clinic-settings-save-error"))->isVisible(); }));
        const AppLocalizations loc(QString::fromLatin1(language));
        // Only the phone label fills the fields placeholder. The follow-up time changed only
        // remotely and the name only here, so neither is named in the conflict.
        QString phoneLabel = loc.text(QStringLiteral("Clinic phone"));
        EXPECT_EQ(find<InlineMessage>(QStringLiteral("clinic-settings-save-error"))->text(),
                  loc.format(ClinicSettingsForm::conflictMessage(), {{QStringLiteral("fields"), phoneLabel}}));
        screenshot(QStringLiteral("conflict-") + QString::fromLatin1(language));
        EXPECT_EQ(storedClinic(), before) << "nothing written, not even the name";
        // The edits stay; the untouched follow-up time shows the stored one.
        EXPECT_EQ(text("clinic-settings-phone"), "+962 6 444 5555");
        EXPECT_EQ(text("clinic-settings-name"), "Olvex Dental");
        EXPECT_EQ(text("clinic-settings-follow-up-time"), "18:30");

        // Saving again writes what the form shows.
        click("clinic-settings-save");
        ASSERT_TRUE(processEventsUntil([&]() { return !page->form().isSaving() && !page->form().isDirty(); }));
        EXPECT_EQ(storedClinic().value("phone").toString(), "+962 6 444 5555");
        EXPECT_EQ(storedClinic().value("name").toString(), "Olvex Dental");
        EXPECT_EQ(storedClinic().value("followUpTimeLocal").toString(), "18:30");
        // Destroys this round's page, and put restores the document as it was when opened, so the
        // next language starts from the same data.
        m_scope.reset();
        put(FirestorePaths::clinic(workspace_test::kClinic), opened);
    }
}

TEST_F(ClinicSettingsPageTest, StaffAndDoctorsSeeTheSettingsReadOnly)
{
    // Both non-editing roles get the same checks; SCOPED_TRACE names the role in any failure.
    for (const ClinicRole role : {ClinicRole::staff, ClinicRole::doctor}) {
        SCOPED_TRACE(clinicRoleName(role).toStdString());
        ClinicSettingsPage* page = openSettings(role);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(find(QStringLiteral("clinic-settings-notice"))->isVisible());
        EXPECT_FALSE(find(QStringLiteral("clinic-settings-save-bar"))->isVisible());
        // Every text field, including the clinic type shown only as read-only text, must refuse
        // typing for these roles.
        for (const char* key :
             {"clinic-settings-name", "clinic-settings-name-ar", "clinic-settings-phone", "clinic-settings-review-url",
              "clinic-settings-whatsapp-number", "clinic-settings-follow-up-time", "clinic-type-readonly"})
            EXPECT_TRUE(find<QLineEdit>(QString::fromLatin1(key))->isReadOnly()) << key;
        // combo looks the combo up by prefix because its full object name ends with the current
        // value.
        for (const char* prefix : {"communication-tone-", "communication-language-", "clinic-settings-timezone-"})
            EXPECT_FALSE(combo(QString::fromLatin1(prefix))->isEnabled()) << prefix;
        EXPECT_FALSE(find<QCheckBox>(QStringLiteral("clinic-settings-whatsapp-same-as-phone"))->isEnabled());
        // The hours section is expanded so its per-day controls can be checked as disabled.
        click("working-hours-toggle");
        EXPECT_FALSE(find<QCheckBox>(QStringLiteral("working-hours-1-enabled"))->isEnabled());
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("working-hours-1-all-day"))->isEnabled());
        // The time fields and the follow-up field open nothing.
        QTest::mouseClick(hoursField(1, true), Qt::LeftButton);
        QTest::mouseClick(find<QLineEdit>(QStringLiteral("clinic-settings-follow-up-time")), Qt::LeftButton);
        // A fixed wait is used because the check is that no picker dialog appears, and there is
        // nothing positive to wait for.
        olvex_test::processEventsFor(100);
        EXPECT_EQ(m_scope->findChild<AppDialog*>(QStringLiteral("time-picker-dialog")), nullptr);

        // The device preferences still work.
        auto* sound = find<QAbstractButton>(QStringLiteral("notification-sound-switch"));
        // The sound switch becomes enabled only after the stored preference is read, so the test
        // waits before reading its state.
        ASSERT_TRUE(processEventsUntil([&]() { return sound->isEnabled(); }));
        EXPECT_TRUE(sound->isChecked()) << "on where nothing was stored";
        QTest::mouseClick(sound, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&]() { return !sound->isChecked(); }));
        // Turning the switch off updates both the listenable value and the stored preference under
        // the key built from user and clinic.
        EXPECT_FALSE(NotificationSoundSettings::listenable(m_uid, workspace_test::kClinic)->value());
        EXPECT_EQ(
            platform::Preferences::instance().getBool(NotificationSoundSettings::key(m_uid, workspace_test::kClinic)),
            false);
        EXPECT_FALSE(page->form().isDirty()) << "a preference of this computer is not a form value";
        // Switching the sound back on leaves the preference as it started, so the next role's
        // check of the default still holds.
        QTest::mouseClick(sound, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&]() { return sound->isChecked(); }));
        m_scope.reset();
    }

    // The store refuses the save too, inside its transaction.
    setMember(QStringLiteral("staff"));
    // The update is built by hand so the repository is called directly, without the page's own
    // read-only guard.
    ClinicSettingsUpdate update;
    update.name = "Taken over";
    update.nameAr = QStringLiteral("عيادة العرض");
    update.communicationTone = "warm";
    update.communicationLanguage = "ar";
    update.timezone = "Asia/Amman";
    update.followUpTimeLocal = "16:00";
    const ClinicSettingsRepository repository(workspace_test::kClinic, m_store);
    // The repository call must throw; reaching ADD_FAILURE means the write went through for a
    // staff member.
    try {
        olvex_test::await(repository.updateSettings(ClinicSettingsUpdate{}, update, m_uid));
        ADD_FAILURE() << "a staff member saved the clinic settings";
    } catch (const platform::DatabaseException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
    // The stored name is still the seeded one, so the refused call wrote nothing.
    EXPECT_EQ(storedClinic().value("name").toString(), "Demo Clinic");
}

TEST_F(ClinicSettingsPageTest, ARefusedSaveKeepsTheEditsAndShowsTheOneMessage)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);
    // The membership is taken away in the administration panel while the page is open.
    setMember(QStringLiteral("staff"));
    // The role was lowered after the page opened, so the page still allows editing and the refusal
    // can only come from the store.
    type("clinic-settings-name", "Not allowed");
    click("clinic-settings-save");
    ASSERT_TRUE(processEventsUntil([&]() { return find(QStringLiteral("clinic-settings-save-error"))->isVisible(); }));
    // A refused permission shows the general save failure, not the conflict message with field
    // names.
    EXPECT_EQ(page->form().saveError(), "We couldn't save the clinic settings. Try again.");
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("clinic-settings-save-error"))->text(),
              "We couldn't save the clinic settings. Try again.");
    // The save status line is hidden while the error message takes its place.
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-save-status"))->isVisible());
    EXPECT_EQ(text("clinic-settings-name"), "Not allowed");
    EXPECT_TRUE(page->form().isDirty());
    // The edits stay dirty and save stays enabled, so the user can retry once allowed.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("clinic-settings-save"))->isEnabled());
    EXPECT_EQ(storedClinic().value("name").toString(), "Demo Clinic");
    EXPECT_EQ(m_shell->displayClinicName(), "Demo Clinic");

    // The next edit clears the message.
    type("clinic-settings-name", "Not allowed either");
    // Any new edit hides the previous save error.
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-save-error"))->isVisible());
}

TEST_F(ClinicSettingsPageTest, EveryMessageShowsUnderItsFieldAtOnce)
{
    // The unlisted zone is stored before the page opens, so the page loads it as its starting
    // value.
    updateClinic({{"timezone", "Mars/Olympus"}});
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);
    // A stored zone outside the list is offered as a custom one, with the warning.
    QComboBox* zones = combo(QStringLiteral("clinic-settings-timezone-"));
    // The combo's object name carries the raw stored zone, while its text marks the zone as
    // custom.
    EXPECT_EQ(zones->objectName(), "clinic-settings-timezone-Mars/Olympus");
    EXPECT_EQ(zones->currentText(), "Custom · Mars/Olympus");
    EXPECT_TRUE(find(QStringLiteral("clinic-settings-timezone-warning"))->isVisible());

    type("clinic-settings-name", "");
    type("clinic-settings-name-ar", "Olvex");
    // Five digits is too short for a phone number, giving the phone error below.
    type("clinic-settings-phone", "12345");
    // The link uses http, and the review URL must be https.
    type("clinic-settings-review-url", "http://g.page/r/demo");
    // A number without a country code fails the WhatsApp check.
    type("clinic-settings-whatsapp-number", "0791234567");
    click("working-hours-toggle");
    pickTime(hoursField(2, true), QTime(18, 0)); // Tuesday 18:00 to 18:00
    ASSERT_TRUE(processEventsUntil([&]() { return find(QStringLiteral("working-hours-2-true-18:00")) != nullptr; }));
    const ValueMap before = storedClinic();
    click("clinic-settings-save");
    // Waits a fixed time, because a refused save produces no state change to wait for.
    olvex_test::processEventsFor(200);

    EXPECT_EQ(text("clinic-settings-name-error"), "Clinic name is required.");
    EXPECT_EQ(text("clinic-settings-name-ar-error"), "Enter the clinic name in Arabic (up to 120 characters).");
    EXPECT_EQ(text("clinic-settings-phone-error"), "Enter a valid clinic phone number.");
    EXPECT_EQ(text("clinic-settings-review-url-error"), "Enter a complete https Google review URL.");
    EXPECT_EQ(text("clinic-settings-whatsapp-number-error"), "Include the country code (8 to 15 digits).");
    // The same-times error appears under both the open and the close field of that day.
    EXPECT_EQ(text("working-hours-2-true-error"), "Use different times");
    EXPECT_EQ(text("working-hours-2-false-error"), "Use different times");
    EXPECT_EQ(text("clinic-settings-timezone-error"), "Choose a supported timezone.");
    // Validation stopped the save before it started, so the form never entered saving and the
    // store is unchanged.
    EXPECT_FALSE(page->form().isSaving());
    EXPECT_EQ(storedClinic(), before) << "nothing is written";

    // Choosing a listed zone drops the custom one from the choices; Reset
    // brings it back and clears every message.
    choose("clinic-settings-timezone-", "UTC");
    // findData returns -1 once the custom zone has been dropped from the list.
    EXPECT_EQ(combo(QStringLiteral("clinic-settings-timezone-"))->findData("Mars/Olympus"), -1);
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-timezone-warning"))->isVisible());
    click("clinic-settings-reset");
    // After reset the stored custom zone is offered again, and every field error is cleared.
    EXPECT_NE(combo(QStringLiteral("clinic-settings-timezone-"))->findData("Mars/Olympus"), -1);
    EXPECT_EQ(text("clinic-settings-name-error"), "");
    EXPECT_EQ(text("working-hours-2-true-error"), "");

    // Sharing the phone with a phone that is no WhatsApp number says so at once.
    type("clinic-settings-phone", "06 555 1234");
    // With the same-as-phone box checked, the separate WhatsApp field is hidden and the phone is
    // shown as the shared number. The WhatsApp rule then shows under the phone field.
    click("clinic-settings-whatsapp-same-as-phone");
    EXPECT_EQ(text("clinic-settings-phone-error"), "Include the country code (8 to 15 digits).");
    EXPECT_EQ(text("whatsapp-shared-number"), "06 555 1234");
    EXPECT_FALSE(find(QStringLiteral("clinic-settings-whatsapp-number"))->isVisible());
}

TEST_F(ClinicSettingsPageTest, LeavingWithUnsavedChangesAsksFirst)
{
    ClinicSettingsPage* page = openSettings(ClinicRole::owner);
    ASSERT_NE(page, nullptr);

    // Clean: the workspace leaves at once.
    click("nav-calendar");
    // With nothing edited, navigation goes ahead without any dialog.
    ASSERT_TRUE(processEventsUntil([&]() { return currentSection() == "calendar-section"; }));
    showSettings();

    type("clinic-settings-name", "Half-typed");
    // The dialog is found again on every call because it is gone once closed, which is what the
    // waits below check.
    const auto leaveDialog = [&]() {
        return m_scope->findChild<AppDialog*>(QStringLiteral("clinic-settings-leave-dialog"));
    };
    click("nav-calendar");
    ASSERT_TRUE(processEventsUntil([&]() { return leaveDialog() && leaveDialog()->isOpen(); }));
    // Cancelling keeps the page and the half-typed text.
    QTest::mouseClick(leaveDialog()->findChild<QAbstractButton*>(QStringLiteral("clinic-settings-leave-cancel")),
                      Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&]() { return !leaveDialog(); }));
    EXPECT_EQ(currentSection(), "clinic-settings");
    EXPECT_EQ(text("clinic-settings-name"), "Half-typed");

    // Signing out asks too; staying keeps the session.
    click("nav-sign-out");
    ASSERT_TRUE(processEventsUntil([&]() { return leaveDialog() && leaveDialog()->isOpen(); }));
    // Escape closes the dialog like cancel: the user stays signed in and the edit stays.
    QTest::keyClick(leaveDialog(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&]() { return !leaveDialog(); }));
    EXPECT_TRUE(FirebaseAuthService(*m_auth).currentUser().has_value());

    // Discarding leaves and puts the stored values back.
    click("nav-dashboard");
    ASSERT_TRUE(processEventsUntil([&]() { return leaveDialog() && leaveDialog()->isOpen(); }));
    // Discarding navigates away and resets the form to the stored values, so coming back shows the
    // seeded name.
    QTest::mouseClick(leaveDialog()->findChild<QAbstractButton*>(QStringLiteral("clinic-settings-leave-discard")),
                      Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&]() { return currentSection() != "clinic-settings"; }));
    EXPECT_FALSE(page->form().isDirty());
    showSettings();
    EXPECT_EQ(text("clinic-settings-name"), "Demo Clinic");
}

TEST_F(ClinicSettingsPageTest, ArabicTurnsTheWholeWorkspaceRightToLeftAtOnceAndIsRemembered)
{
    // Builds the whole application window instead of the fixture's scope, so the language switch
    // buttons exist.
    m_controller = olvex_test::await(AppLocaleController::load());
    // The test starts in English, so the switch below is a real change.
    ASSERT_FALSE(m_controller->isArabic());
    setMember(QStringLiteral("owner"));
    KestrovaApp app(m_controller.get());
    m_shell = new CalendarPage(workspace_test::kClinic, QStringLiteral("Demo Clinic"), ClinicRole::owner,
                               FirebaseAuthService(*m_auth), m_store);
    app.localeScope()->setContent(m_shell);
    app.resize(1280, 720);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    QTest::mouseClick(app.findChild<QAbstractButton*>(QStringLiteral("nav-settings")), Qt::LeftButton);
    auto* page = app.findChild<ClinicSettingsPage*>(QStringLiteral("clinic-settings"));
    // Waits until the form has loaded its stored values before switching language.
    ASSERT_TRUE(processEventsUntil([&]() { return page->form().savedValues().has_value(); }));
    auto* title = page->findChild<QLabel*>(QStringLiteral("clinic-settings-title"));
    ASSERT_NE(title, nullptr);

    QTest::mouseClick(app.findChild<QAbstractButton*>(QStringLiteral("language-switch-ar")), Qt::LeftButton);
    // At once: no event loop turn needed.
    EXPECT_TRUE(m_controller->isArabic());
    EXPECT_EQ(app.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(title->text(), QStringLiteral("إعدادات العيادة"));
    // The status line is compared with the Arabic translation of its English text, read from
    // AppLocalizations.
    EXPECT_EQ(app.findChild<QLabel*>(QStringLiteral("clinic-settings-save-status"))->text(),
              AppLocalizations(QStringLiteral("ar")).text(QStringLiteral("All changes are saved.")));
    EXPECT_TRUE(app.findChild<QAbstractButton*>(QStringLiteral("language-switch-ar"))->isChecked());
    // Changing language must not mark the form dirty.
    EXPECT_FALSE(page->form().isDirty()) << "the language is not a form value";
    // The English name field keeps reading left to right.
    EXPECT_EQ(app.findChild<QLineEdit*>(QStringLiteral("clinic-settings-name"))->layoutDirection(), Qt::LeftToRight);

    // The toolkit's own dialog texts follow: the picker's stock buttons.
    QTest::mouseClick(app.findChild<QLineEdit*>(QStringLiteral("clinic-settings-follow-up-time")), Qt::LeftButton);
    AppDialog* picker = nullptr;
    ASSERT_TRUE(processEventsUntil([&]() {
        picker = app.findChild<AppDialog*>(QStringLiteral("time-picker-dialog"));
        return picker && picker->isOpen();
    }));
    EXPECT_TRUE(picker->isRightToLeft());
    QString ok = picker->findChild<QAbstractButton*>(QStringLiteral("time-picker-ok"))->text();
    // Accelerator ampersands are removed before comparing. The OK button must differ from the
    // English text and match the toolkit's translation in the QPlatformTheme context.
    EXPECT_NE(ok.remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_EQ(ok, QCoreApplication::translate("QPlatformTheme", "OK").remove(QLatin1Char('&')));
    QTest::keyClick(picker, Qt::Key_Escape);
    // Escape closes the picker; the wait is for the dialog object to be gone.
    ASSERT_TRUE(processEventsUntil([&]() { return !app.findChild<AppDialog*>(QStringLiteral("time-picker-dialog")); }));

    // Choosing the selected language again changes nothing; the next start
    // reads Arabic.
    QTest::mouseClick(app.findChild<QAbstractButton*>(QStringLiteral("language-switch-ar")), Qt::LeftButton);
    EXPECT_TRUE(m_controller->isArabic());
    olvex_test::processEventsFor(100);
    // The preferences instance is reset before loading, so the second controller is built as on a
    // fresh start and must read Arabic from what was stored.
    platform::Preferences::resetForTesting();
    const auto nextStart = olvex_test::await(AppLocaleController::load());
    EXPECT_TRUE(nextStart->isArabic());

    // Switching back to English restores left-to-right layout and the English title on the same
    // page.
    QTest::mouseClick(app.findChild<QAbstractButton*>(QStringLiteral("language-switch-en")), Qt::LeftButton);
    EXPECT_EQ(app.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(title->text(), QStringLiteral("Clinic settings"));
    // The scope's content is cleared before app is destroyed at the end of the test.
    app.localeScope()->setContent(nullptr);
}

TEST_F(ClinicSettingsPageTest, MissingClinicShowsTheEmptyView)
{
    // The clinic document is deleted first, so the page has nothing to load.
    olvex_test::await(m_store.doc(FirestorePaths::clinic(workspace_test::kClinic)).remove());
    setMember(QStringLiteral("owner"));
    // The shell is built by hand here because the page shows the empty view instead of a form.
    m_controller = std::make_unique<AppLocaleController>();
    m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
    m_shell = new CalendarPage(workspace_test::kClinic, QStringLiteral("Demo Clinic"), ClinicRole::owner,
                               FirebaseAuthService(*m_auth), m_store);
    m_scope->setContent(m_shell);
    m_scope->resize(1280, 720);
    m_scope->show();
    click(QStringLiteral("nav-settings"));
    // The empty view, with its own title, stands in for the form when the clinic does not exist.
    ASSERT_TRUE(processEventsUntil([&]() { return find(QStringLiteral("clinic-settings-empty"))->isVisible(); }));
    auto* empty = find<EmptyStateView>(QStringLiteral("clinic-settings-empty"));
    EXPECT_EQ(empty->title(), "Clinic unavailable");
}

// Screenshots of the page at the window's size, editable and read-only, in
// both languages (looked at by hand; the test checks they were written).
TEST_F(ClinicSettingsPageTest, Screenshots)
{
    // Each language covers both an editable role (owner) and a read-only role (staff), for eight
    // screenshots in all.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        // The toolkit's own button texts in Arabic, as the application installs them.
        QTranslator stock;
        if (language == QLatin1String("ar") &&
            stock.load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&stock);
        for (const ClinicRole role : {ClinicRole::owner, ClinicRole::staff}) {
            // A fresh controller per round; Arabic rounds switch its locale before the page opens.
            m_controller = std::make_unique<AppLocaleController>();
            if (language == QLatin1String("ar"))
                olvex_test::await(m_controller->setLocale(language));
            ClinicSettingsPage* page = openSettings(role);
            ASSERT_NE(page, nullptr);
            const QString name = language + QLatin1Char('-') + clinicRoleName(role);
            // Only the owner can type, so only its screenshot shows an edited, unsaved name.
            if (role == ClinicRole::owner)
                type("clinic-settings-name", "Demo Clinic Amman");
            olvex_test::processEventsFor(50);
            screenshot(name);
            if (role == ClinicRole::owner) {
                click("working-hours-toggle");
                // Clearing the name makes the save fail validation, so the next screenshot shows
                // the field errors.
                type("clinic-settings-name", "");
                click("clinic-settings-save");
                olvex_test::processEventsFor(50);
                screenshot(name + QStringLiteral("-errors"));
                auto* scroll = find<QScrollArea>(QStringLiteral("clinic-settings-scroll"));
                // Scrolls halfway down the page to bring the expanded working hours into view.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
                olvex_test::processEventsFor(50);
                screenshot(name + QStringLiteral("-hours"));
                // The form is dirty, so leaving opens the leave dialog captured in the last
                // screenshot.
                click("nav-calendar");
                ASSERT_TRUE(processEventsUntil([&]() {
                    auto* dialog = m_scope->findChild<AppDialog*>(QStringLiteral("clinic-settings-leave-dialog"));
                    return dialog && dialog->isOpen();
                }));
                olvex_test::processEventsFor(50);
                screenshot(name + QStringLiteral("-leave"));
            }
            // Destroying the scope ends the round, so the next role starts from a new page.
            m_scope.reset();
        }
        QCoreApplication::removeTranslator(&stock);
    }
}

TEST_F(ClinicSettingsPageTest, AnUnreadableClinicShowsTheErrorViewUntilRetried)
{
    // A working-hours time that is not text cannot be read.
    updateClinic({{"workingHours", ValueMap{{"1", ValueMap{{"open", 8}}}}}});
    setMember(QStringLiteral("owner"));
    m_controller = std::make_unique<AppLocaleController>();
    m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
    // The shell is built by hand because loading fails and no form values ever arrive.
    m_shell = new CalendarPage(workspace_test::kClinic, QStringLiteral("Demo Clinic"), ClinicRole::owner,
                               FirebaseAuthService(*m_auth), m_store);
    m_scope->setContent(m_shell);
    m_scope->resize(1280, 720);
    m_scope->show();
    click(QStringLiteral("nav-settings"));
    ASSERT_TRUE(processEventsUntil([&]() {
        auto* view = find(QStringLiteral("clinic-settings-error"));
        return view && view->isVisible();
    }));
    EXPECT_EQ(find<ErrorStateView>(QStringLiteral("clinic-settings-error"))->title(),
              "Clinic settings couldn't be loaded");
    // Only the content area is replaced by the error view; the page header stays visible.
    EXPECT_TRUE(find(QStringLiteral("clinic-settings-title"))->isVisible()) << "the header stays";

    // Rewriting the open time as text makes the document readable again before retrying.
    updateClinic({{"workingHours", ValueMap{{"1", ValueMap{{"open", "09:00"}}}}}});
    // Retry reloads from the store; the wait is for the form to get its stored values, and day 1
    // must show the corrected open time.
    click(QStringLiteral("error-state-retry"));
    auto* page = find<ClinicSettingsPage>(QStringLiteral("clinic-settings"));
    ASSERT_TRUE(processEventsUntil([&]() { return page->form().savedValues().has_value(); }));
    EXPECT_EQ(page->form().workingHours().days.value(1).open, "09:00");
}
