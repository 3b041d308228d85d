/*
 * Plays the notification sound through a replaceable output. prepare() starts runPreparation()
 * only when none is running, and every caller waits for preparationEnded(); play() awaits
 * prepare(), then sets full volume and plays. The factory makes the output on first need, and the
 * player keeps it for its lifetime; m_preparing and m_prepared are the shared state that decide
 * each caller's path. Every await is followed by a QPointer check, so a player destroyed while
 * waiting is never touched again.
 */
#include "core/notifications/notification_sound_player.h"

#include "platform/audio/audio_player.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace {

// The default output, which forwards each call to a platform::AudioPlayer that it owns.
class PlatformSoundOutput final : public NotificationSoundOutput {
public:
    QCoro::Task<void> setReleaseModeStop() override { return m_player.setReleaseModeStop(); }
    QCoro::Task<void> setVolume(double volume) override { return m_player.setVolume(volume); }
    QCoro::Task<void> setSourceAsset(QString assetPath) override
    {
        return m_player.setSourceAsset(std::move(assetPath));
    }
    QCoro::Task<void> play(QString assetPath) override { return m_player.play(std::move(assetPath)); }

private:
    platform::AudioPlayer m_player;
};

// Rethrows the stored exception to read its message: what() for a std::exception, a fixed text for
// anything else.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logFailure(const char* prefix, const std::exception_ptr& error)
{
    qDebug().noquote() << QString::fromLatin1(prefix) + describe(error);
}

} // namespace

NotificationSoundPlayer& NotificationSoundPlayer::instance()
{
    // Never destroyed: the sound may still be referenced while the process
    // ends, and the process end frees it.
    static auto* const player = new NotificationSoundPlayer;
    return *player;
}

NotificationSoundPlayer::NotificationSoundPlayer(OutputFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    // An empty factory is replaced, so m_factory can always be called.
    if (!m_factory)
        m_factory = [] { return std::make_unique<PlatformSoundOutput>(); };
}

NotificationSoundPlayer::~NotificationSoundPlayer() = default;

QCoro::Task<void> NotificationSoundPlayer::prepare()
{
    if (m_prepared)
        co_return;
    if (!m_preparing) {
        m_preparing = true;
        // Runs until its first wait; everyone who asks meanwhile waits for
        // preparationEnded() instead of starting another one.
        runPreparation();
    }
    // Checked again because runPreparation() can finish without ever waiting (for example, when
    // the factory gives no output); waiting for the signal then would never end.
    if (m_preparing) {
        const QPointer self(this);
        co_await qCoro(this, &NotificationSoundPlayer::preparationEnded);
        // The player was destroyed while waiting.
        if (!self)
            co_return;
    }
}

QCoro::Task<void> NotificationSoundPlayer::runPreparation()
{
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        // The output is made once; a retry after a failed preparation reuses it.
        if (!m_output)
            m_output = m_factory();
        if (!m_output)
            throw std::runtime_error("No audio player is available");
        NotificationSoundOutput* const output = m_output.get();
        auto releaseMode = output->setReleaseModeStop();
        co_await std::move(releaseMode);
        // After each step, return at once if the player is gone, before touching any member.
        if (!self)
            co_return;
        auto volume = output->setVolume(1.0);
        co_await std::move(volume);
        if (!self)
            co_return;
        auto source = output->setSourceAsset(assetPath);
        co_await std::move(source);
        if (!self)
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves m_prepared false, so the next prepare() or play() starts a new attempt.
    if (failure)
        logFailure("Notification sound preparation failed: ", failure);
    else
        m_prepared = true;
    // Cleared before the signal, so waiting callers resume with the final state.
    m_preparing = false;
    emit preparationEnded();
}

QCoro::Task<void> NotificationSoundPlayer::play()
{
    const QPointer self(this);
    auto preparing = prepare();
    co_await std::move(preparing);
    // Nothing is played when the player is gone, when preparation failed, or when there is no
    // output.
    if (!self || !m_prepared || !m_output)
        co_return;
    std::exception_ptr failure;
    try {
        NotificationSoundOutput* const output = m_output.get();
        auto volume = output->setVolume(1.0);
        co_await std::move(volume);
        if (!self)
            co_return;
        auto playing = output->play(assetPath);
        co_await std::move(playing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Playback errors are logged only; the task still completes normally.
    if (failure)
        logFailure("Notification sound playback failed: ", failure);
}
