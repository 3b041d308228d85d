/*
 * Tests how AudioPlayer finds assets, loads a source, sets volume and plays, using an asset folder
 * made for each test. SetUp copies the test tone into a temporary directory and puts that
 * directory ahead of the ":/assets" resources in the player's static search-path list. TearDown
 * empties that list again. Because the list is static, each test depends on this SetUp, body,
 * TearDown order. Each failure is checked by its exception type: invalid_argument for bad input,
 * runtime_error for a missing or undecodable file, and logic_error for playing with no source.
 */
#include "platform/audio/audio_player.h"
#include "support/await.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <optional>

using platform::AudioPlayer;

namespace {

// An asset folder in a temporary directory holding the test tone as
// "audio/notification.wav", searched before the built-in resources.
class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the temporary directory could not be made, every path built from it would be
        // meaningless, so the fixture stops here.
        ASSERT_TRUE(m_assets.isValid());
        ASSERT_TRUE(QDir(m_assets.path()).mkpath(QStringLiteral("audio")));
        // QFile::copy fails when the target already exists, so this only works in a fresh
        // directory; later copies in the tests rely on the same rule.
        ASSERT_TRUE(QFile::copy(QStringLiteral(OLVEX_TEST_TONE), assetFile(QStringLiteral("audio/notification.wav"))));
        // The order is significant: the temporary folder comes first, so a file there beats a
        // resource with the same relative name, as the search-order test checks.
        AudioPlayer::setAssetSearchPaths({m_assets.path(), QStringLiteral(":/assets")});
    }
    // An empty list makes the player use its default folders, as the default-folders test shows,
    // so no later test searches this fixture's directory after m_assets has deleted it.
    void TearDown() override { AudioPlayer::setAssetSearchPaths({}); }

    [[nodiscard]] QString assetFile(const QString& relative) const { return QDir(m_assets.path()).filePath(relative); }

    QTemporaryDir m_assets;
};

} // namespace

TEST_F(AudioPlayerTest, TheNotificationSequenceRunsWithOrWithoutAnAudioDevice)
{
    AudioPlayer player;
    olvex_test::await(player.setReleaseModeStop());
    olvex_test::await(player.setVolume(1.0));
    olvex_test::await(player.setSourceAsset(QStringLiteral("audio/notification.wav")));
    EXPECT_TRUE(player.releaseModeStop());
    EXPECT_DOUBLE_EQ(player.volume(), 1.0);
    // The source is the resolved absolute file URL, not the relative asset name that was passed
    // in.
    EXPECT_EQ(player.source(), QUrl::fromLocalFile(assetFile(QStringLiteral("audio/notification.wav"))));

    // Playing twice, also while the first play may still run, and stopping
    // never fail, whether or not this computer has an audio device.
    olvex_test::await(player.play(QStringLiteral("audio/notification.wav")));
    // play() with no argument replays the source already set, and it is awaited while the first
    // sound may still be running.
    olvex_test::await(player.play());
    player.stop();
}

TEST_F(AudioPlayerTest, AssetsAreFoundInTheSearchFoldersInOrder)
{
    // Not in the temporary folder: found in the resources.
    EXPECT_EQ(AudioPlayer::resolveAsset(QStringLiteral("audio/test-tone.wav")),
              QUrl(QStringLiteral("qrc:/assets/audio/test-tone.wav")));
    // setSourceAsset uses the same lookup as resolveAsset, so the source becomes the qrc URL
    // rather than a local file.
    AudioPlayer player;
    olvex_test::await(player.setSourceAsset(QStringLiteral("audio/test-tone.wav")));
    EXPECT_EQ(player.source(), QUrl(QStringLiteral("qrc:/assets/audio/test-tone.wav")));

    // In both: the first folder wins.
    ASSERT_TRUE(QFile::copy(QStringLiteral(OLVEX_TEST_TONE), assetFile(QStringLiteral("audio/test-tone.wav"))));
    // The lookup picks up the newly copied file at once, so the same name now resolves to the
    // temporary folder ahead of the resource.
    EXPECT_EQ(AudioPlayer::resolveAsset(QStringLiteral("audio/test-tone.wav")),
              QUrl::fromLocalFile(assetFile(QStringLiteral("audio/test-tone.wav"))));

    // A name found in no folder gives an empty optional rather than an exception; only loading or
    // playing it throws, as the next test shows.
    EXPECT_EQ(AudioPlayer::resolveAsset(QStringLiteral("audio/none.wav")), std::nullopt);
}

TEST_F(AudioPlayerTest, TheDefaultSearchFoldersIncludeTheResourcesAndTheDataFolder)
{
    AudioPlayer::setAssetSearchPaths({});
    const QStringList folders = AudioPlayer::assetSearchPaths();
    EXPECT_TRUE(folders.contains(QStringLiteral(":/assets")));
    EXPECT_TRUE(folders.contains(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"))));
}

TEST_F(AudioPlayerTest, AMissingAssetFailsAndALaterOneLoads)
{
    AudioPlayer player;
    EXPECT_THROW(olvex_test::await(player.setSourceAsset(QStringLiteral("audio/missing.wav"))), std::runtime_error);
    EXPECT_THROW(olvex_test::await(player.play(QStringLiteral("audio/missing.wav"))), std::runtime_error);
    // Both failed calls leave the source empty, so a failed load keeps no partial state.
    EXPECT_TRUE(player.source().isEmpty());

    // The asset now exists under the same name, and the same player loads it, so the earlier
    // failure is not remembered.
    ASSERT_TRUE(QFile::copy(QStringLiteral(OLVEX_TEST_TONE), assetFile(QStringLiteral("audio/missing.wav"))));
    olvex_test::await(player.setSourceAsset(QStringLiteral("audio/missing.wav")));
    olvex_test::await(player.play());
}

TEST_F(AudioPlayerTest, AFileThatIsNotASoundFails)
{
    // The file has a .wav name and is found by the lookup, so the failure below comes from
    // decoding it, not from resolving it.
    QFile file(assetFile(QStringLiteral("audio/broken.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a wave file");
    file.close();

    AudioPlayer player;
    EXPECT_THROW(olvex_test::await(player.setSourceAsset(QStringLiteral("audio/broken.wav"))), std::runtime_error);
    EXPECT_TRUE(player.source().isEmpty());
    // The failed load left no source, so play() fails as a programming error (logic_error), not as
    // a runtime failure.
    EXPECT_THROW(olvex_test::await(player.play()), std::logic_error);
}

TEST_F(AudioPlayerTest, PathsOutsideTheAssetFolderAreRefused)
{
    // Each entry is refused: an empty name, parent references that leave the root, an absolute
    // path, and a resource path given directly instead of a relative name.
    const char* paths[] = {"", "../secret.wav", "audio/../../secret.wav", "/etc/passwd",
                           ":/assets/audio/test-tone.wav"};
    AudioPlayer player;
    for (const char* path : paths) {
        // The result is cast to void because only the exception matters; when the call throws as
        // expected, no value exists.
        EXPECT_THROW((void)AudioPlayer::resolveAsset(QString::fromUtf8(path)), std::invalid_argument) << path;
        EXPECT_THROW(olvex_test::await(player.setSourceAsset(QString::fromUtf8(path))), std::invalid_argument) << path;
    }
    // Staying inside is fine.
    EXPECT_TRUE(AudioPlayer::resolveAsset(QStringLiteral("audio/./x/../notification.wav")).has_value());
}

TEST_F(AudioPlayerTest, VolumeOutsideZeroToOneIsRefused)
{
    AudioPlayer player;
    // NaN is listed because it is false under both a below-zero and an above-one comparison, so
    // range tests alone would let it pass; infinity is simply out of range.
    for (double bad : {-0.1, 1.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(olvex_test::await(player.setVolume(bad)), std::invalid_argument) << bad;
    // Zero, the lower bound itself, is accepted and reads back unchanged.
    olvex_test::await(player.setVolume(0.0));
    EXPECT_DOUBLE_EQ(player.volume(), 0.0);
}

TEST_F(AudioPlayerTest, PlayingWithoutASourceIsAProgrammingError)
{
    AudioPlayer player;
    EXPECT_THROW(olvex_test::await(player.play()), std::logic_error);
}
