/*
 * Tests Preferences against a fresh temporary folder named by OLVEX_PREFS_DIR. resetForTesting
 * drops the shared instance, so the next instance() builds a new one that reads the file again;
 * calling it after a write is how each test checks what really reached the disk. Folders that
 * cannot be made and files that cannot be read are set up by hand, so failures can be shown to
 * throw std::runtime_error.
 */
#include "platform/preferences/preferences.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using platform::Preferences;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // Each test gets its own QTemporaryDir, so no file is shared between tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        usePrefsDir(m_dir.path());
    }
    // Unsets the folder and drops the instance, so the next test does not start with this test's
    // folder or values.
    void TearDown() override
    {
        qunsetenv("OLVEX_PREFS_DIR");
        Preferences::resetForTesting();
    }
    // Resets after changing the variable so that the next instance() is built with the new folder.
    static void usePrefsDir(const QString& dir)
    {
        qputenv("OLVEX_PREFS_DIR", dir.toUtf8());
        Preferences::resetForTesting();
    }
    // Writes the preferences file by hand, as another program or an older build would.
    void writeFile(const QByteArray& contents) const
    {
        // The same file name that filePath() is expected to report, so hand-written contents are
        // what the instance reads.
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("olvex-preferences.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        // Without this reset the existing instance would keep its old view and never see the
        // hand-written contents.
        Preferences::resetForTesting();
    }
    static Preferences& prefs() { return Preferences::instance(); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PreferencesTest, ValuesSurviveANewInstanceOnDisk)
{
    olvex_test::await(prefs().setString(QStringLiteral("app_locale"), QStringLiteral("ar")));
    olvex_test::await(prefs().setBool(QStringLiteral("notification_sound_enabled_c1_u9"), false));
    olvex_test::await(prefs().setBool(QStringLiteral("notification_sound_enabled_c2_u9"), true));
    EXPECT_EQ(prefs().filePath(), QDir(m_dir.path()).filePath(QStringLiteral("olvex-preferences.ini")));
    EXPECT_TRUE(QFileInfo::exists(prefs().filePath()));

    // Drops the in-memory copy; every value read below comes from the file.
    Preferences::resetForTesting();

    EXPECT_EQ(prefs().getString(QStringLiteral("app_locale")), QStringLiteral("ar"));
    EXPECT_EQ(prefs().getBool(QStringLiteral("notification_sound_enabled_c1_u9")), false);
    EXPECT_EQ(prefs().getBool(QStringLiteral("notification_sound_enabled_c2_u9")), true);
}

TEST_F(PreferencesTest, AbsentKeysAndRemoval)
{
    EXPECT_EQ(prefs().getString(QStringLiteral("app_locale")), std::nullopt);
    EXPECT_EQ(prefs().getBool(QStringLiteral("flag")), std::nullopt);
    EXPECT_FALSE(prefs().contains(QStringLiteral("app_locale")));

    // An empty text is stored as a value, so the key counts as present and reads back as an empty
    // string rather than nullopt.
    olvex_test::await(prefs().setString(QStringLiteral("app_locale"), QString()));
    EXPECT_TRUE(prefs().contains(QStringLiteral("app_locale")));
    EXPECT_EQ(prefs().getString(QStringLiteral("app_locale")), QString());

    olvex_test::await(prefs().remove(QStringLiteral("app_locale")));
    // The reset shows that the removal reached the file, not just memory.
    Preferences::resetForTesting();
    EXPECT_FALSE(prefs().contains(QStringLiteral("app_locale")));
    EXPECT_EQ(prefs().getString(QStringLiteral("app_locale")), std::nullopt);
    // Removing what is not there is no failure.
    olvex_test::await(prefs().remove(QStringLiteral("never-set")));
}

TEST_F(PreferencesTest, TextsRoundTripUnchanged)
{
    // Commas, an "@Variant(" prefix, a line break, semicolons and equals signs, plus non-Latin
    // letters and edge spaces, all of which could be changed by the ini format if the text were
    // not stored verbatim.
    const QString values[] = {QStringLiteral("en"),
                              QStringLiteral("a, b"),
                              QStringLiteral("@Variant(x)"),
                              QStringLiteral("عربي"),
                              QStringLiteral(" spaced "),
                              QStringLiteral("line\nbreak"),
                              QStringLiteral("semi;colon=equals")};
    for (const QString& value : values) {
        olvex_test::await(prefs().setString(QStringLiteral("k"), value));
        // Read back only after a reset, so the comparison is against what was written to disk.
        Preferences::resetForTesting();
        EXPECT_EQ(prefs().getString(QStringLiteral("k")), value) << value.toStdString();
    }
}

TEST_F(PreferencesTest, AStoredValueOfAnotherKindIsAFailure)
{
    // A list and binary data are not texts; "yes" is not a yes-or-no value.
    writeFile("[General]\napp_locale=en, ar\nblob=@ByteArray(abc)\nflag=yes\nname=olvex\n");

    EXPECT_THROW((void)prefs().getString(QStringLiteral("app_locale")), std::runtime_error);
    EXPECT_THROW((void)prefs().getString(QStringLiteral("blob")), std::runtime_error);
    EXPECT_THROW((void)prefs().getBool(QStringLiteral("flag")), std::runtime_error);
    EXPECT_THROW((void)prefs().getBool(QStringLiteral("name")), std::runtime_error);
    // contains and getRaw still work for a value that getString rejects, and the raw value is the
    // two-item list "en" and "ar".
    EXPECT_TRUE(prefs().contains(QStringLiteral("app_locale")));
    const auto raw = prefs().getRaw(QStringLiteral("app_locale"));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->toStringList(), (QStringList{QStringLiteral("en"), QStringLiteral("ar")}));
    // A plain word in the same file reads fine, so one bad entry does not spoil the others.
    EXPECT_EQ(prefs().getString(QStringLiteral("name")), QStringLiteral("olvex"));
}

TEST_F(PreferencesTest, AYesOrNoValueReadsBackAsItsWord)
{
    // A yes-or-no value read as text gives "true" both from memory and after reloading from disk.
    olvex_test::await(prefs().setBool(QStringLiteral("flag"), true));
    EXPECT_EQ(prefs().getString(QStringLiteral("flag")), QStringLiteral("true"));
    Preferences::resetForTesting();
    EXPECT_EQ(prefs().getString(QStringLiteral("flag")), QStringLiteral("true"));
}

TEST_F(PreferencesTest, AFailedSaveThrowsAndKeepsThePreviousValue)
{
    // A folder that cannot exist: its parent is a plain file (this holds for
    // every user, the superuser included).
    QFile blocker(QDir(m_dir.path()).filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The preferences folder would lie under a plain file, so no save can create it.
    usePrefsDir(QDir(blocker.fileName()).filePath(QStringLiteral("prefs")));

    EXPECT_THROW(olvex_test::await(prefs().setString(QStringLiteral("app_locale"), QStringLiteral("ar"))),
                 std::runtime_error);
    // A save that threw leaves nothing behind in memory: the key still reads as absent.
    EXPECT_EQ(prefs().getString(QStringLiteral("app_locale")), std::nullopt);
    EXPECT_THROW(olvex_test::await(prefs().setBool(QStringLiteral("flag"), true)), std::runtime_error);
    EXPECT_FALSE(prefs().contains(QStringLiteral("flag")));
}

TEST_F(PreferencesTest, ASaveWorksAgainOnceTheFolderIsWritable)
{
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("later"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    usePrefsDir(QDir(folder).filePath(QStringLiteral("prefs")));

    EXPECT_THROW(olvex_test::await(prefs().setString(QStringLiteral("a"), QStringLiteral("1"))), std::runtime_error);
    EXPECT_EQ(prefs().getString(QStringLiteral("a")), std::nullopt);

    // With the plain file gone the path is free, and the test expects the next save to create the
    // missing folders and succeed.
    ASSERT_TRUE(QFile::remove(folder));
    olvex_test::await(prefs().setString(QStringLiteral("b"), QStringLiteral("2")));
    Preferences::resetForTesting();
    EXPECT_EQ(prefs().getString(QStringLiteral("b")), QStringLiteral("2"));
    // "a" stays absent, so the failed save is not written later along with "b".
    EXPECT_EQ(prefs().getString(QStringLiteral("a")), std::nullopt);
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsAFailure)
{
    // A folder where the file should be cannot be read by anyone.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("olvex-preferences.ini")));
    Preferences::resetForTesting();
    EXPECT_THROW((void)prefs().getString(QStringLiteral("app_locale")), std::runtime_error);
    EXPECT_THROW((void)prefs().getBool(QStringLiteral("flag")), std::runtime_error);
    EXPECT_THROW((void)prefs().contains(QStringLiteral("flag")), std::runtime_error);
    EXPECT_THROW(olvex_test::await(prefs().setString(QStringLiteral("app_locale"), QStringLiteral("ar"))),
                 std::runtime_error);
}

TEST_F(PreferencesTest, AFileWithoutReadPermissionIsAFailure)
{
    // Skipped as superuser, because removing the permissions below would not stop the read.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    writeFile("[General]\napp_locale=ar\n");
    QFile::setPermissions(QDir(m_dir.path()).filePath(QStringLiteral("olvex-preferences.ini")),
                          QFileDevice::Permissions{});
    // Reset so that the next read meets the unreadable file instead of an instance that loaded it
    // earlier.
    Preferences::resetForTesting();
    EXPECT_THROW((void)prefs().getString(QStringLiteral("app_locale")), std::runtime_error);
}
