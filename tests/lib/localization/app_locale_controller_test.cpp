/*
 * Tests the controller that chooses between English and Arabic, loads the choice from stored
 * preferences and saves changes back. Each test points preferences at a fresh folder in a
 * temporary directory. Preferences::resetForTesting drops the cached instance so that the next
 * read comes from the file, which is how the tests imitate a later run. The cases cover how stored
 * values map to a language, load failures on a malformed or unreadable store, the order of
 * notifying and saving, skipping an unchanged language, a failed save, and the controller built
 * without a store.
 */
#include "core/localization/app_locale_controller.h"

#include "platform/preferences/preferences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using platform::Preferences;

class AppLocaleControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_dir = m_root.filePath(QStringLiteral("prefs"));
        ASSERT_TRUE(QDir().mkpath(m_dir));
        // Points preferences at this test's empty folder; the reset then drops any instance made
        // for an earlier folder.
        qputenv("OLVEX_PREFS_DIR", m_dir.toUtf8());
        Preferences::resetForTesting();
    }

    void TearDown() override
    {
        // Reset before the variable goes, so no cached instance outlives the folder that
        // QTemporaryDir removes with the fixture.
        Preferences::resetForTesting();
        qunsetenv("OLVEX_PREFS_DIR");
    }

    QString iniPath() const { return QDir(m_dir).filePath(QStringLiteral("olvex-preferences.ini")); }

    // Writes the preferences file as another run would have left it.
    void writeIni(const QByteArray& contents)
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        // Reset so the next instance reads the file just written rather than cached values.
        Preferences::resetForTesting();
    }

    // What the next run reads.
    std::optional<QString> storedLocale()
    {
        Preferences::resetForTesting();
        return Preferences::instance().getString(QStringLiteral("app_locale"));
    }

    // load is asynchronous, so the tests wait for its result here; a failed load surfaces as the
    // exception the EXPECT_THROW cases check.
    std::unique_ptr<AppLocaleController> load() { return olvex_test::await(AppLocaleController::load()); }

    // Makes the preferences folder impossible to write: a plain file takes its place.
    void breakPreferencesFolder()
    {
        // With the folder gone and a plain file of the same name in its place, any later write of
        // the ini file fails.
        ASSERT_TRUE(QDir(m_dir).removeRecursively());
        QFile blocker(m_dir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }

    QTemporaryDir m_root;
    QString m_dir;
};

TEST_F(AppLocaleControllerTest, LoadsTheStoredLanguage)
{
    struct Case {
        std::optional<QString> stored;
        QString expected;
    };
    // Only the exact stored texts "ar" and "en" are kept. An unknown, empty, upper-case or padded
    // value falls back to English instead of failing the load.
    const Case cases[] = {
        {std::nullopt, "en"}, {QStringLiteral("ar"), "ar"}, {QStringLiteral("en"), "en"},  {QStringLiteral("fr"), "en"},
        {QString(), "en"},    {QStringLiteral("AR"), "en"}, {QStringLiteral(" ar"), "en"},
    };
    for (const Case& c : cases) {
        // Each row starts from no file; it writes the stored value, then resets so load reads it
        // from disk.
        Preferences::resetForTesting();
        QFile::remove(iniPath());
        if (c.stored)
            olvex_test::await(Preferences::instance().setString(QStringLiteral("app_locale"), *c.stored));
        Preferences::resetForTesting();
        const auto controller = load();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->locale(), c.expected) << (c.stored ? c.stored->toStdString() : "(none)");
        EXPECT_EQ(controller->isArabic(), c.expected == "ar");
        EXPECT_TRUE(controller->savesToPreferences());
    }
}

TEST_F(AppLocaleControllerTest, AStoredValueThatIsNotATextFailsTheLoad)
{
    // Each value is written raw into the ini file; both must make load throw std::runtime_error.
    for (const QByteArray& value : {QByteArray("ar, en"), QByteArray("@ByteArray(ar)")}) {
        writeIni("[General]\napp_locale=" + value + "\n");
        EXPECT_THROW(load(), std::runtime_error) << value.toStdString();
    }
}

TEST_F(AppLocaleControllerTest, AnUnreadableStoreFailsTheLoad)
{
    // The preferences file is a folder: it cannot be read.
    ASSERT_TRUE(QDir().mkpath(iniPath()));
    Preferences::resetForTesting();
    EXPECT_THROW(load(), std::exception);
}

TEST_F(AppLocaleControllerTest, SetLocaleSwitchesAndNotifiesBeforeItSaves)
{
    const auto controller = load();
    ASSERT_EQ(controller->locale(), "en");
    // Starts as a non-null marker, so a later nullopt proves the handler really read the store.
    std::optional<QString> storedWhenNotified = QStringLiteral("unset");
    QString localeWhenNotified;
    int notifications = 0;
    QObject::connect(controller.get(), &AppLocaleController::localeChanged, controller.get(), [&] {
        ++notifications;
        localeWhenNotified = controller->locale();
        // Reading the store inside the handler shows whether saving has happened yet. At the first
        // switch it gives nullopt, which proves the signal comes before the save.
        storedWhenNotified = Preferences::instance().getString(QStringLiteral("app_locale"));
    });

    olvex_test::await(controller->setLocale(QStringLiteral("ar")));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(localeWhenNotified, "ar");
    EXPECT_EQ(storedWhenNotified, std::nullopt);
    EXPECT_EQ(controller->locale(), "ar");
    // storedLocale resets first, so this reads the file, not cached state.
    EXPECT_EQ(storedLocale(), QStringLiteral("ar"));

    olvex_test::await(controller->setLocale(QStringLiteral("en")));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(storedLocale(), QStringLiteral("en"));
}

TEST_F(AppLocaleControllerTest, SetLocaleMapsEveryCodeToEnglishOrArabic)
{
    struct Case {
        QString code;
        QString expected;
    };
    // A code counts as Arabic when it is "ar" in any case, alone or followed by a region after '_'
    // or '-'. Longer words such as "arabic" or "ara", and every other code, give English.
    const Case cases[] = {
        {"ar", "ar"},    {"ar_JO", "ar"}, {"ar-SA", "ar"},  {"AR", "ar"},  {"fr", "en"},
        {"en_US", "en"}, {"", "en"},      {"arabic", "en"}, {"ara", "en"},
    };
    for (const Case& c : cases) {
        // Start from the other language, so that every case is a switch.
        AppLocaleController controller;
        // A new controller begins in English, so English rows switch to Arabic first. The spy is
        // made afterwards and counts only the tested change.
        if (c.expected == "en")
            olvex_test::await(controller.setLocale(QStringLiteral("ar")));
        QSignalSpy spy(&controller, &AppLocaleController::localeChanged);
        olvex_test::await(controller.setLocale(c.code));
        EXPECT_EQ(controller.locale(), c.expected) << c.code.toStdString();
        EXPECT_EQ(spy.count(), 1) << c.code.toStdString();
    }
}

TEST_F(AppLocaleControllerTest, TheSameLanguageNeitherNotifiesNorSaves)
{
    olvex_test::await(Preferences::instance().setString(QStringLiteral("app_locale"), QStringLiteral("ar")));
    Preferences::resetForTesting();
    const auto controller = load();
    QSignalSpy spy(controller.get(), &AppLocaleController::localeChanged);
    // Another window changes the stored value meanwhile; a save would overwrite it.
    olvex_test::await(Preferences::instance().setString(QStringLiteral("app_locale"), QStringLiteral("xx")));
    for (const QString& code : {QStringLiteral("ar"), QStringLiteral("ar_JO")})
        olvex_test::await(controller->setLocale(code));
    // Neither code changes the language, so there is no signal and no save, and the outside value
    // "xx" survives.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(controller->locale(), "ar");
    EXPECT_EQ(storedLocale(), QStringLiteral("xx"));
}

TEST_F(AppLocaleControllerTest, AFailedSaveKeepsTheSwitch)
{
    const auto controller = load();
    QSignalSpy spy(controller.get(), &AppLocaleController::localeChanged);
    // Broken after load, so loading succeeds and only the save can fail.
    breakPreferencesFolder();

    // A failed save is not raised to the caller; the new language and its signal stand.
    EXPECT_NO_THROW(olvex_test::await(controller->setLocale(QStringLiteral("ar"))));
    EXPECT_EQ(controller->locale(), "ar");
    EXPECT_EQ(spy.count(), 1);
    // The switched language counts as current: choosing it again does nothing.
    olvex_test::await(controller->setLocale(QStringLiteral("ar")));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(AppLocaleControllerTest, TheStorelessControllerIsEnglishAndNeverSaves)
{
    // Built without a store: it starts in English and never writes preferences.
    AppLocaleController controller;
    EXPECT_EQ(controller.locale(), "en");
    EXPECT_FALSE(controller.savesToPreferences());
    QSignalSpy spy(&controller, &AppLocaleController::localeChanged);
    olvex_test::await(controller.setLocale(QStringLiteral("ar")));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(controller.isArabic());
    EXPECT_TRUE(controller.localizations().isArabic());
    // Neither the key nor the file appears, so the switch to Arabic was never saved.
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("app_locale")));
    EXPECT_FALSE(QFile::exists(iniPath()));
}

} // namespace
