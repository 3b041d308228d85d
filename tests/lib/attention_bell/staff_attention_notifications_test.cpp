// The attention bell over a real store in a temporary folder: what it lists
// and counts, the sound (seen through the player's output, not a speaker),
// the read markers and the menu, driven by pointer and keyboard.
//
// Screenshots of the open menu in both languages go to OLVEX_SCREENSHOT_DIR
// when it is set:
//     OLVEX_SCREENSHOT_DIR=/tmp ctest --preset asan -R AttentionBellScreenshots

#include "core/localization/app_locale_controller.h"
#include "core/localization/app_locale_scope.h"
#include "core/notifications/notification_sound_player.h"
#include "core/notifications/notification_sound_settings.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "lib/localization/qstring_printer.h"
#include "lib/workspace/recording_navigator.h"
#include "platform/database/firestore.h"
#include "platform/database/value.h"
#include "platform/preferences/preferences.h"
#include "platform/timezone/date_time.h"
#include "support/clinic_access.h"
#include "support/await.h"
#include "support/test_app.h"
#include "widgets/staff_attention/staff_attention_notifications.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using olvex_test::processEventsFor;
using olvex_test::processEventsUntil;
using platform::DateTime;
using platform::Timestamp;
using platform::Value;
using platform::ValueMap;

namespace {

// Tests the staff attention bell against a real store file kept in a temporary folder, with the
// clock fixed at 10:00 and a member id made from each test's name. Each test seeds feedback
// documents, either in this process with put() or from a separate admin process, then builds the
// bell with open() and polls its badge, status line and menu rows with processEventsUntil. Cases
// seeded before open() already exist when the bell starts. Sound is counted through SoundLog,
// which the fixture shares with every output the player creates. Read markers are counted in the
// member's notificationReads collection, and opened sections and messages in the recording
// navigator.
const QString kClinic = QStringLiteral("c1");
// Exact text of the message that follows a refused marker write; the navigator records it as
// "showMessage:" plus this text.
const QString kSavingFailed = QStringLiteral("Could not save read status. Try again.");

// The bell starts at 10:00 UTC on 12 March 2025.
DateTime at(int hour, int minute = 0, int day = 12)
{
    // Day 12 unless given, so at(9, 30) is 09:30 UTC on 12 March 2025. The fixture fixes the clock
    // at at(10), and the first test treats updates before that as existing cases that do not ring.
    return DateTime::utc(2025, 3, day, hour, minute);
}

// What the sound player's output was asked to do.
struct SoundLog {
    // Counts setSourceAsset calls; the first test expects exactly one, made when the bell starts.
    int loads = 0;
    // Counts play calls, the only sign of a ring that these tests check.
    int plays = 0;
};

// Records only source loads and plays; the release mode and volume calls finish at once with no
// effect.
class RecordingOutput final : public NotificationSoundOutput {
public:
    // Takes a shared log so that every output the player's factory makes writes into the same
    // counters the fixture reads.
    explicit RecordingOutput(std::shared_ptr<SoundLog> log) : m_log(std::move(log)) { }
    QCoro::Task<void> setReleaseModeStop() override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setSourceAsset(QString) override
    {
        ++m_log->loads;
        co_return;
    }
    QCoro::Task<void> play(QString) override
    {
        ++m_log->plays;
        co_return;
    }

private:
    std::shared_ptr<SoundLog> m_log;
};

// The defaults give a flagged, open case updated at 09:00 with no summary, which the tests count
// as one unread alert.
struct CaseSeed {
    QString id;
    std::optional<QString> summary = std::nullopt;
    DateTime updatedAt = at(9);
    bool flagged = true;
    QString status = QStringLiteral("open");
};

// patientId is "p-" followed by the id, and createdAt and updatedAt hold the same instant, so an
// update that moves a case later also moves its creation time.
ValueMap feedbackDocument(const CaseSeed& seed)
{
    ValueMap data{{"patientId", "p-" + seed.id},
                  {"sentiment", "negative"},
                  {"requiresStaffAttention", seed.flagged},
                  {"escalationStatus", seed.status},
                  {"createdAt", Timestamp::fromDateTime(seed.updatedAt)},
                  {"updatedAt", Timestamp::fromDateTime(seed.updatedAt)}};
    // The field is left out rather than set empty, so that a seed without a summary gets the
    // bell's generic wording (see case b in the first test).
    if (seed.summary)
        data.insert("summary", *seed.summary);
    return data;
}

// Runs one SQL text on the store file through a connection of its own.
void rawSql(const QString& path, const char* sql)
{
    // Opens read-write without the create flag, so a wrong path fails here instead of making a new
    // empty file. A failed ASSERT ends only this helper.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Waits up to 5000 ms if the store's own connection holds the lock, instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // A failed statement is reported with SQLite's message but does not stop the test. The message
    // is null on success, hence the fallback to an empty string.
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Holds the store file's write lock from a connection of its own while it
// lives, so that the store's writes wait.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock when the transaction starts, not at its first write, so
    // other connections' writes block from construction onward.
    explicit WriteLock(const QString& path)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock()
    {
        // Rolling back releases the lock without changing the file. The store's waiting write then
        // goes ahead, within its own busy timeout.
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    // Copying is deleted because two copies would roll back and close the same handle twice.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    sqlite3* m_db = nullptr;
};

// Fields are destroyed in reverse order: the scope and bell go first and the temporary folder goes
// last, after the store that lives in it.
class AttentionBellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points preferences at this test's folder, so a sound switch written by one test is not
        // read back by another. The preferences are reset after the variable changes and again in
        // TearDown before it is removed.
        qputenv("OLVEX_PREFS_DIR", m_dir.path().toUtf8());
        platform::Preferences::resetForTesting();
        AppFonts::ensureLoaded();
        // Fixes "now" at 10:00 on the test day. The bell counts this instant as its start.
        platform::Clock::setFixed(at(10));
        m_storePath = m_dir.filePath(QStringLiteral("clinic.olvexdb"));
        // The store file is inside m_dir and is removed with it.
        m_store = platform::Firestore::open(m_storePath);
        // The sound switches live for the process: a member of its own per test.
        m_uid =
            QStringLiteral("u-") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A test named Foo gets member "u-Foo". Access is granted before any bell opens.
        // AMemberTheStoreRefuses changes m_uid after this point, so its member never receives
        // access.
        olvex_test::grantClinicAccess(m_store, kClinic, m_uid);
        // The factory copies the shared_ptr into each output it makes, so counts add up across
        // outputs and across reopened bells.
        m_player = std::make_unique<NotificationSoundPlayer>(
            [log = m_sounds]() { return std::make_unique<RecordingOutput>(log); });
    }

    void TearDown() override
    {
        // The scope goes first, while the fixed clock and the test's preferences are still in
        // force for anything it tears down.
        m_scope.reset();
        // An empty source ends the fixed time set in SetUp.
        platform::Clock::setSource({});
        platform::Preferences::resetForTesting();
        qunsetenv("OLVEX_PREFS_DIR");
    }

    // "c1" is written out here; it must stay equal to kClinic.
    QString feedbackPath(const QString& id) const { return QStringLiteral("clinics/c1/feedback/") + id; }
    // For example "clinics/c1/members/u-Foo/notificationReads". Each member has their own markers.
    QString markersPath() const { return QStringLiteral("clinics/c1/members/") + m_uid + "/notificationReads"; }

    void put(const CaseSeed& seed)
    {
        // Awaits the write, so a case put before open() already exists when the bell starts.
        olvex_test::await(m_store.doc(feedbackPath(seed.id)).set(feedbackDocument(seed)));
    }

    // Writes a case from another process, as the automation service does.
    void putFromAnotherClient(const CaseSeed& seed)
    {
        // Unlike put(), this sends no sentiment or createdAt, and a missing summary becomes an
        // empty string. %2 is inserted unquoted, so JSON reads it as a boolean. updatedAt travels
        // as an ISO text under "$timestamp".
        const QString json =
            QStringLiteral(R"({"patientId": "p-%1", "requiresStaffAttention": %2,
            "escalationStatus": "%3", "summary": "%4", "updatedAt": {"$timestamp": "%5"}})")
                .arg(seed.id, seed.flagged ? "true" : "false", seed.status, seed.summary.value_or(QString()),
                     Timestamp::fromDateTime(seed.updatedAt).toIso8601());
        QProcess admin;
        // The admin tool named by OLVEX_ADMIN_EXE writes through its own process. The bell can
        // only learn of the change by watching the store, so the callers wait up to 15000 ms.
        admin.start(QStringLiteral(OLVEX_ADMIN_EXE), {QStringLiteral("--store"), m_storePath, QStringLiteral("doc"),
                                                      QStringLiteral("set"), feedbackPath(seed.id), json});
        // Allows the tool up to 60 s. A non-zero exit prints the tool's error output.
        ASSERT_TRUE(admin.waitForFinished(60000));
        ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
    }

    // The bell in a top bar inside a locale scope and the theme.
    StaffAttentionNotifications* open(const QString& language = QStringLiteral("en"), QSize size = {900, 600})
    {
        // Dropping the previous scope first means that reopening, as in the restart and screenshot
        // tests, replaces the old window and bell instead of leaving two.
        m_scope.reset();
        m_controller = std::make_unique<AppLocaleController>();
        // English needs no call. Any other language is awaited before the scope exists, so the
        // bell's first texts are already translated.
        if (language != QLatin1String("en"))
            olvex_test::await(m_controller->setLocale(language));
        m_scope = std::make_unique<AppLocaleScope>(m_controller.get());
        AppTheme::light().applyTo(m_scope.get());
        auto* bar = new QWidget;
        auto* layout = new QHBoxLayout(bar);
        // The stretch pushes the bell to the end edge of the bar, as in a top bar.
        layout->addStretch(1);
        // The feedback callback is recorded as "showFeedbackAttention" and the message callback as
        // "showMessage:" plus its text; the tests compare these lists. The player is passed by
        // reference, so it must outlive the bell, which the field order ensures.
        auto* bell = new StaffAttentionNotifications(
            kClinic, [this]() { m_navigator.showFeedbackAttention(); }, m_uid, m_store,
            [this](const QString& text) { m_navigator.showMessage(text, {}, {}); }, *m_player, bar);
        layout->addWidget(bell, 0, Qt::AlignTop);
        m_scope->setContent(bar);
        m_scope->resize(size);
        m_scope->show();
        // Clicks, key presses and geometry checks need a window that is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_scope.get()));
        return bell;
    }

    // The badge's text, or empty while it is hidden.
    static QString badge(StaffAttentionNotifications* bell)
    {
        auto* label = bell->findChild<QLabel*>(QStringLiteral("staff-attention-badge"));
        // Visibility is judged relative to the bell, so a hidden badge reads as empty.
        return label && label->isVisibleTo(bell) ? label->text() : QString();
    }

    // The menu's status line, or empty while it lists cases.
    static QString status(StaffAttentionNotifications* bell)
    {
        QAction* action = bell->menu()->findChild<QAction*>(QStringLiteral("staff-attention-menu-status"));
        // The status action is hidden while cases are listed, so this returns empty then.
        return action && action->isVisible() ? action->text() : QString();
    }

    // Returns only visible rows whose name starts with "staff-attention-case-", in menu order. The
    // tests show newest first and at most five rows even with six unread.
    static QList<QWidgetAction*> caseActions(StaffAttentionNotifications* bell)
    {
        QList<QWidgetAction*> shown;
        for (QAction* action : bell->menu()->actions()) {
            auto* row = qobject_cast<QWidgetAction*>(action);
            if (row && row->isVisible() && action->objectName().startsWith(QLatin1String("staff-attention-case-")))
                shown.append(row);
        }
        return shown;
    }

    static QAction* action(StaffAttentionNotifications* bell, const QString& key)
    {
        // May return null; click() asserts it is not.
        return bell->menu()->findChild<QAction*>(key);
    }

    // Opens the menu with the pointer and clicks the action.
    static void click(StaffAttentionNotifications* bell, QAction* target)
    {
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(bell, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&]() { return bell->menu()->isVisible(); }));
        // Clicks at the centre of the action's rectangle in the open menu. The move comes first so
        // the row is hovered before the press, as a real pointer would do.
        const QPoint point = bell->menu()->actionGeometry(target).center();
        QTest::mouseMove(bell->menu(), point);
        QTest::mouseClick(bell->menu(), Qt::LeftButton, {}, point);
        // Waits for the menu to close, which shows the choice was taken.
        EXPECT_TRUE(processEventsUntil([&]() { return !bell->menu()->isVisible(); }));
    }

    // The markers the member has in the store.
    qsizetype storedMarkers() const { return olvex_test::await(m_store.collection(markersPath()).get()).size(); }

    // Declared first so that it is built first and removed last.
    QTemporaryDir m_dir;
    QString m_storePath;
    platform::Firestore m_store;
    QString m_uid;
    // Lives for the whole test, so counts survive a restart within a test.
    std::shared_ptr<SoundLog> m_sounds = std::make_shared<SoundLog>();
    std::unique_ptr<NotificationSoundPlayer> m_player;
    RecordingNavigator m_navigator;
    // Declared before m_scope, so the scope, destroyed first, never outlives its controller.
    // open() also resets the scope before it replaces the controller.
    std::unique_ptr<AppLocaleController> m_controller;
    std::unique_ptr<AppLocaleScope> m_scope;
};

TEST_F(AttentionBellTest, CasesFromBeforeTheStartAreSilentAndALaterOneFromAnotherClientRingsOnce)
{
    // Of the five seeds, three count. a is flagged and open, b is flagged with status "none", and
    // c is unflagged but "assigned". calm is unflagged with "none", and done is resolved although
    // flagged; neither counts. So the badge shows 3.
    put({.id = "a", .summary = "Pain after the filling", .updatedAt = at(8)});
    put({.id = "b", .updatedAt = at(9), .flagged = true, .status = "none"});
    put({.id = "c", .updatedAt = at(7), .flagged = false, .status = "assigned"});
    put({.id = "calm", .updatedAt = at(9, 30), .flagged = false, .status = "none"});
    put({.id = "done", .updatedAt = at(9, 45), .flagged = true, .status = "resolved"});

    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("3"); }));
    EXPECT_EQ(bell->bellIcon(), staff_attention::BellIcon::ringing);
    EXPECT_EQ(bell->toolTip(), QStringLiteral("Alerts for patients who need follow-up"));
    EXPECT_EQ(bell->accessibleName(), QStringLiteral("Alerts for patients who need follow-up (3)"));
    EXPECT_EQ(bell->findChild<QLabel*>(QStringLiteral("staff-attention-badge"))->accessibleName(),
              QStringLiteral("Follow-up alerts: 3"));
    const QList<QWidgetAction*> rows = caseActions(bell);
    ASSERT_EQ(rows.size(), 3);
    // Sorted by updatedAt: b at 09:00, a at 08:00, c at 07:00.
    EXPECT_EQ(rows.at(0)->objectName(), QStringLiteral("staff-attention-case-b")); // newest first
    EXPECT_EQ(rows.at(1)->objectName(), QStringLiteral("staff-attention-case-a"));
    EXPECT_EQ(rows.at(2)->objectName(), QStringLiteral("staff-attention-case-c"));
    EXPECT_EQ(rows.at(1)->text(), QStringLiteral("Needs follow-up: Pain after the filling"));
    // b has no summary, so the row shows the generic wording after the same prefix.
    EXPECT_EQ(rows.at(0)->text(), QStringLiteral("Needs follow-up: A patient needs follow-up from the clinic team"));
    // Waits 300 ms to show that cases existing at the start never ring.
    processEventsFor(300);
    EXPECT_EQ(m_sounds->plays, 0);
    EXPECT_EQ(m_sounds->loads, 1); // prepared once, at the start

    // 10:05 is after the start, so this arrival counts as new.
    putFromAnotherClient({.id = "new", .summary = "Asked for a call back", .updatedAt = at(10, 5)});
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("4"); }, 15000));
    EXPECT_EQ(caseActions(bell).at(0)->objectName(), QStringLiteral("staff-attention-case-new"));
    // After the first ring, 300 ms more must bring no second play, so one arrival rings exactly
    // once.
    ASSERT_TRUE(processEventsUntil([&]() { return m_sounds->plays == 1; }));
    processEventsFor(300);
    EXPECT_EQ(m_sounds->plays, 1);

    // Feedback that needs nobody arrives silently and is never listed.
    putFromAnotherClient({.id = "calm2", .updatedAt = at(10, 6), .flagged = false, .status = "none"});
    // Case a, now resolved, drops out and the badge goes from 4 to 3. Neither this change nor the
    // unflagged calm2 adds a play.
    put({.id = "a", .updatedAt = at(10, 7), .flagged = true, .status = "resolved"});
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("3"); }, 15000));
    processEventsFor(300);
    EXPECT_EQ(m_sounds->plays, 1);
}

TEST_F(AttentionBellTest, MarkAllAsReadClearsTheBadgeAndSurvivesARestart)
{
    for (int i = 1; i <= 6; ++i)
        put({.id = QStringLiteral("f%1").arg(i), .updatedAt = at(9, i)});

    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("6"); }));
    // Only five rows are listed, while the count label and the badge both say 6.
    EXPECT_EQ(caseActions(bell).size(), 5);
    EXPECT_EQ(bell->menu()->findChild<QLabel*>(QStringLiteral("staff-attention-menu-count"))->text(),
              QStringLiteral("6"));

    click(bell, action(bell, QStringLiteral("staff-attention-mark-all")));
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell).isEmpty() && !bell->isMarking(); }));
    // Marking all writes a marker for every unread case, including those not listed.
    EXPECT_EQ(storedMarkers(), 6); // all six, not only the five shown
    EXPECT_EQ(status(bell), QStringLiteral("No new alerts"));
    EXPECT_EQ(bell->bellIcon(), staff_attention::BellIcon::quiet);
    EXPECT_TRUE(m_navigator.calls.isEmpty()); // marking all stays in place

    // A restart: the window and the store closed, then opened again.
    m_scope.reset();
    // The old handle is dropped before the same file is opened again, so what remains after the
    // restart comes from the file alone.
    m_store = platform::Firestore();
    m_store = platform::Firestore::open(m_storePath);
    bell = open();
    // The markers are read back from the store, so after the restart nothing is unread.
    ASSERT_TRUE(processEventsUntil([&]() { return status(bell) == QLatin1String("No new alerts"); }));
    EXPECT_TRUE(badge(bell).isEmpty());
    EXPECT_TRUE(bell->unreadCases().isEmpty());
}

TEST_F(AttentionBellTest, ACaseReadFromItsRowOpensFeedbackAndIsUnreadAgainOnceUpdated)
{
    put({.id = "f1", .summary = "Still in pain", .updatedAt = at(9)});
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1"); }));

    // By keyboard: the bell takes focus, Space opens the menu, the arrows
    // reach the case and Return chooses it.
    bell->setFocus();
    // The focus check guards the key press that follows; without focus, Space would not reach the
    // bell.
    ASSERT_TRUE(bell->hasFocus());
    QTest::keyClick(bell, Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&]() { return bell->menu()->isVisible(); }));
    QTest::keyClick(bell->menu(), Qt::Key_Down);
    // The first Down lands on "mark all", so it comes before the case rows in keyboard order.
    EXPECT_EQ(bell->menu()->activeAction(), action(bell, QStringLiteral("staff-attention-mark-all")));
    QTest::keyClick(bell->menu(), Qt::Key_Down);
    EXPECT_EQ(bell->menu()->activeAction(), caseActions(bell).value(0));
    QTest::keyClick(bell->menu(), Qt::Key_Return);

    // Choosing a row opens the feedback section once, clears the badge and stores one marker.
    ASSERT_TRUE(processEventsUntil([&]() { return m_navigator.calls == QStringList{"showFeedbackAttention"}; }));
    EXPECT_TRUE(badge(bell).isEmpty());
    EXPECT_EQ(storedMarkers(), 1);

    // The automation service records a new message on the case.
    putFromAnotherClient({.id = "f1", .summary = "Still in pain, and now swelling", .updatedAt = at(10, 30)});
    // The marker dates from before this update, so the newer updatedAt makes the case unread again
    // and it rings as a new arrival.
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1"); }, 15000));
    EXPECT_EQ(caseActions(bell).value(0)->text(), QStringLiteral("Needs follow-up: Still in pain, and now swelling"));
    ASSERT_TRUE(processEventsUntil([&]() { return m_sounds->plays == 1; }));

    // "View all cases needing follow-up" opens the section and marks nothing.
    click(bell, action(bell, QStringLiteral("staff-attention-view-all")));
    // Viewing all adds a second opening but writes no marker, so the badge stays at 1.
    EXPECT_EQ(m_navigator.calls, (QStringList{"showFeedbackAttention", "showFeedbackAttention"}));
    EXPECT_EQ(badge(bell), QStringLiteral("1"));
}

TEST_F(AttentionBellTest, WithTheSoundSwitchOffArrivalsAreSilentAndTheSwitchIsHeardAtOnce)
{
    olvex_test::await(NotificationSoundSettings::setEnabled(m_uid, kClinic, false));
    // A new run: the switch is read from the preferences again.
    NotificationSoundSettings::listenable(m_uid, kClinic)->setValue(true);

    // open() reads the stored switch again, overriding the in-memory true set just above.
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return !NotificationSoundSettings::listenable(m_uid, kClinic)->value(); }));
    ASSERT_TRUE(processEventsUntil([&]() { return status(bell) == QLatin1String("No new alerts"); }));

    put({.id = "f1", .updatedAt = at(10, 1)});
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1"); }));
    processEventsFor(300);
    // f1 arrived after the start, yet it is silent because the switch is off.
    EXPECT_EQ(m_sounds->plays, 0);

    // Turned on in the settings page: past arrivals stay silent, the next one rings.
    olvex_test::await(NotificationSoundSettings::setEnabled(m_uid, kClinic, true));
    // Turning the switch on does not ring for f1, which arrived while it was off.
    processEventsFor(200);
    EXPECT_EQ(m_sounds->plays, 0);
    put({.id = "f2", .updatedAt = at(10, 2)});
    ASSERT_TRUE(processEventsUntil([&]() { return m_sounds->plays == 1; }));

    // And off again, heard by the running bell at once.
    olvex_test::await(NotificationSoundSettings::setEnabled(m_uid, kClinic, false));
    // The running bell takes the change at once: f3 is listed, but plays stays at 1.
    put({.id = "f3", .updatedAt = at(10, 3)});
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("3"); }));
    processEventsFor(300);
    EXPECT_EQ(m_sounds->plays, 1);
}

TEST_F(AttentionBellTest, MarksMoreThanAThousandCasesInBatchesOfAtMost400)
{
    // Seeds in commits of 400, 400 and 201 cases, 1001 in all. The ids are padded to four digits
    // (f0000 to f1000), so text order matches number order.
    for (int start = 0; start < 1001; start += 400) {
        platform::WriteBatch batch = m_store.batch();
        for (int i = start; i < std::min(1001, start + 400); ++i) {
            const CaseSeed seed{.id = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')), .updatedAt = at(9)};
            batch.set(m_store.doc(feedbackPath(seed.id)), feedbackDocument(seed));
        }
        olvex_test::await(batch.commit());
    }
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1001"); }, 15000));

    // Every state of the markers anyone sees is a whole number of batches.
    QList<qsizetype> seen;
    // seen is declared before the subscription, so the subscription is destroyed first and its
    // callback never writes to a destroyed list.
    const platform::Subscription watching =
        m_store.collection(markersPath()).snapshots().listen([&seen](const platform::QuerySnapshot& snapshot) {
            seen.append(snapshot.size());
        });
    // Waits for the first snapshot, expected empty, so the state before marking is in seen.
    ASSERT_TRUE(processEventsUntil([&]() { return !seen.isEmpty(); }));

    click(bell, action(bell, QStringLiteral("staff-attention-mark-all")));
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell).isEmpty() && !bell->isMarking(); }, 30000));
    ASSERT_TRUE(processEventsUntil([&]() { return seen.last() == 1001; }, 15000));
    // Allowed sizes are 0, 400, 800 and 1001, so the markers are committed as 400 + 400 + 201 and
    // no snapshot shows part of a batch.
    for (const qsizetype size : seen)
        EXPECT_TRUE(size == 0 || size == 400 || size == 800 || size == 1001) << size;
    EXPECT_TRUE(m_navigator.calls.isEmpty());
}

TEST_F(AttentionBellTest, AFailedMarkerWriteSaysSoKeepsTheCaseAndStillOpensFeedback)
{
    put({.id = "f1", .updatedAt = at(9)});
    put({.id = "f2", .updatedAt = at(8)});
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("2"); }));

    // The store refuses every read marker from now on.
    rawSql(m_storePath, "CREATE TRIGGER refuse_markers BEFORE INSERT ON docs "
                        "WHEN (SELECT path FROM collections WHERE num = NEW.collection) LIKE '%/notificationReads' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // Row 1 is f2 (08:00). The refused write produces the message first and then still opens the
    // section.
    click(bell, caseActions(bell).value(1));
    ASSERT_TRUE(processEventsUntil([&]() { return m_navigator.calls.size() == 2; }));
    EXPECT_EQ(m_navigator.calls, (QStringList{"showMessage:" + kSavingFailed, "showFeedbackAttention"}));
    EXPECT_EQ(badge(bell), QStringLiteral("2"));
    // Nothing was stored, so both cases stay unread.
    EXPECT_EQ(storedMarkers(), 0);

    // While one marking runs, choosing again does nothing, not even opening.
    m_navigator.calls.clear();
    {
        // Both calls pass true. While the lock holds, the first marking waits and mark-all is
        // disabled. The expected calls afterwards hold a single message and a single opening, so
        // the second call added nothing.
        const WriteLock busy(m_storePath); // the write waits until the lock goes
        auto first = bell->markRead(bell->unreadCases(), true);
        auto second = bell->markRead(bell->unreadCases().mid(0, 1), true);
        EXPECT_TRUE(bell->isMarking());
        EXPECT_FALSE(action(bell, QStringLiteral("staff-attention-mark-all"))->isEnabled());
        processEventsFor(100);
        EXPECT_TRUE(m_navigator.calls.isEmpty());
    }
    // The lock is released at the end of the block; the waiting write then meets the trigger and
    // fails.
    ASSERT_TRUE(processEventsUntil([&]() { return !bell->isMarking(); }));
    processEventsFor(100);
    EXPECT_EQ(m_navigator.calls, (QStringList{"showMessage:" + kSavingFailed, "showFeedbackAttention"}));
    EXPECT_TRUE(action(bell, QStringLiteral("staff-attention-mark-all"))->isEnabled());
}

TEST_F(AttentionBellTest, BoundToAnotherMemberTheBellStartsAfreshWithTheirMarkersAndSwitch)
{
    put({.id = "f1", .updatedAt = at(9)});
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1"); }));
    click(bell, action(bell, QStringLiteral("staff-attention-mark-all")));
    ASSERT_TRUE(processEventsUntil([&]() { return status(bell) == QLatin1String("No new alerts"); }));

    // Another member has read nothing; what exists is still no news.
    const QString other = m_uid + QStringLiteral("-other");
    // The new member needs access before the bell is rebound, or the store would refuse them.
    olvex_test::grantClinicAccess(m_store, kClinic, other);
    olvex_test::await(NotificationSoundSettings::setEnabled(other, kClinic, false));
    bell->setAccount(kClinic, other);
    // The other member has no markers, so f1 is unread again for them. It does not ring, because
    // it existed before the switch.
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("1"); }));
    EXPECT_EQ(bell->actorUid(), other);

    // The first member's switch no longer counts, the new member's does.
    NotificationSoundSettings::listenable(m_uid, kClinic)->setValue(true);
    // This is the first member's in-memory switch. After rebinding, f2 stays silent because the
    // other member's switch is off.
    put({.id = "f2", .updatedAt = at(10, 1)});
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("2"); }));
    processEventsFor(300);
    EXPECT_EQ(m_sounds->plays, 0);
    olvex_test::await(NotificationSoundSettings::setEnabled(other, kClinic, true));
    put({.id = "f3", .updatedAt = at(10, 2)});
    // Once the new member's switch is on, the next arrival rings.
    ASSERT_TRUE(processEventsUntil([&]() { return m_sounds->plays == 1; }));

    // The same pair again changes nothing.
    bell->setAccount(kClinic, other);
    // Checked right away, without processing events: rebinding to the same clinic and member
    // leaves the badge as it was.
    EXPECT_EQ(badge(bell), QStringLiteral("3"));
}

TEST_F(AttentionBellTest, ASoundSwitchThatCannotBeReadLeavesTheSoundOn)
{
    // Not a yes-or-no value: reading it fails, and the switch stays as it is.
    olvex_test::await(
        platform::Preferences::instance().setString(NotificationSoundSettings::key(m_uid, kClinic), "loud"));
    // "loud" is stored under the switch's key. This member's switch has not been set in this
    // process, so the sound stays on and f1 rings.
    StaffAttentionNotifications* bell = open();
    ASSERT_TRUE(processEventsUntil([&]() { return status(bell) == QLatin1String("No new alerts"); }));
    put({.id = "f1", .updatedAt = at(10, 1)});
    ASSERT_TRUE(processEventsUntil([&]() { return m_sounds->plays == 1; }));
}

TEST_F(AttentionBellTest, AMemberTheStoreRefusesShowsTheBellAsUnavailable)
{
    // Differs from the per-test member that SetUp granted access to, and the slash adds an extra
    // segment to every path built from it.
    m_uid = QStringLiteral("u/other");
    StaffAttentionNotifications* bell = open();
    // Checked straight after open() returns, without polling.
    EXPECT_EQ(bell->bellIcon(), staff_attention::BellIcon::unavailable);
    EXPECT_EQ(bell->toolTip(), QStringLiteral("Could not load follow-up alerts"));
    EXPECT_EQ(status(bell), QStringLiteral("Could not load alerts. Try again later."));
    EXPECT_TRUE(badge(bell).isEmpty());
}

TEST_F(AttentionBellTest, ArabicMenuRunsRightToLeftAndEachSummaryInItsOwnDirection)
{
    put({.id = "ar", .summary = QStringLiteral("المريض يشعر بألم بعد الحشوة"), .updatedAt = at(9)});
    put({.id = "en", .summary = QStringLiteral("Asked for a call back"), .updatedAt = at(8)});
    StaffAttentionNotifications* bell = open(QStringLiteral("ar"));
    ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("2"); }));
    EXPECT_EQ(bell->toolTip(), QStringLiteral("تنبيهات للمرضى الذين يحتاجون إلى متابعة"));

    QTest::mouseClick(bell, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&]() { return bell->menu()->isVisible(); }));
    // The menu follows the locale's direction.
    EXPECT_EQ(bell->menu()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(bell->menu()->width(), 360);
    // Under the bell, its end (left) edge at the bell's.
    EXPECT_EQ(bell->menu()->geometry().left(), bell->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(action(bell, QStringLiteral("staff-attention-mark-all"))->text(), QStringLiteral("تعليم الكل كمقروء"));
    EXPECT_EQ(action(bell, QStringLiteral("staff-attention-view-all"))->text(),
              QStringLiteral("عرض كل الحالات التي تحتاج إلى متابعة"));
    auto* arabicRow = bell->menu()->findChild<QWidget*>(QStringLiteral("staff-attention-case-ar"));
    auto* englishRow = bell->menu()->findChild<QWidget*>(QStringLiteral("staff-attention-case-en"));
    ASSERT_NE(arabicRow, nullptr);
    ASSERT_NE(englishRow, nullptr);
    // Row 1 is the English case (08:00). An Arabic prefix is followed by the summary unchanged.
    EXPECT_EQ(caseActions(bell).value(1)->text(), QStringLiteral("بحاجة إلى متابعة: Asked for a call back"));
    bell->menu()->close();
}

// A window narrower than the menu's 360 gives it the window's width less 32.
TEST_F(AttentionBellTest, TheMenuFitsANarrowWindow)
{
    StaffAttentionNotifications* bell = open(QStringLiteral("en"), {300, 400});
    QTest::mouseClick(bell, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&]() { return bell->menu()->isVisible(); }));
    // 300 − 32 = 268.
    EXPECT_EQ(bell->menu()->width(), 268);
    bell->menu()->close();
}

TEST_F(AttentionBellTest, AttentionBellScreenshots)
{
    const QString dir = qEnvironmentVariable("OLVEX_SCREENSHOT_DIR");
    // Skipped unless the variable is set; GTEST_SKIP ends the test here.
    if (dir.isEmpty())
        GTEST_SKIP() << "OLVEX_SCREENSHOT_DIR is not set";
    // Seven cases cover a long Arabic summary, a long English one, no summary, an ampersand and
    // three identical texts, so the badge reads 7.
    put({.id = "f1",
         .summary = QStringLiteral("المريض يشعر بألم شديد بعد الحشوة ويطلب موعدًا قريبًا مع الطبيب"),
         .updatedAt = at(9, 50)});
    put({.id = "f2",
         .summary = QStringLiteral("The patient says the pain came back two days after the filling and asks whether "
                                   "the doctor can see them again this week, ideally in the morning before work."),
         .updatedAt = at(9, 40)});
    put({.id = "f3", .updatedAt = at(9, 30)});
    put({.id = "f4", .summary = QStringLiteral("Unhappy with the waiting time & the bill"), .updatedAt = at(9, 20)});
    for (int i = 5; i <= 7; ++i)
        put({.id = QStringLiteral("f%1").arg(i),
             .summary = QStringLiteral("Follow-up call requested"),
             .updatedAt = at(8, i)});
    // Each pass reopens the bell in that language, and open() replaces the previous window.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        StaffAttentionNotifications* bell = open(language);
        ASSERT_TRUE(processEventsUntil([&]() { return badge(bell) == QLatin1String("7"); }));
        // The grab covers the bell plus 24 px on each side and 8 px above and below. The files are
        // named olvex-attention-bell-<language>.png and olvex-attention-menu-<language>.png.
        const QRect around = bell->geometry().adjusted(-24, -8, 24, 8);
        EXPECT_TRUE(
            bell->parentWidget()->grab(around).save(QDir(dir).filePath("olvex-attention-bell-" + language + ".png")));
        QTest::mouseClick(bell, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&]() { return bell->menu()->isVisible(); }));
        // Hovers row 1 so the screenshot shows a highlighted row, then waits 100 ms for it to be
        // drawn.
        QTest::mouseMove(bell->menu(), bell->menu()->actionGeometry(caseActions(bell).value(1)).center());
        processEventsFor(100);
        EXPECT_TRUE(bell->menu()->grab().save(QDir(dir).filePath("olvex-attention-menu-" + language + ".png")));
        bell->menu()->close();
    }
}

} // namespace
