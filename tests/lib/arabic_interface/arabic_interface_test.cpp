// The whole workspace in Arabic over a seeded store: every page, panel and
// dialog, and the start-up failure screen for each cause. No shown text,
// tooltip or accessible name holds Latin letters, except user data (names,
// e-mail addresses, links, phone numbers), the brand words and zone names.
// Screenshots of every page go to OLVEX_SCREENSHOT_DIR when it is set.

#include "shown_texts.h"

#include "lib/settings_page/settings_page_test_support.h"
#include "main.h"
#include "platform/cloud/cloud_app.h"
#include "platform/database/firestore.h"
#include "screens/booking/new_appointment_drawer.h"
#include "screens/feedback/feedback_inbox_list.h"
#include "screens/patients/patient_directory_model.h"
#include "screens/patients/patient_directory_page.h"
#include "screens/patients/patient_profile_page.h"
#include "widgets/staff_attention/staff_attention_notifications.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using settings_test::processEventsUntil;
using workspace_test::amman;
using workspace_test::kClinic;

// Arabic reasons for the seeded visits: a Latin reason would hide an
// interface word of the same spelling.
const char* const kArabicReasons[] = {"تطعيم",  "تنظيف أسنان", "فحص دوري", "استشارة",
                                      "متابعة", "جرعة معززة",  "مراجعة",   "زيارة"};

// Settings fixture that seeds a store with the shared seed visits (given Arabic reasons), two
// visits for two patients, and an escalated feedback case. It also offers helpers to open pages,
// panels and dialogs and to sweep their shown texts for Latin words that are not allowed.
class ArabicInterfaceTest : public settings_test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // If the base set-up failed fatally there is no store to seed, so seeding stops here.
        if (HasFatalFailure())
            return;
        // i walks kArabicReasons in step with kSeed, so kSeed must have no more entries than there
        // are reasons.
        int i = 0;
        for (const workspace_test::SeedAppointment& s : workspace_test::kSeed)
            putAppointment(QString::fromLatin1(s.id), QString::fromUtf8(s.patientName),
                           amman(2025, 3, s.day, s.hour, s.minute), QString::fromLatin1(s.status),
                           QString::fromUtf8(kArabicReasons[i++]));
        // A visit without a reason shows its status on the dashboard, and one
        // of the stored type "Follow-up" in the day's list.
        putAppointment(QStringLiteral("b1"), QStringLiteral("Bella Hart"), amman(2025, 3, 12, 11, 0),
                       QStringLiteral("inProgress"));
        // Reads b1 back and adds a patient link and a stored type before writing it again. The
        // link lets p-a1's profile list a visit. "Follow-up" is English text the interface must
        // show in Arabic.
        platform::ValueMap followUp = read(appointmentPath(QStringLiteral("b1"))).dataOrEmpty();
        followUp.insert("patientId", "p-a1");
        followUp.insert("type", "Follow-up");
        put(appointmentPath(QStringLiteral("b1")), followUp);
        putAppointment(QStringLiteral("b2"), QStringLiteral("Omar Said"), amman(2025, 3, 12, 15, 0),
                       QStringLiteral("noShow"));
        // These two patients are the only ones stored, which is why the directory later waits for
        // exactly two rows.
        putPatient(QStringLiteral("p-a1"), QStringLiteral("Bella"), QStringLiteral("Hart"),
                   QStringLiteral("+962791234567"));
        putPatient(QStringLiteral("p-a2"), QStringLiteral("Omar"), QStringLiteral("Said"),
                   QStringLiteral("+962781112233"));
        seedCase();
    }

    // Stores an active patient with the search name built from the two names, the same phone as
    // both the raw and the normalized value, and an e-mail address made from the lowercased first
    // name.
    void putPatient(const QString& id, const QString& first, const QString& last, const QString& phone)
    {
        put(FirestorePaths::patients(kClinic) + "/" + id,
            platform::ValueMap{{"firstName", first},
                               {"lastName", last},
                               {"searchName", Patient::normalizeSearchName(first, last)},
                               {"phone", phone},
                               {"phoneNormalized", phone},
                               {"email", first.toLower() + QStringLiteral("@example.com")},
                               {"active", true}});
    }

    // An escalated conversation and its negative feedback, written in
    // English by the patient, waiting for staff.
    void seedCase()
    {
        // A fixed moment, so every time in the case is relative to it and the results stay the
        // same from run to run.
        const platform::DateTime now = amman(2025, 3, 12, 10, 0);
        // Conversation k1 is escalated and linked to p-a1 through follow-up fu1, the same
        // follow-up as feedback f1.
        put(QStringLiteral("clinics/c1/conversations/k1"),
            {{"patientId", "p-a1"},
             {"followUpId", "fu1"},
             {"channel", "whatsapp"},
             {"status", "escalated"},
             {"startedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::hours(2)))},
             {"updatedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::hours(1)))}});
        put(QStringLiteral("clinics/c1/conversations/k1/messages/m0001"),
            {{"senderType", "patient"},
             {"text", kPatientMessage},
             {"createdAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(100)))}});
        // f1 is the case that needs attention: negative, open and recent. It is the one row the
        // inbox and the attention view show by default.
        put(QStringLiteral("clinics/c1/feedback/f1"),
            {{"patientId", "p-a1"},
             {"followUpId", "fu1"},
             {"sentiment", "negative"},
             {"patientRating", 2},
             {"summary", kSummary},
             {"requiresStaffAttention", true},
             {"escalationStatus", "open"},
             {"createdAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(90)))},
             {"updatedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::minutes(90)))}});
        // An older one, which the inbox dates.
        put(QStringLiteral("clinics/c1/feedback/f2"),
            {{"patientId", "p-a2"},
             {"sentiment", "positive"},
             {"patientRating", 5},
             {"summary", kOlderSummary},
             {"createdAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::days(9)))},
             {"updatedAt", platform::Timestamp::fromDateTime(now.subtract(std::chrono::days(9)))}});
    }

    // The feedback page's period: all dates.
    void showAllDates()
    {
        // Takes the first visible period box, chooses its last entry (all dates), and emits
        // activated itself, because setCurrentIndex alone does not emit activated.
        for (QComboBox* box : m_scope->findChildren<QComboBox*>()) {
            if (box->isVisible() && box->objectName().startsWith(QLatin1String("feedback-period-"))) {
                box->setCurrentIndex(box->count() - 1);
                emit box->activated(box->currentIndex());
                return;
            }
        }
        // Records the failure without stopping the test. The later row-count wait then fails as
        // well.
        ADD_FAILURE() << "no period field";
    }

    // Closes the open side panel with its close button.
    void closePanel()
    {
        // The ASSERT only leaves this helper. The test goes on even if the close button is
        // missing.
        auto* close = find<QAbstractButton>(QStringLiteral("side-panel-close"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        // The panel counts as closed once it is gone or hidden. A further 100 ms of events then
        // runs before the next step.
        EXPECT_TRUE(processEventsUntil([&] { return sidePanel() == nullptr; }));
        olvex_test::processEventsFor(100);
    }

    // Every shown text of the region, checked.
    void sweep(const QString& page, QWidget* region)
    {
        ASSERT_NE(region, nullptr) << page.toStdString();
        olvex_test::processEventsFor(50);
        // Each text holding Latin words that are not allowed is recorded as "page: where: text". A
        // finding is recorded only once, so a text repeated within a page's sweeps is reported
        // once. The same text on another page is reported again under that page's name.
        for (const arabic_test::ShownText& shown : arabic_test::shownTexts(region)) {
            if (m_check.holdsForeignLatin(shown.text)) {
                const QString finding = QStringLiteral("%1: %2: \"%3\"").arg(page, shown.where, shown.text);
                if (!m_findings.contains(finding))
                    m_findings.append(finding);
            }
        }
    }

    // Sweeps the whole window and, when OLVEX_SCREENSHOT_DIR is set, saves a picture named after
    // the page into that directory, creating it if needed.
    void sweepWindow(const QString& page)
    {
        sweep(page, m_scope.get());
        const QString dir = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(m_scope->grab().save(QDir(dir).filePath(page + QStringLiteral(".png"))));
        }
    }

    // Clicks the navigation entry and then runs 200 ms of events so the page can load.
    void show(const QString& navKey)
    {
        click(navKey);
        olvex_test::processEventsFor(200);
    }

    // Returns null both when no side panel exists and when one exists but is hidden.
    QWidget* sidePanel() const
    {
        QWidget* panel = find(QStringLiteral("side-panel"));
        return panel && panel->isVisible() ? panel : nullptr;
    }

    // Escape goes to the focused widget, or to the window when nothing has focus. The overlay
    // counts as closed once it is gone or hidden.
    void closeOverlay(const QString& key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_scope.get();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(processEventsUntil([&] {
            QWidget* still = find(key);
            return still == nullptr || !still->isVisible();
        })) << key.toStdString();
        olvex_test::processEventsFor(100);
    }

    // Waits until a dialog with this key exists and is open. After a timeout it returns whatever
    // was last found, which may be null.
    AppDialog* waitForDialog(const QString& key)
    {
        AppDialog* dialog = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            dialog = m_scope->findChild<AppDialog*>(key);
            return dialog && dialog->isOpen();
        })) << key.toStdString();
        olvex_test::processEventsFor(100);
        return dialog;
    }

    // Returns null, with a recorded failure, when the opener is missing. Callers skip the dialog
    // in that case.
    AppDialog* openDialog(const QString& openerKey, const QString& dialogKey)
    {
        auto* opener = find(openerKey);
        EXPECT_NE(opener, nullptr) << openerKey.toStdString();
        if (opener == nullptr)
            return nullptr;
        QTest::mouseClick(opener, Qt::LeftButton);
        return waitForDialog(dialogKey);
    }

    // English texts that the fixture stores. They are user data, so m_check allows them.
    static inline const QString kSummary = QStringLiteral("Waited an hour and asks for a call back.");
    static inline const QString kPatientMessage = QStringLiteral("I waited for an hour.");
    static inline const QString kOlderSummary = QStringLiteral("Friendly staff.");

    // User data: what the fixture stored and what the test types, the
    // patients' initials, and the name of each language in that language
    // (the switch offers "English" in the Arabic interface, as it offers
    // "العربية" in the English one).
    arabic_test::LatinCheck m_check{{kSummary, kPatientMessage, kOlderSummary, QStringLiteral("Demo Clinic"),
                                     QStringLiteral("+962 6 555 1234"), QStringLiteral("+962 79 123 4567"),
                                     QStringLiteral("Sara Haddad"), QStringLiteral("call me"), QStringLiteral("BH"),
                                     QStringLiteral("OS"), QStringLiteral("English")},
                                    [] {
                                        // Also allows the seeded patients' names, which appear in
                                        // the calendar and lists.
                                        QStringList names;
                                        for (const workspace_test::SeedAppointment& s : workspace_test::kSeed)
                                            names << QString::fromUtf8(s.patientName);
                                        return names;
                                    }()};
    QStringList m_findings;
};

TEST_F(ArabicInterfaceTest, EveryPagePanelAndDialogSpeaksArabic)
{
    // The locale is switched to Arabic before settings open, so every page is built in Arabic.
    m_controller = std::make_unique<AppLocaleController>();
    olvex_test::await(m_controller->setLocale(QStringLiteral("ar")));
    // Opens as owner, and at a fixed size so the screenshots compare.
    ClinicSettingsPage* settings = openSettings(ClinicRole::owner, QSize(1280, 720));
    ASSERT_NE(settings, nullptr);
    // The window must be active so that focus, and with it the Escape key and typing, reach its
    // widgets.
    m_scope->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_scope.get()));

    // Settings, then every field's message at once, and the time picker.
    sweepWindow(QStringLiteral("settings"));
    // Puts invalid input in four fields so that one save shows every field's message at once.
    type(QStringLiteral("clinic-settings-name"), {});
    type(QStringLiteral("clinic-settings-phone"), QStringLiteral("call me"));
    type(QStringLiteral("clinic-settings-whatsapp-number"), QStringLiteral("12"));
    type(QStringLiteral("clinic-settings-review-url"), QStringLiteral("http://example.com"));
    click(QStringLiteral("clinic-settings-save"));
    // Saving validates asynchronously, so the test waits for the phone message to appear.
    ASSERT_TRUE(processEventsUntil([&] { return !text(QStringLiteral("clinic-settings-phone-error")).isEmpty(); }));
    EXPECT_EQ(text(QStringLiteral("clinic-settings-phone-error")),
              QStringLiteral("استخدم الأرقام ورموز الهاتف المعتادة فقط."));
    // The message starts at the start edge, the right in Arabic.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("clinic-settings-phone-error"))->alignment() & Qt::AlignRight);
    sweepWindow(QStringLiteral("settings-messages"));
    // Resets the form before the time picker opens.
    click(QStringLiteral("clinic-settings-reset"));
    olvex_test::processEventsFor(100);
    // When the picker does not open, openDialog has already recorded the failure, and this step is
    // skipped.
    if (AppDialog* picker =
            openDialog(QStringLiteral("clinic-settings-follow-up-time"), QStringLiteral("time-picker-dialog"))) {
        sweep(QStringLiteral("time-picker-dialog"), picker);
        EXPECT_EQ(picker->findChild<QPushButton*>(QStringLiteral("time-picker-ok"))->text(), QStringLiteral("حسنًا"));
        closeOverlay(QStringLiteral("time-picker-dialog"));
    }

    show(QStringLiteral("nav-dashboard"));
    sweepWindow(QStringLiteral("dashboard"));

    // The calendar, its filter, the go-to-date picker, the day's list and a
    // visit's details.
    show(QStringLiteral("nav-calendar"));
    sweepWindow(QStringLiteral("calendar"));
    // Filters the calendar by a seeded name, waits 300 ms for the filter to apply and sweeps, then
    // clears the filter.
    auto* search = find<QLineEdit>(QStringLiteral("calendar-search-field"));
    ASSERT_NE(search, nullptr);
    search->setText(QStringLiteral("bella"));
    olvex_test::processEventsFor(300);
    sweepWindow(QStringLiteral("calendar-filtered"));
    search->clear();
    olvex_test::processEventsFor(200);
    if (AppDialog* picker = openDialog(QStringLiteral("week-range-button"), QStringLiteral("calendar-date-picker"))) {
        sweep(QStringLiteral("calendar-date-picker"), picker);
        closeOverlay(QStringLiteral("calendar-date-picker"));
    }
    // Clicking a day's header opens that day's list of visits.
    QTest::mouseClick(find(QStringLiteral("day-header-2")), Qt::LeftButton);
    if (AppDialog* day = waitForDialog(QStringLiteral("day-appointments-dialog"))) {
        sweep(QStringLiteral("day-appointments-dialog"), day);
        closeOverlay(QStringLiteral("day-appointments-dialog"));
    }
    // Opens b1's details because b1 carries the stored type "Follow-up", so its details must
    // translate that type.
    for (const AppointmentData& a : m_shell->latestAppointments()) {
        if (a.id == QLatin1String("b1"))
            m_shell->showAppointmentDetails(a);
    }
    if (AppDialog* details = waitForDialog(QStringLiteral("appointment-details-dialog"))) {
        sweep(QStringLiteral("appointment-details-dialog"), details);
        closeOverlay(QStringLiteral("appointment-details-dialog"));
    }

    // The booking panel with a patient chosen, and its date picker.
    click(QStringLiteral("new-appointment-button"));
    NewAppointmentDrawer* booking = nullptr;
    // The panel is swept only after it is shown and its working hours are loaded.
    ASSERT_TRUE(processEventsUntil([&] {
        booking = find<NewAppointmentDrawer>(QStringLiteral("new-appointment-panel"));
        return booking && !booking->isLoadingHours() && sidePanel();
    }));
    sweepWindow(QStringLiteral("booking-panel"));
    auto* patientSearch = find<QLineEdit>(QStringLiteral("appointment-patient-search"));
    ASSERT_NE(patientSearch, nullptr);
    patientSearch->setFocus();
    // Typing "bella" lists p-a1 as an option. Choosing it shows the selected-patient card.
    QTest::keyClicks(patientSearch, QStringLiteral("bella"));
    QAbstractButton* option = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        option = find<QAbstractButton>(QStringLiteral("patient-option-p-a1"));
        return option && option->isVisible();
    }));
    sweep(QStringLiteral("booking-panel-search"), sidePanel());
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        QWidget* card = find(QStringLiteral("selected-patient-card"));
        return card && card->isVisible();
    }));
    sweep(QStringLiteral("booking-panel-patient"), sidePanel());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("appointment-date-field")), Qt::LeftButton);
    QCalendarWidget* bookingCalendar = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        bookingCalendar = find<QCalendarWidget>(QStringLiteral("appointment-date-calendar"));
        return bookingCalendar && bookingCalendar->isVisible();
    }));
    // The calendar opens in a window of its own, so that window is swept rather than the side
    // panel.
    sweep(QStringLiteral("booking-date-picker"), bookingCalendar->window());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("appointment-date-confirm"))->text(), QStringLiteral("حسنًا"));
    // The calendar closes before the panel, because Escape goes to the focused calendar.
    closeOverlay(QStringLiteral("appointment-date-calendar"));
    closePanel();

    // The directory, the new-patient form, a profile, its edit form and the
    // deactivate confirmation.
    show(QStringLiteral("nav-patients"));
    auto* directory = find<PatientDirectoryPage>(QStringLiteral("patient-directory"));
    ASSERT_NE(directory, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return directory->model()->rowCount() == 2; }));
    sweepWindow(QStringLiteral("patients"));
    click(QStringLiteral("new-patient-button"));
    ASSERT_TRUE(processEventsUntil([&] { return sidePanel() && find(QStringLiteral("patient-form")); }));
    olvex_test::processEventsFor(200);
    sweepWindow(QStringLiteral("patient-form-panel"));
    closePanel();

    // Return on Bella's selected row opens her profile.
    const QModelIndex bella = directory->rowIndex(QStringLiteral("patient-row-p-a1"));
    ASSERT_TRUE(bella.isValid());
    directory->table()->setFocus();
    directory->table()->setCurrentIndex(bella);
    QTest::keyClick(directory->table(), Qt::Key_Return);
    PatientProfilePage* profile = nullptr;
    // The profile counts as ready once its visit list has rows. b1 was linked to p-a1 in SetUp for
    // this.
    ASSERT_TRUE(processEventsUntil([&] {
        profile = find<PatientProfilePage>(QStringLiteral("patient-profile-p-a1"));
        return profile && profile->isVisible() && profile->appointmentsModel()->rowCount() > 0;
    }));
    olvex_test::processEventsFor(300);
    sweepWindow(QStringLiteral("patient-profile"));
    click(QStringLiteral("edit-patient-button"));
    ASSERT_TRUE(processEventsUntil([&] { return sidePanel() && find(QStringLiteral("patient-form")); }));
    olvex_test::processEventsFor(200);
    sweepWindow(QStringLiteral("patient-edit-panel"));
    closePanel();
    // Bella is active, so the toggle asks to deactivate her.
    profile->toggleActiveAction()->trigger();
    if (AppDialog* deactivate = waitForDialog(QStringLiteral("deactivate-patient-dialog"))) {
        sweep(QStringLiteral("deactivate-patient-dialog"), deactivate);
        closeOverlay(QStringLiteral("deactivate-patient-dialog"));
    }

    // Feedback with the case open, its resolve dialog, the attention view and
    // the bell's menu.
    show(QStringLiteral("nav-feedback"));
    auto* inbox = find<FeedbackInboxListView>(QStringLiteral("feedback-inbox-list"));
    ASSERT_NE(inbox, nullptr);
    // The default period shows only f1. f2 is nine days old and appears only once all dates are
    // chosen.
    ASSERT_TRUE(processEventsUntil([&] { return inbox->isVisible() && inbox->model()->rowCount() == 1; }));
    // Clicking the row opens the case. The resolve button becomes enabled once the case has
    // loaded.
    QTest::mouseClick(inbox->viewport(), Qt::LeftButton, {}, inbox->visualRect(inbox->model()->index(0, 0)).center());
    ASSERT_TRUE(processEventsUntil([&] {
        auto* resolve = find(QStringLiteral("resolve-feedback-case"));
        return resolve && resolve->isVisible() && resolve->isEnabled();
    }));
    olvex_test::processEventsFor(300);
    sweepWindow(QStringLiteral("feedback"));
    showAllDates();
    ASSERT_TRUE(processEventsUntil([&] { return inbox->model()->rowCount() == 2; }));
    olvex_test::processEventsFor(200);
    sweepWindow(QStringLiteral("feedback-all-dates"));
    if (AppDialog* resolve =
            openDialog(QStringLiteral("resolve-feedback-case"), QStringLiteral("resolve-case-dialog"))) {
        sweep(QStringLiteral("resolve-case-dialog"), resolve);
        closeOverlay(QStringLiteral("resolve-case-dialog"));
    }
    auto* bell = find<StaffAttentionNotifications>(QStringLiteral("staff-attention-notifications"));
    ASSERT_NE(bell, nullptr);
    // The test waits until the bell's menu holds more than one action.
    ASSERT_TRUE(processEventsUntil([&] { return bell->menu()->actions().size() > 1; }));
    // Each action's text and tooltip are checked directly, and the menu is swept as well below.
    for (QAction* action : bell->menu()->actions()) {
        for (const QString& shown : {action->text(), action->toolTip()}) {
            if (m_check.holdsForeignLatin(shown))
                m_findings.append(QStringLiteral("bell-menu: %1: \"%2\"").arg(action->objectName(), shown));
        }
    }
    sweep(QStringLiteral("bell-menu"), bell->menu());
    // The attention view lists only f1, the one case that requires staff attention.
    m_shell->navigator().showFeedbackAttention();
    ASSERT_TRUE(processEventsUntil([&] {
        QWidget* attention = find(QStringLiteral("feedback-reviews-true"));
        auto* list =
            attention ? attention->findChild<FeedbackInboxListView*>(QStringLiteral("feedback-inbox-list")) : nullptr;
        return attention && attention->isVisible() && list && list->isVisible() && list->model()->rowCount() == 1;
    }));
    olvex_test::processEventsFor(200);
    sweepWindow(QStringLiteral("feedback-attention"));

    // All findings are reported together at the end, so one run lists every English text instead
    // of stopping at the first.
    EXPECT_TRUE(m_findings.isEmpty()) << m_findings.size() << " English texts in the Arabic interface:\n  "
                                      << m_findings.join(QStringLiteral("\n  ")).toStdString();
}

// The start-up screen speaks the language saved on this computer: every
// cause it can name, and the screen itself.
class ArabicStartupTest : public ::testing::Test {
protected:
    // Points preferences, the store and the options file at a temporary directory. The options
    // file gives the project id olvex-startup-test. The singletons are then reset so that they
    // read these settings, and Arabic is saved as this computer's language.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("OLVEX_PREFS_DIR", m_dir.filePath(QStringLiteral("prefs")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("prefs")));
        qputenv("OLVEX_STORE_DIR", m_dir.filePath(QStringLiteral("store")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("store")));
        const QString options = m_dir.filePath(QStringLiteral("cloud-options.ini"));
        QFile file(options);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[cloud]\nprojectId=olvex-startup-test\n");
        file.close();
        qputenv("OLVEX_CLOUD_OPTIONS_FILE", options.toUtf8());
        platform::Preferences::resetForTesting();
        platform::CloudApp::resetForTesting();
        olvex_test::await(
            platform::Preferences::instance().setString(QStringLiteral("app_locale"), QStringLiteral("ar")));
    }

    // Resets the singletons and removes the variables, so later tests do not inherit this
    // temporary set-up.
    void TearDown() override
    {
        platform::CloudApp::resetForTesting();
        platform::Preferences::resetForTesting();
        for (const char* name : {"OLVEX_STORE_DIR", "OLVEX_PREFS_DIR", "OLVEX_CLOUD_OPTIONS_FILE"})
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    // Nothing extra is allowed: the start-up screen shows no user data.
    arabic_test::LatinCheck m_check{{}, {}};
};

TEST_F(ArabicStartupTest, EveryCauseAndTheScreenSpeakArabic)
{
    using Step = FirebaseBootstrap::Progress::Step;
    const AppLocalizations arabic(QStringLiteral("ar"));
    // A failure at the store step with a local file. server adds a server address to the same
    // progress. project has only a project id, and preferences fails at the preferences step.
    FirebaseBootstrap::Progress file;
    file.step = Step::store;
    file.storeFile = QStringLiteral("/home/desk/.local/share/Olvex/olvex-local.olvexdb");
    FirebaseBootstrap::Progress server = file;
    server.server = QStringLiteral("clinic_desk@db.example/olvex");
    FirebaseBootstrap::Progress project;
    project.step = Step::store;
    project.projectId = QStringLiteral("Clinic A");
    FirebaseBootstrap::Progress preferences;
    preferences.step = Step::preferences;
    // Builds a database failure from an error code, with a message of "x".
    const auto database = [](const char* code) {
        return std::make_exception_ptr(platform::DatabaseException(QString::fromLatin1(code), QStringLiteral("x")));
    };
    struct Case {
        const char* what;
        std::exception_ptr failure;
        FirebaseBootstrap::Progress progress;
    };
    const Case cases[] = {
        {"options file line", std::make_exception_ptr(platform::CloudOptionsError(QStringLiteral("/etc/o.ini"), 2, {})),
         file},
        {"options file", std::make_exception_ptr(platform::CloudOptionsError(QStringLiteral("/etc/o.ini"), 0, {})),
         file},
        {"file damaged", database("data-loss"), file},
        {"file newer", database("failed-precondition"), file},
        {"disk full", database("resource-exhausted"), file},
        {"file unusable", database("unavailable"), file},
        {"server refuses", database("permission-denied"), server},
        {"server address", database("invalid-argument"), server},
        {"server foreign tables", database("data-loss"), server},
        {"server newer", database("failed-precondition"), server},
        {"server full", database("resource-exhausted"), server},
        {"server unreachable", database("unavailable"), server},
        {"project id", std::make_exception_ptr(std::invalid_argument("bad")), project},
        {"preferences", std::make_exception_ptr(std::runtime_error("unreadable")), preferences},
    };
    QSet<QString> causes;
    for (const Case& c : cases) {
        // The same error code gives a different cause for a file than for a server, for example
        // data-loss. The progress is therefore part of each case.
        const QString cause = FirebaseBootstrap::failureCause(c.failure, c.progress, arabic);
        EXPECT_FALSE(cause.isEmpty()) << c.what;
        EXPECT_FALSE(m_check.holdsForeignLatin(cause)) << c.what << ": " << cause.toStdString();
        causes.insert(cause);
    }
    // No two cases may share a text. Every cause must read differently.
    EXPECT_EQ(causes.size(), static_cast<qsizetype>(std::size(cases))) << "every cause in words of its own";

    // The screen itself: a store file that is no store.
    QFile broken(QDir(m_dir.filePath(QStringLiteral("store"))).filePath(QStringLiteral("olvex-startup-test.olvexdb")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    FirebaseBootstrap bootstrap;
    bootstrap.resize(1280, 720);
    bootstrap.show();
    // The test waits until start-up gives up and shows its failure screen.
    ASSERT_TRUE(processEventsUntil([&] { return bootstrap.stage() == FirebaseBootstrap::Stage::failed; }));
    auto* shell = bootstrap.findChild<QWidget*>(QStringLiteral("startup-shell"));
    ASSERT_NE(shell, nullptr);
    // The screen follows the saved Arabic language and lays out right to left.
    EXPECT_EQ(shell->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(bootstrap.findChild<QLabel*>(QStringLiteral("startup-failure-title"))->text(),
              QStringLiteral("تعذر الاتصال بـ Olvex"));
    // Every text on the failure screen is checked, and each failing text is named with its place.
    for (const arabic_test::ShownText& shown : arabic_test::shownTexts(&bootstrap))
        EXPECT_FALSE(m_check.holdsForeignLatin(shown.text))
            << shown.where.toStdString() << ": " << shown.text.toStdString();
    const QString dir = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(bootstrap.grab().save(QDir(dir).filePath(QStringLiteral("startup-failure.png"))));
    }
}

} // namespace
