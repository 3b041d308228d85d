/*
 * Tests of the clinic settings form, which reads a Clinic document through takeClinic into
 * editable texts and typed values and compares those values with a baseline to decide whether the
 * form is dirty and may be saved. A save runs one at a time: beginSave hands out the values to
 * send, then saveSucceeded or saveFailed ends it. Each test builds its form from the same stored
 * clinic through loadedForm, edits it with the setters, then checks texts, currentValues,
 * savedValues, field errors and the revision counter. Other cases cover documents that arrive
 * while the user is editing or saving, the role rules, zone choices and time pickers.
 */
#include "screens/settings/clinic_settings_form.h"

#include "platform/timezone/date_time.h"

#include <gtest/gtest.h>

namespace {

// Readable failure output for the zone lists.
std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(", ")).toStdString();
}

// The document most cases start from. The name carries surrounding blanks so trimming can be seen.
// WhatsApp is not shared and has its own number, and the follow-up time of 17:30 differs from the
// 16:00 default so the default case can be told apart. Working hours are left as Clinic gives
// them; the dirty cases rely on day 2 closing at 18:00 there.
Clinic storedClinic()
{
    Clinic clinic;
    clinic.name = QStringLiteral("  Olvex Clinic ");
    clinic.nameAr = QStringLiteral("عيادة أولفكس");
    clinic.clinicType = QStringLiteral("dental");
    clinic.communicationTone = QStringLiteral("formal");
    clinic.communicationLanguage = QStringLiteral("en");
    clinic.phone = QStringLiteral("+962 6 555 1234");
    clinic.whatsappUsesClinicPhone = false;
    clinic.whatsappNumber = QStringLiteral("+962 79 123 4567");
    clinic.timezone = QStringLiteral("Asia/Dubai");
    clinic.googleReviewUrl = QStringLiteral("https://g.page/r/abc/review");
    clinic.followUpTimeLocal = QStringLiteral("17:30");
    return clinic;
}

// takeClinic gives the form its baseline. A form built without it is never dirty and cannot be
// reset, as the dirty and reset tests check.
ClinicSettingsForm loadedForm(const Clinic& clinic = storedClinic(), ClinicRole role = ClinicRole::owner)
{
    ClinicSettingsForm form(role);
    form.takeClinic(clinic);
    return form;
}

class ClinicSettingsFormTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite, not before each test.
    static void SetUpTestSuite() { platform::TimeZoneDatabase::initialize(); }
};

} // namespace

TEST_F(ClinicSettingsFormTest, ReadsTheClinicDocumentWithItsDefaults)
{
    // Each case changes a fresh copy of the stored clinic and checks what
    // SettingsValues::fromClinic reads from it, so the defaults and fallbacks are tested one at a
    // time.
    struct Case {
        const char* name;
        std::function<void(Clinic&)> change;
        std::function<void(const SettingsValues&)> check;
    };
    const std::vector<Case> cases{
        {"names trimmed", [](Clinic&) {}, [](const SettingsValues& v) { EXPECT_EQ(v.name, "Olvex Clinic"); }},
        {"no Arabic name", [](Clinic& c) { c.nameAr.reset(); },
         [](const SettingsValues& v) { EXPECT_EQ(v.nameAr, ""); }},
        {"no zone", [](Clinic& c) { c.timezone.reset(); },
         [](const SettingsValues& v) { EXPECT_EQ(v.timezone, "Asia/Amman"); }},
        {"zone trimmed", [](Clinic& c) { c.timezone = " Europe/Paris "; },
         [](const SettingsValues& v) { EXPECT_EQ(v.timezone, "Europe/Paris"); }},
        {"no follow-up time", [](Clinic& c) { c.followUpTimeLocal.reset(); },
         [](const SettingsValues& v) { EXPECT_EQ(v.followUpTimeLocal, "16:00"); }},
        {"blank phone is none", [](Clinic& c) { c.phone = "   "; },
         [](const SettingsValues& v) { EXPECT_EQ(v.phone, std::nullopt); }},
        {"no flag, phone, no number: shared",
         [](Clinic& c) {
             // With no stored flag, sharing is inferred from the other fields: a clinic phone and
             // no WhatsApp number of its own count as shared, and the phone becomes the WhatsApp
             // number.
             c.whatsappUsesClinicPhone.reset();
             c.whatsappNumber.reset();
         },
         [](const SettingsValues& v) {
             EXPECT_TRUE(v.whatsappUsesClinicPhone);
             EXPECT_EQ(v.whatsappNumber, "+962 6 555 1234");
         }},
        {"no flag, phone and number: not shared", [](Clinic& c) { c.whatsappUsesClinicPhone.reset(); },
         [](const SettingsValues& v) {
             EXPECT_FALSE(v.whatsappUsesClinicPhone);
             EXPECT_EQ(v.whatsappNumber, "+962 79 123 4567");
         }},
        {"no flag, no phone, no number: not shared",
         [](Clinic& c) {
             // With no flag, no phone and no number there is nothing to share, so sharing is off
             // and the number stays empty.
             c.whatsappUsesClinicPhone.reset();
             c.whatsappNumber.reset();
             c.phone.reset();
         },
         [](const SettingsValues& v) {
             EXPECT_FALSE(v.whatsappUsesClinicPhone);
             EXPECT_EQ(v.whatsappNumber, std::nullopt);
         }},
        {"only the normalized number",
         [](Clinic& c) {
             // A blank stored number counts as missing, so the normalized number is shown instead.
             c.whatsappNumber = " ";
             c.whatsappNumberNormalized = "962791234567";
         },
         [](const SettingsValues& v) { EXPECT_EQ(v.whatsappNumber, "962791234567"); }},
        {"shared flag takes the phone over a stored number", [](Clinic& c) { c.whatsappUsesClinicPhone = true; },
         [](const SettingsValues& v) { EXPECT_EQ(v.whatsappNumber, "+962 6 555 1234"); }},
    };
    // SCOPED_TRACE labels every failure with the case name, since all cases share the same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clinic clinic = storedClinic();
        c.change(clinic);
        c.check(SettingsValues::fromClinic(clinic));
    }
}

TEST_F(ClinicSettingsFormTest, SaveSendsEveryFieldButTheClinicType)
{
    ClinicSettingsForm form = loadedForm();
    form.setName("  New name ");
    // A blank WhatsApp number and an empty review link are both sent as nullopt, as the checks on
    // the update show.
    form.setWhatsappNumber(" ");
    form.setReviewUrl("");
    // Only the members named in the initializer change; the day keeps its other values, as the
    // working-hours test shows for single sides.
    form.updateDay(5, {.enabled = false});
    ASSERT_TRUE(form.canSave());
    // beginSave returns the values to send and marks the form as saving, so canSave turns false
    // until the save ends.
    const std::optional<SettingsValues> values = form.beginSave();
    ASSERT_TRUE(values);
    EXPECT_TRUE(form.isSaving());
    EXPECT_FALSE(form.canSave());

    // The update is checked field by field; the clinic type is not among the fields checked.
    const ClinicSettingsUpdate update = values->toUpdate();
    EXPECT_EQ(update.name, "New name");
    EXPECT_EQ(update.nameAr, "عيادة أولفكس");
    EXPECT_EQ(update.communicationTone, "formal");
    EXPECT_EQ(update.communicationLanguage, "en");
    EXPECT_EQ(update.phone, "+962 6 555 1234");
    // The stored clinic turned sharing off, and no edit turned it on, so it stays off.
    EXPECT_FALSE(update.whatsappUsesClinicPhone);
    EXPECT_EQ(update.whatsappNumber, std::nullopt);
    EXPECT_EQ(update.timezone, "Asia/Dubai");
    EXPECT_EQ(update.googleReviewUrl, std::nullopt);
    EXPECT_EQ(update.followUpTimeLocal, "17:30");
    EXPECT_FALSE(update.workingHours.days.value(5).enabled);
}

TEST_F(ClinicSettingsFormTest, DirtyFollowsTheValuesComparedWithTheBaseline)
{
    // Without a baseline there is nothing to compare with, so edits made before the first document
    // leave the form clean.
    ClinicSettingsForm empty(ClinicRole::owner);
    empty.setName("typed before the document");
    EXPECT_FALSE(empty.isDirty()) << "no baseline yet";

    struct Case {
        const char* name;
        std::function<void(ClinicSettingsForm&)> edit;
        bool dirty;
    };
    // Values are compared after trimming. An empty tone choice leaves the form clean, so it does
    // not replace the stored tone. A change that is set back to the stored value is clean again.
    const std::vector<Case> cases{
        {"surrounding blanks", [](ClinicSettingsForm& f) { f.setName("   Olvex Clinic  "); }, false},
        {"another name", [](ClinicSettingsForm& f) { f.setName("Other"); }, true},
        {"edited back",
         [](ClinicSettingsForm& f) {
             f.setName("Other");
             f.setName("Olvex Clinic");
         },
         false},
        {"tone", [](ClinicSettingsForm& f) { f.setCommunicationTone("warm"); }, true},
        {"empty tone choice", [](ClinicSettingsForm& f) { f.setCommunicationTone(""); }, false},
        {"language", [](ClinicSettingsForm& f) { f.setCommunicationLanguage("ar"); }, true},
        {"zone", [](ClinicSettingsForm& f) { f.setTimezone("UTC"); }, true},
        {"follow-up time", [](ClinicSettingsForm& f) { f.setFollowUpTime(7, 5); }, true},
        {"same follow-up time", [](ClinicSettingsForm& f) { f.setFollowUpTime(17, 30); }, false},
        {"sharing on", [](ClinicSettingsForm& f) { f.setWhatsappUsesClinicPhone(true); }, true},
        {"a day closed", [](ClinicSettingsForm& f) { f.updateDay(1, {.enabled = false}); }, true},
        {"a day changed and back",
         [](ClinicSettingsForm& f) {
             f.updateDay(2, {.close = QStringLiteral("19:00")});
             f.updateDay(2, {.close = QStringLiteral("18:00")});
         },
         false},
        {"review link with blanks around it",
         [](ClinicSettingsForm& f) { f.setReviewUrl("  https://g.page/r/abc/review "); }, false},
    };
    // For an owner with no field errors and no save running, canSave follows isDirty exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicSettingsForm form = loadedForm();
        c.edit(form);
        EXPECT_EQ(form.isDirty(), c.dirty);
        EXPECT_EQ(form.canSave(), c.dirty);
    }

    // A stored clinic without a review link, and blanks typed into the link field: both read as a
    // missing value, so the form stays clean.
    Clinic withoutLink = storedClinic();
    withoutLink.googleReviewUrl.reset();
    ClinicSettingsForm form = loadedForm(withoutLink);
    form.setReviewUrl("   ");
    EXPECT_FALSE(form.isDirty()) << "an emptied optional field equals a missing value";
}

TEST_F(ClinicSettingsFormTest, RemoteChangesAreTakenInOnlyWhileClean)
{
    ClinicSettingsForm form = loadedForm();
    // The revision is captured so that later steps can show whether takeClinic changed the values.
    const int revision = form.valuesRevision();

    Clinic renamed = storedClinic();
    renamed.name = "Renamed remotely";
    // A clean form takes the document in whole: text and baseline both change, takeClinic returns
    // true and the revision goes up.
    EXPECT_TRUE(form.takeClinic(renamed));
    EXPECT_EQ(form.texts().name, "Renamed remotely");
    EXPECT_EQ(form.savedValues()->name, "Renamed remotely");
    EXPECT_GT(form.valuesRevision(), revision);
    EXPECT_FALSE(form.isDirty());

    // The same document again changes nothing.
    const int same = form.valuesRevision();
    // A document equal to the current baseline changes nothing, so takeClinic returns false and
    // the revision stays the same.
    EXPECT_FALSE(form.takeClinic(renamed));
    EXPECT_EQ(form.valuesRevision(), same);

    // Dirty: the user's edit stays; a setting the user has not touched
    // follows the document, which becomes its baseline, and the form says so.
    form.setFollowUpTime(9, 0);
    // The form is dirty, but no document has come in since the edit, so nothing has been updated
    // elsewhere yet.
    EXPECT_FALSE(form.updatedElsewhere());
    Clinic again = renamed;
    again.name = "Second remote name";
    again.followUpTimeLocal = "18:00";
    // While dirty, the form takes the document field by field. The untouched name follows it in
    // both text and baseline. The edited follow-up time keeps the user's 09:00, and its baseline
    // keeps the 17:30 the edit started from.
    EXPECT_TRUE(form.takeClinic(again));
    EXPECT_EQ(form.texts().name, "Second remote name");
    EXPECT_EQ(form.texts().followUpTime, "09:00");
    EXPECT_EQ(form.savedValues()->name, "Second remote name");
    EXPECT_EQ(form.savedValues()->followUpTimeLocal, "17:30") << "an edited setting keeps what the user started from";
    EXPECT_TRUE(form.updatedElsewhere());
    EXPECT_TRUE(form.isDirty());

    // Reset puts the baseline back, then the latest document comes in.
    EXPECT_TRUE(form.reset());
    // Reset restores the baseline and then applies the latest document it holds, so the follow-up
    // time becomes that document's 18:00 rather than 17:30.
    EXPECT_EQ(form.texts().name, "Second remote name");
    EXPECT_EQ(form.texts().followUpTime, "18:00");
    EXPECT_EQ(form.savedValues()->name, "Second remote name");
    EXPECT_FALSE(form.isDirty());
    EXPECT_FALSE(form.updatedElsewhere());

    // A working-hours day the user has not touched follows too, day by day.
    form.updateDay(1, {.open = QStringLiteral("07:00")});
    Clinic fourth = again;
    fourth.workingHours.days[1].close = "21:00";
    fourth.workingHours.days[2].close = "22:00";
    // Days are handled one by one. Day 1 was edited, so it keeps its earlier closing time and the
    // user's 07:00 opening. Day 2 was not edited, so it takes the 22:00 closing.
    form.takeClinic(fourth);
    EXPECT_EQ(form.workingHours().days.value(1).open, "07:00");
    EXPECT_EQ(form.workingHours().days.value(1).close, again.workingHours.days.value(1).close);
    EXPECT_EQ(form.workingHours().days.value(2).close, "22:00");

    // Editing back to the baseline takes in the whole latest document.
    form.updateDay(1, {.open = again.workingHours.days.value(1).open});
    // Editing day 1 back makes the form clean, and at that moment the held document comes in
    // whole, so day 1 now closes at 21:00.
    EXPECT_EQ(form.workingHours().days.value(1).close, "21:00");
    EXPECT_FALSE(form.isDirty());
}

TEST_F(ClinicSettingsFormTest, ResetRestoresEveryFieldAndClearsTheSaveError)
{
    ClinicSettingsForm beforeDocument(ClinicRole::owner);
    // Before any document there is no baseline, so reset returns false.
    EXPECT_FALSE(beforeDocument.reset());

    ClinicSettingsForm form = loadedForm();
    // Captured before the edits so that reset can be checked against every value at once.
    const SettingsValues baseline = form.currentValues();
    form.setName("x");
    form.setNameAr("y");
    form.setPhone("1");
    form.setWhatsappUsesClinicPhone(true);
    form.setReviewUrl("z");
    form.setTimezone("Europe/Paris");
    form.setCommunicationTone("warm");
    form.updateDay(3, {.allDay = true});
    // A failed save leaves exactly the message that saveFailedMessage gives.
    ASSERT_TRUE(form.beginSave());
    form.saveFailed();
    ASSERT_EQ(form.saveError(), ClinicSettingsForm::saveFailedMessage());

    // Reset undoes every edit and also clears the save error. The WhatsApp text goes back to the
    // clinic's own number, even though turning sharing on had copied the phone into it.
    EXPECT_TRUE(form.reset());
    EXPECT_EQ(form.currentValues(), baseline);
    EXPECT_EQ(form.texts().whatsappNumber, "+962 79 123 4567");
    EXPECT_EQ(form.saveError(), std::nullopt);
    EXPECT_FALSE(form.isDirty());
}

TEST_F(ClinicSettingsFormTest, SaveOutcomes)
{
    // Success: the saved values become the baseline, also with edits made
    // while saving (they stay dirty against the new baseline).
    ClinicSettingsForm form = loadedForm();
    form.setName("Saved name");
    const std::optional<SettingsValues> sent = form.beginSave();
    ASSERT_TRUE(sent);
    // A second beginSave while the first is running returns nullopt.
    EXPECT_FALSE(form.beginSave()) << "one save at a time";
    form.setName("Typed while saving");
    // The baseline becomes the values that were sent, not what was typed since. "Typed while
    // saving" differs from "Saved name", so the form stays dirty.
    form.saveSucceeded(*sent);
    EXPECT_FALSE(form.isSaving());
    EXPECT_EQ(form.savedValues()->name, "Saved name");
    EXPECT_TRUE(form.isDirty());

    // Failure: the values stay, the form stays dirty, the one message shows;
    // the next edit clears it.
    ClinicSettingsForm failing = loadedForm();
    failing.setName("Refused");
    ASSERT_TRUE(failing.beginSave());
    failing.saveFailed();
    EXPECT_EQ(failing.texts().name, "Refused");
    EXPECT_TRUE(failing.isDirty());
    // This is the same text that saveFailedMessage returns, checked word for word here.
    EXPECT_EQ(failing.saveError(), "We couldn't save the clinic settings. Try again.");
    failing.setNameAr("عيادة");
    // Any edit, even to another field, clears the save error.
    EXPECT_EQ(failing.saveError(), std::nullopt);

    // A document written by the save that arrives before the save completes
    // is not taken in (dirty), and after it the form is clean.
    ClinicSettingsForm racing = loadedForm();
    racing.setName("Racing");
    const std::optional<SettingsValues> racingValues = racing.beginSave();
    Clinic written = storedClinic();
    written.name = "Racing";
    // While the save runs, the form is dirty against its old baseline, so the written document is
    // not applied and takeClinic returns false.
    EXPECT_FALSE(racing.takeClinic(written));
    racing.saveSucceeded(*racingValues);
    // After the save the baseline is "Racing", which matches the text, so the form is clean.
    EXPECT_FALSE(racing.isDirty());
    EXPECT_EQ(racing.texts().name, "Racing");

    // The store's snapshot of the write arrives only after the save has
    // completed: the document from before the save must not put the old
    // values back in the meantime.
    ClinicSettingsForm lagging = loadedForm();
    lagging.setName("Lagging");
    const std::optional<SettingsValues> laggingValues = lagging.beginSave();
    lagging.saveSucceeded(*laggingValues);
    EXPECT_EQ(lagging.texts().name, "Lagging");
    EXPECT_FALSE(lagging.isDirty());
    Clinic laggingWritten = storedClinic();
    laggingWritten.name = "Lagging";
    // The written document equals the new baseline, so taking it changes nothing and returns
    // false; the name stays "Lagging".
    EXPECT_FALSE(lagging.takeClinic(laggingWritten));
    EXPECT_EQ(lagging.texts().name, "Lagging");

    // A change made elsewhere that arrived during the save is taken in once
    // the save has ended (the write merged it).
    ClinicSettingsForm merged = loadedForm();
    merged.setName("Merged");
    const std::optional<SettingsValues> mergedValues = merged.beginSave();
    Clinic mergedWritten = storedClinic();
    mergedWritten.name = "Merged";
    mergedWritten.googleReviewUrl = "https://g.page/r/other/review";
    // Arrives mid-save, so it is held and not applied yet; its return value is not checked here.
    merged.takeClinic(mergedWritten);
    merged.saveSucceeded(*mergedValues);
    // When the save ends, the held document is applied: the review link changed elsewhere comes
    // in, and the name matches the sent value.
    EXPECT_EQ(merged.texts().reviewUrl, "https://g.page/r/other/review");
    EXPECT_FALSE(merged.isDirty());
}

TEST_F(ClinicSettingsFormTest, OnlyOwnersAndAdministratorsEdit)
{
    // Owners and admins may edit. Staff and doctors may not.
    for (const auto& [role, edits] : std::vector<std::pair<ClinicRole, bool>>{{ClinicRole::owner, true},
                                                                              {ClinicRole::admin, true},
                                                                              {ClinicRole::staff, false},
                                                                              {ClinicRole::doctor, false}}) {
        SCOPED_TRACE(clinicRoleName(role).toStdString());
        ClinicSettingsForm form = loadedForm(storedClinic(), role);
        EXPECT_EQ(form.canEdit(), edits);
        form.setName("Changed");
        // Edits are still recorded for roles that cannot edit, so the form is dirty. Only saving
        // is refused: canSave is false and beginSave returns nullopt.
        EXPECT_TRUE(form.isDirty());
        EXPECT_EQ(form.canSave(), edits);
        EXPECT_EQ(form.beginSave().has_value(), edits);
    }
}

TEST_F(ClinicSettingsFormTest, FieldChecksAllAtOnce)
{
    ClinicSettingsForm form = loadedForm();
    // The stored clinic passes every check, so the error map starts empty.
    EXPECT_TRUE(form.fieldErrors().isEmpty());

    form.setName(" ");
    // Latin letters in the Arabic name fail the Arabic-name rule.
    form.setNameAr("Olvex عيادة");
    // Five digits are too few for the clinic phone rule.
    form.setPhone("12345");
    // A local number without a country code fails the WhatsApp rule.
    form.setWhatsappNumber("079 123 4567");
    // The zone is not a supported one.
    form.setTimezone("Mars/Olympus");
    // Plain http is refused; only an https link is accepted.
    form.setReviewUrl("http://g.page/r/x");
    const QMap<SettingsField, QString> errors = form.fieldErrors();
    EXPECT_EQ(errors.value(SettingsField::name), "Clinic name is required.");
    EXPECT_EQ(errors.value(SettingsField::nameAr), "Enter the clinic name in Arabic (up to 120 characters).");
    EXPECT_EQ(errors.value(SettingsField::phone), "Enter a valid clinic phone number.");
    EXPECT_EQ(errors.value(SettingsField::whatsappNumber), "Include the country code (8 to 15 digits).");
    EXPECT_EQ(errors.value(SettingsField::timezone), "Choose a supported timezone.");
    EXPECT_EQ(errors.value(SettingsField::googleReviewUrl), "Enter a complete https Google review URL.");
    // The follow-up time was not touched and is valid, so it has no entry in the map.
    EXPECT_FALSE(errors.contains(SettingsField::followUpTime));

    // A stored follow-up time that cannot be read.
    Clinic badTime = storedClinic();
    // A one-digit hour fails the HH:mm format.
    badTime.followUpTimeLocal = "9:00";
    EXPECT_EQ(loadedForm(badTime).fieldError(SettingsField::followUpTime), "Use 24-hour time in HH:mm format.");
    // "24:00" has the right format but is out of range, so it gets the other message.
    badTime.followUpTimeLocal = "24:00";
    EXPECT_EQ(loadedForm(badTime).fieldError(SettingsField::followUpTime), "Enter a valid follow-up time.");
}

TEST_F(ClinicSettingsFormTest, WhatsappNumberRules)
{
    // Each case gives the phone text, the sharing flag and the WhatsApp text, then the expected
    // errors for the phone and WhatsApp fields and the number that would be sent.
    struct Case {
        const char* name;
        QString phone;
        bool shared;
        QString whatsapp;
        std::optional<QString> phoneError;
        std::optional<QString> whatsappError;
        std::optional<QString> sentNumber;
    };
    const std::vector<Case> cases{
        {"shared, phone a valid WhatsApp number", "+962 6 555 1234", true, "", std::nullopt, std::nullopt,
         "+962 6 555 1234"},
        {"shared, local phone fails the WhatsApp rule under the phone", "06 555 1234", true, "",
         "Include the country code (8 to 15 digits).", std::nullopt, "06 555 1234"},
        {"shared, empty phone: no number", "", true, "", std::nullopt, std::nullopt, std::nullopt},
        {"own number, local phone fine", "06 555 1234", false, "00962 79 123 4567", std::nullopt, std::nullopt,
         "00962 79 123 4567"},
        {"own number without country code", "06 555 1234", false, "0791234567", std::nullopt,
         "Include the country code (8 to 15 digits).", "0791234567"},
        {"own number with letters", "", false, "+962 79 abc", std::nullopt,
         "Use digits and standard phone symbols only.", "+962 79 abc"},
    };
    // Sharing is set last, after both texts, so the copy of the phone into WhatsApp happens after
    // the phone is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClinicSettingsForm form = loadedForm();
        form.setWhatsappNumber(c.whatsapp);
        form.setPhone(c.phone);
        form.setWhatsappUsesClinicPhone(c.shared);
        // While shared, a phone that fails the WhatsApp rule is reported under the phone field,
        // because the WhatsApp field then holds no number of its own.
        EXPECT_EQ(form.fieldError(SettingsField::phone), c.phoneError);
        EXPECT_EQ(form.fieldError(SettingsField::whatsappNumber), c.whatsappError);
        // currentValues carries the number to be sent even when it is invalid. Only a shared empty
        // phone gives nullopt.
        EXPECT_EQ(form.currentValues().whatsappNumber, c.sentNumber);
    }

    // While shared, the phone is copied into the WhatsApp text as it is typed,
    // and stays there when sharing is turned off.
    ClinicSettingsForm form = loadedForm();
    // Turning sharing on copies the phone into the WhatsApp text at once.
    form.setWhatsappUsesClinicPhone(true);
    EXPECT_EQ(form.texts().whatsappNumber, "+962 6 555 1234");
    form.setPhone("+962 6 000 1111");
    EXPECT_EQ(form.texts().whatsappNumber, "+962 6 000 1111");
    form.setWhatsappUsesClinicPhone(false);
    // After sharing is turned off, the copied text stays and becomes the form's own number.
    EXPECT_EQ(form.currentValues().whatsappNumber, "+962 6 000 1111");
}

TEST_F(ClinicSettingsFormTest, TimezoneChoicesAndLabels)
{
    // The standard zones, in sorted order; Asia/Dubai is among them, so the stored clinic's zone
    // is not custom.
    const QStringList standardSorted{"America/New_York", "Asia/Amman",     "Asia/Beirut",
                                     "Asia/Dubai",       "Asia/Jerusalem", "Asia/Riyadh",
                                     "Europe/Istanbul",  "Europe/London",  "UTC"};
    ClinicSettingsForm standard = loadedForm();
    // Compared as joined strings so that a failure prints both lists in full.
    EXPECT_EQ(joined(standard.timezoneChoices()), joined(standardSorted));
    EXPECT_FALSE(standard.isCustomTimezone());

    Clinic custom = storedClinic();
    custom.timezone = "Europe/Paris";
    ClinicSettingsForm form = loadedForm(custom);
    EXPECT_TRUE(form.isCustomTimezone());
    QStringList withParis = standardSorted;
    // A stored zone outside the list joins the choices in sort order, here right after
    // Europe/London.
    withParis.insert(withParis.indexOf("Europe/London") + 1, "Europe/Paris");
    EXPECT_EQ(joined(form.timezoneChoices()), joined(withParis));

    // Once another zone is chosen, the custom one leaves the choices until Reset.
    form.setTimezone("Asia/Amman");
    // Once another zone is chosen, the custom zone leaves the choices; reset brings it back.
    EXPECT_EQ(joined(form.timezoneChoices()), joined(standardSorted));
    EXPECT_FALSE(form.isCustomTimezone());
    form.reset();
    EXPECT_EQ(joined(form.timezoneChoices()), joined(withParis));

    const AppLocalizations en(QStringLiteral("en"));
    const AppLocalizations ar(QStringLiteral("ar"));
    // The label is the city part with its underscore shown as a space, then " · " and the zone id.
    // UTC has no city part and is shown as it is.
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("Asia/Amman", en), "Amman · Asia/Amman");
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("America/New_York", en), "New York · America/New_York");
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("UTC", en), "UTC");
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("UTC", ar), "UTC");
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("Europe/Paris", en), "Custom · Europe/Paris");
    // The city part goes through the localization, and a zone outside the list gets the localized
    // "Custom".
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("Asia/Amman", ar), ar.text("Amman") + " · Asia/Amman");
    EXPECT_EQ(ClinicSettingsForm::timezoneLabel("Europe/Paris", ar), ar.text("Custom") + " · Europe/Paris");
    // Guards the Arabic checks above: if the text were left untranslated, they would pass without
    // testing anything.
    EXPECT_NE(ar.text("Custom"), "Custom");
}

TEST_F(ClinicSettingsFormTest, PickerStartingTimes)
{
    // The follow-up picker reads hour and minute leniently. "7:5" gives 07:05. Out-of-range parts
    // are clamped: "30:99" gives 23:59 and "-3:-1" gives 00:00. An unreadable part takes the
    // default's part: "ab:30" gives 16:30 and "09:xx" gives 09:00. Empty text, no colon, or three
    // parts give the whole 16:00 default.
    const std::vector<std::pair<QString, QTime>> followUp{
        {"16:00", QTime(16, 0)}, {"07:05", QTime(7, 5)},   {"7:5", QTime(7, 5)},   {"30:99", QTime(23, 59)},
        {"-3:-1", QTime(0, 0)},  {"ab:30", QTime(16, 30)}, {"09:xx", QTime(9, 0)}, {"", QTime(16, 0)},
        {"1600", QTime(16, 0)},  {"1:2:3", QTime(16, 0)},
    };
    for (const auto& [text, expected] : followUp)
        EXPECT_EQ(ClinicSettingsForm::followUpPickerStart(text), expected) << text.toStdString();

    // The working-hours picker is strict: anything but a valid HH:mm, such as "7:30" or "24:00",
    // starts at 08:00.
    const std::vector<std::pair<QString, QTime>> hours{{"08:00", QTime(8, 0)},
                                                       {"23:59", QTime(23, 59)},
                                                       {"7:30", QTime(8, 0)},
                                                       {"24:00", QTime(8, 0)},
                                                       {"", QTime(8, 0)}};
    for (const auto& [text, expected] : hours)
        EXPECT_EQ(ClinicSettingsForm::workingHoursPickerStart(text), expected) << text.toStdString();

    // Hours and minutes are padded to two digits each.
    EXPECT_EQ(ClinicSettingsForm::timeText(7, 5), "07:05");
    EXPECT_EQ(ClinicSettingsForm::timeText(23, 0), "23:00");
}

TEST_F(ClinicSettingsFormTest, WorkingHoursFieldsOnScreen)
{
    Clinic clinic = storedClinic();
    // Day 1 opens and closes at the same time, which is an error on both sides.
    clinic.workingHours.days[1] = {true, false, "09:00", "09:00"}; // equal times
    clinic.workingHours.days[2] = {true, false, "8:00", "18:00"};  // unreadable opening
    // A closing time earlier than the opening time counts as an overnight span, not an error.
    clinic.workingHours.days[3] = {true, false, "20:00", "02:00"}; // overnight: fine
    clinic.workingHours.days[4] = {false, false, "9:00", "9:00"};  // closed: not on screen
    clinic.workingHours.days[5] = {true, true, "10:00", "10:00"};  // all day: not on screen
    ClinicSettingsForm form = loadedForm(clinic);

    // When the section is collapsed, no times are on screen, so no errors are reported.
    EXPECT_TRUE(form.workingHoursErrors(false).isEmpty()) << "collapsed: nothing on screen";
    // Errors are keyed by day and side; the true side is the opening time, since day 2's
    // unreadable opening is reported under true.
    const QMap<WorkingHoursField, QString> errors = form.workingHoursErrors(true);
    const QMap<WorkingHoursField, QString> expected{
        {{1, true}, "Use different times"},
        {{1, false}, "Use different times"},
        {{2, true}, "Use HH:mm"},
    };
    EXPECT_EQ(errors, expected);

    // Closing or switching to 24 hours hides the times but keeps them.
    form.updateDay(1, {.enabled = false});
    form.updateDay(2, {.allDay = true});
    EXPECT_TRUE(form.workingHoursErrors(true).isEmpty());
    EXPECT_EQ(form.workingHours().days.value(1).open, "09:00");
    EXPECT_EQ(form.workingHours().days.value(2).open, "8:00");
    // The hidden times are kept and still sent in the update.
    EXPECT_EQ(form.currentValues().toUpdate().workingHours.days.value(2).open, "8:00");

    // A picked time replaces one side only.
    form.updateDay(3, {.open = ClinicSettingsForm::timeText(21, 15)});
    EXPECT_EQ(form.workingHours().days.value(3), (ClinicDayHours{true, false, "21:15", "02:00"}));
}
