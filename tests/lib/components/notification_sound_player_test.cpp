/*
 * Tests NotificationSoundPlayer against a fake output made by an injected factory, and once
 * against the real platform audio player. The fake writes each call into an OutputLog that the
 * test and every output from the factory share. The log's flags make the source load wait, the
 * source load throw, or play throw. Tests compare the recorded calls with the kPreparation and
 * kPlay sequences to count how often the player prepares and plays, and read its log lines through
 * DebugLogCapture. markDone lets a test start a play without waiting for it and check later
 * whether it ended.
 */
#include "core/notifications/notification_sound_player.h"

#include "component_test_support.h"
#include "platform/audio/audio_player.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using components_test::DebugLogCapture;
using olvex_test::processEventsUntil;

namespace {

// What the fake output was asked to do, shared with the test.
struct OutputLog : QObject {
    Q_OBJECT
public:
    // Every call to any fake output appends one line here, in call order, so a whole run can be
    // compared with sums of kPreparation and kPlay.
    QStringList calls;
    // Counts factory calls; a count of 1 after several plays and retries shows the player kept one
    // output.
    int created = 0;
    // While set, loading the source waits until release() is called.
    bool holdSource = false;
    // While set, setSourceAsset throws after recording its call, which stands for an asset that
    // cannot be found.
    bool failSource = false;
    // While set, play throws after recording its call.
    bool failPlay = false;

    // The hold is cleared before the signal is emitted, so a source load that starts afterwards
    // does not wait again; the emit wakes any setSourceAsset waiting on released.
    void release()
    {
        holdSource = false;
        emit released();
    }

signals:
    // setSourceAsset waits on this signal through qCoro while holdSource is set.
    void released();
};

// The output the player drives in these tests: it makes no sound, only records each call and, as
// the log's flags say, waits or throws.
class FakeOutput final : public NotificationSoundOutput {
public:
    explicit FakeOutput(std::shared_ptr<OutputLog> log) : m_log(std::move(log)) { }

    QCoro::Task<void> setReleaseModeStop() override
    {
        m_log->calls << QStringLiteral("releaseModeStop");
        co_return;
    }
    QCoro::Task<void> setVolume(double volume) override
    {
        m_log->calls << QStringLiteral("volume %1").arg(volume);
        co_return;
    }
    // The call is recorded before any wait or throw, so a held or failing load still shows up in
    // calls.
    QCoro::Task<void> setSourceAsset(QString assetPath) override
    {
        m_log->calls << QStringLiteral("source ") + assetPath;
        // A local copy of the shared pointer lives in the coroutine frame, so after the co_await
        // the log is reached without going through this.
        const std::shared_ptr<OutputLog> log = m_log;
        if (log->holdSource)
            co_await qCoro(log.get(), &OutputLog::released);
        // The throw ends the task with an error, which the player has to treat as a failed
        // preparation.
        if (log->failSource)
            throw std::runtime_error("The sound asset \"audio/notification.wav\" was not found");
    }
    QCoro::Task<void> play(QString assetPath) override
    {
        m_log->calls << QStringLiteral("play ") + assetPath;
        if (m_log->failPlay)
            throw std::runtime_error("device lost");
        co_return;
    }

private:
    std::shared_ptr<OutputLog> m_log;
};

// Each time the player asks for an output, this counts the call in created and hands out a new
// FakeOutput on the same log.
NotificationSoundPlayer::OutputFactory fakeFactory(const std::shared_ptr<OutputLog>& log)
{
    return [log] {
        ++log->created;
        return std::make_unique<FakeOutput>(log);
    };
}

// Held through a shared pointer so the test can poll whether a task it did not await has ended.
struct Done {
    bool value = false;
};

// QCoro tasks start when called and run up to their first suspension, so the caller goes on at
// once. The flag is set only if the awaited task returns normally; an exception leaves it false.
QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<Done> done)
{
    co_await std::move(task);
    done->value = true;
}

// One preparation, in order: release mode stop, volume 1, then the notification asset as the
// source.
const QStringList kPreparation = {QStringLiteral("releaseModeStop"), QStringLiteral("volume 1"),
                                  QStringLiteral("source audio/notification.wav")};
// One play after preparation: the volume is set again before every play.
const QStringList kPlay = {QStringLiteral("volume 1"), QStringLiteral("play audio/notification.wav")};

} // namespace

TEST(NotificationSoundPlayerTest, TwoPlaysBeforeThePreparationEndsShareOnePreparation)
{
    auto log = std::make_shared<OutputLog>();
    log->holdSource = true;
    NotificationSoundPlayer player(fakeFactory(log));

    auto first = std::make_shared<Done>();
    auto second = std::make_shared<Done>();
    markDone(player.play(), first);
    markDone(player.play(), second);
    EXPECT_TRUE(player.isPreparing());
    // Both plays wait on the same held source load, so the preparation calls appear once, not
    // twice.
    EXPECT_EQ(log->calls, kPreparation);
    EXPECT_FALSE(first->value);
    EXPECT_FALSE(second->value);

    // Releasing the held load lets the one preparation finish, and each waiting play then plays.
    // That gives one kPreparation followed by two kPlay.
    log->release();
    ASSERT_TRUE(processEventsUntil([&] { return first->value && second->value; }));
    EXPECT_TRUE(player.isPrepared());
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->calls, kPreparation + kPlay + kPlay);

    // Prepared: prepare() does nothing more, play() only plays.
    olvex_test::await(player.prepare());
    olvex_test::await(player.play());
    EXPECT_EQ(log->calls, kPreparation + kPlay + kPlay + kPlay);
}

TEST(NotificationSoundPlayerTest, AFailedPreparationIsLoggedAndTriedAgainWithTheSamePlayer)
{
    DebugLogCapture capture;
    auto log = std::make_shared<OutputLog>();
    log->failSource = true;
    NotificationSoundPlayer player(fakeFactory(log));

    // Neither call fails; nothing is played and no playback failure is reported.
    olvex_test::await(player.play());
    // A failed preparation leaves the player neither prepared nor preparing, so the next play
    // starts the preparation over.
    EXPECT_FALSE(player.isPrepared());
    EXPECT_FALSE(player.isPreparing());
    EXPECT_EQ(log->calls, kPreparation);
    EXPECT_EQ(DebugLogCapture::countStartingWith(QStringLiteral("Notification sound preparation failed: ")), 1);
    EXPECT_TRUE(DebugLogCapture::captured().contains(QStringLiteral(
        "Notification sound preparation failed: The sound asset \"audio/notification.wav\" was not found")));
    EXPECT_EQ(DebugLogCapture::countStartingWith(QStringLiteral("Notification sound playback failed: ")), 0);

    log->failSource = false;
    olvex_test::await(player.play());
    EXPECT_TRUE(player.isPrepared());
    EXPECT_EQ(log->created, 1);
    // The retry runs the whole preparation again on the same output (created stays 1), hence two
    // kPreparation blocks before the single kPlay.
    EXPECT_EQ(log->calls, kPreparation + kPreparation + kPlay);
}

TEST(NotificationSoundPlayerTest, APlaybackFailureIsLoggedAndDoesNotFail)
{
    DebugLogCapture capture;
    auto log = std::make_shared<OutputLog>();
    log->failPlay = true;
    NotificationSoundPlayer player(fakeFactory(log));
    // The player catches the play's exception and logs it; preparation had succeeded, so the
    // player stays prepared.
    EXPECT_NO_THROW(olvex_test::await(player.play()));
    EXPECT_TRUE(player.isPrepared());
    EXPECT_TRUE(
        DebugLogCapture::captured().contains(QStringLiteral("Notification sound playback failed: device lost")));

    // The next play tries again.
    log->failPlay = false;
    olvex_test::await(player.play());
    // Only one preparation in all: the failed play does not undo it.
    EXPECT_EQ(log->calls, kPreparation + kPlay + kPlay);
}

TEST(NotificationSoundPlayerTest, AnOutputThatCannotBeMadeCountsAsAFailedPreparation)
{
    DebugLogCapture capture;
    int attempts = 0;
    // The factory itself throws, so no output exists. prepare and play each call it again and log
    // one failure each, which brings attempts and the log count to 2.
    NotificationSoundPlayer player([&attempts]() -> std::unique_ptr<NotificationSoundOutput> {
        ++attempts;
        throw std::runtime_error("no audio backend");
    });
    EXPECT_NO_THROW(olvex_test::await(player.prepare()));
    EXPECT_NO_THROW(olvex_test::await(player.play()));
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(player.isPrepared());
    EXPECT_EQ(DebugLogCapture::countStartingWith(QStringLiteral("Notification sound preparation failed: ")), 2);
}

// The real audio player on the sound the build makes, on whatever audio
// output this computer has (often none): it never fails and never hangs.
TEST(NotificationSoundPlayerTest, PlaysTheBuiltAssetOrFailsQuietly)
{
    // OLVEX_TEST_ASSET_DIR is set by the build. A WAV file is a RIFF file with "RIFF" at offset 0
    // and "WAVE" at offset 8, which the next lines check in the first 12 bytes.
    const QString built = QStringLiteral(OLVEX_TEST_ASSET_DIR "/audio/notification.wav");
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    QFile wav(built);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray header = wav.read(12);
    EXPECT_TRUE(header.startsWith("RIFF"));
    EXPECT_EQ(header.mid(8, 4), QByteArray("WAVE"));

    // The player made with no factory uses the real platform output, which looks for the asset in
    // these folders.
    platform::AudioPlayer::setAssetSearchPaths({QStringLiteral(OLVEX_TEST_ASSET_DIR)});
    {
        NotificationSoundPlayer player;
        auto done = std::make_shared<Done>();
        markDone(player.play(), done);
        // Waits up to 30000 ms. On a computer with no audio device the play still ends, because it
        // fails quietly and then sets done.
        EXPECT_TRUE(processEventsUntil([&] { return done->value; }, 30000));
        // The built file is a sound the platform can load.
        EXPECT_TRUE(player.isPrepared());
    }

    // A missing asset: the preparation fails quietly, nothing else happens.
    QTemporaryDir empty;
    // The empty temporary folder holds no asset, so the source load fails.
    platform::AudioPlayer::setAssetSearchPaths({empty.path()});
    {
        DebugLogCapture capture;
        NotificationSoundPlayer player;
        olvex_test::await(player.play());
        EXPECT_FALSE(player.isPrepared());
        EXPECT_EQ(DebugLogCapture::countStartingWith(QStringLiteral("Notification sound preparation failed: ")), 1);
    }
    // Empties the search paths again so later tests do not look in these folders.
    platform::AudioPlayer::setAssetSearchPaths({});
}

TEST(NotificationSoundPlayerTest, InstanceIsOneSharedPlayer)
{
    // instance returns the same object every time.
    EXPECT_EQ(&NotificationSoundPlayer::instance(), &NotificationSoundPlayer::instance());
    EXPECT_EQ(NotificationSoundPlayer::assetPath, QStringLiteral("audio/notification.wav"));
}

#include "notification_sound_player_test.moc"
