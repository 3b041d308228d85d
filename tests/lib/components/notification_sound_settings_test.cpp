/*
 * Tests NotificationSoundSettings, which keeps one sound-on switch per clinic and user in the
 * platform preference store and hands it out as a BoolNotifier. The fixture points the store at a
 * fresh temporary folder through OLVEX_PREFS_DIR, and resets the store so that it reads the folder
 * again. TearDown removes the variable and resets the store once more. Notifiers outlive each
 * test, so every test takes new user and clinic ids from uniqueId. That way a switch set in one
 * test never shows up in another.
 */
#include "core/notifications/notification_sound_settings.h"

#include "component_test_support.h"
#include "platform/preferences/preferences.h"
#include "support/await.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A fresh preference store in a temporary folder for each test.
class NotificationSoundSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        usePreferencesIn(m_dir.path());
    }
    void TearDown() override
    {
        qunsetenv("OLVEX_PREFS_DIR");
        platform::Preferences::resetForTesting();
    }

    // The reset comes after the variable is changed, so the store picks up the new folder.
    static void usePreferencesIn(const QString& folder)
    {
        qputenv("OLVEX_PREFS_DIR", folder.toUtf8());
        platform::Preferences::resetForTesting();
    }

    // Ids of their own per test: the notifiers live for the process.
    static QString uniqueId(const char* base)
    {
        // The counter is shared by every test and never reset, so each id it gives is new within
        // the process, e.g. "user-1", then "clinic-2".
        static int counter = 0;
        return QString::fromLatin1(base) + QString::number(++counter);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(NotificationSoundSettingsTest, KeyNamesTheClinicThenTheUser)
{
    // The clinic id comes before the user id: user "u9" in clinic "c1" gives
    // "notification_sound_enabled_c1_u9".
    EXPECT_EQ(NotificationSoundSettings::key(QStringLiteral("u9"), QStringLiteral("c1")),
              QStringLiteral("notification_sound_enabled_c1_u9"));
}

TEST_F(NotificationSoundSettingsTest, NoStoredValueLeavesTheSoundOn)
{
    const QString user = uniqueId("user-");
    const QString clinic = uniqueId("clinic-");
    BoolNotifier* notifier = NotificationSoundSettings::listenable(user, clinic);
    // Before any load, the switch reads on.
    EXPECT_TRUE(notifier->value());
    QSignalSpy changes(notifier, &BoolNotifier::changed);
    olvex_test::await(NotificationSoundSettings::load(user, clinic));
    EXPECT_TRUE(notifier->value());
    // Loading with nothing stored keeps the value true and sends no change, because the value did
    // not move.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(NotificationSoundSettingsTest, AStoredFalseTurnsTheSoundOffAndTellsTheListeners)
{
    const QString user = uniqueId("user-");
    const QString clinic = uniqueId("clinic-");
    // Stores false under the key before any load, as an earlier run of the program would have
    // done.
    olvex_test::await(platform::Preferences::instance().setBool(NotificationSoundSettings::key(user, clinic), false));
    BoolNotifier* notifier = NotificationSoundSettings::listenable(user, clinic);
    QSignalSpy changes(notifier, &BoolNotifier::changed);
    olvex_test::await(NotificationSoundSettings::load(user, clinic));
    EXPECT_FALSE(notifier->value());
    // Exactly one change, and it carries false.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
}

TEST_F(NotificationSoundSettingsTest, OneNotifierPerClinicAndUserSharedByEveryScreen)
{
    const QString user = uniqueId("user-");
    const QString clinic = uniqueId("clinic-");
    BoolNotifier* bell = NotificationSoundSettings::listenable(user, clinic);
    BoolNotifier* settingsPage = NotificationSoundSettings::listenable(user, clinic);
    // The same pair of ids returns the same notifier object, and changing either id gives a
    // different one.
    EXPECT_EQ(bell, settingsPage);
    EXPECT_NE(NotificationSoundSettings::listenable(user, uniqueId("clinic-")), bell);
    EXPECT_NE(NotificationSoundSettings::listenable(uniqueId("user-"), clinic), bell);

    QSignalSpy heardByBell(bell, &BoolNotifier::changed);
    olvex_test::await(NotificationSoundSettings::setEnabled(user, clinic, false));
    EXPECT_FALSE(bell->value());
    EXPECT_EQ(heardByBell.count(), 1);
    // setEnabled writes the value to the store as well as to the notifier.
    EXPECT_EQ(platform::Preferences::instance().getBool(NotificationSoundSettings::key(user, clinic)),
              std::optional<bool>(false));

    // Saving the same value again notifies nobody.
    olvex_test::await(NotificationSoundSettings::setEnabled(user, clinic, false));
    EXPECT_EQ(heardByBell.count(), 1);

    // Another run of the screens reads it back.
    platform::Preferences::resetForTesting();
    olvex_test::await(NotificationSoundSettings::setEnabled(user, clinic, true));
    olvex_test::await(NotificationSoundSettings::load(user, clinic));
    EXPECT_TRUE(bell->value());
}

TEST_F(NotificationSoundSettingsTest, AFailedSaveFailsTheCallAndKeepsTheSwitch)
{
    const QString user = uniqueId("user-");
    const QString clinic = uniqueId("clinic-");
    // A folder that cannot be made: its parent is a file.
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The store's folder would lie under a plain file, so the store cannot be written there.
    usePreferencesIn(blocker + QStringLiteral("/prefs"));

    BoolNotifier* notifier = NotificationSoundSettings::listenable(user, clinic);
    QSignalSpy changes(notifier, &BoolNotifier::changed);
    // The failed write comes out of the task as a runtime_error within 10 s. The notifier keeps
    // true and sends nothing, so the switch changes only when the save succeeds.
    EXPECT_THROW(olvex_test::await(NotificationSoundSettings::setEnabled(user, clinic, false), 10s),
                 std::runtime_error);
    EXPECT_TRUE(notifier->value());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(NotificationSoundSettingsTest, AStoredValueThatIsNotYesOrNoFailsTheLoad)
{
    const QString user = uniqueId("user-");
    const QString clinic = uniqueId("clinic-");
    // Stores a string that is not a boolean under the switch's key.
    olvex_test::await(platform::Preferences::instance().setString(NotificationSoundSettings::key(user, clinic),
                                                                  QStringLiteral("sometimes")));
    EXPECT_THROW(olvex_test::await(NotificationSoundSettings::load(user, clinic), 10s), std::runtime_error);
    // After the failed load, the notifier still holds its default of true.
    EXPECT_TRUE(NotificationSoundSettings::listenable(user, clinic)->value());
}
