/*
 * Plays one sound through a QSoundEffect that the player owns as its Qt child, so the effect goes
 * when the player does. setSourceAsset resolves the asset and skips reloading when that URL is
 * already Ready; otherwise it waits on status changes until loading ends. A source that does not
 * reach Ready is cleared, so play() then throws. play() restarts the effect from its start and
 * does nothing when there is no output device.
 */
#include "platform/audio/audio_player.h"

#include <QDebug>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace platform {

namespace {

using namespace std::chrono_literals;

// How long a sound may take to load before the source counts as unplayable.
constexpr auto kLoadTimeout = 10s;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

struct AudioPlayer::Private {
    QSoundEffect* effect = nullptr;
    bool releaseModeStop = false;
};

AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->effect = new QSoundEffect(this);
}

AudioPlayer::~AudioPlayer() = default;

QCoro::Task<void> AudioPlayer::setReleaseModeStop()
{
    d->releaseModeStop = true;
    // A loop count of 1 plays the sound once for each play().
    d->effect->setLoopCount(1);
    co_return;
}

QCoro::Task<void> AudioPlayer::setVolume(double volume)
{
    if (!std::isfinite(volume) || volume < 0.0 || volume > 1.0)
        throw std::invalid_argument("The volume must be between 0.0 and 1.0");
    d->effect->setVolume(static_cast<float>(volume));
    co_return;
}

QCoro::Task<void> AudioPlayer::setSourceAsset(QString assetPath)
{
    const std::optional<QUrl> url = resolveAsset(assetPath);
    if (!url)
        fail(QStringLiteral("The sound asset \"%1\" was not found").arg(assetPath));

    QSoundEffect* const effect = d->effect;
    if (effect->source() == *url && effect->status() == QSoundEffect::Ready)
        co_return;
    effect->setSource(*url);

    const QPointer self(this);
    // Waiting continues while the status is Null or Loading, and each wait is bounded by
    // kLoadTimeout. A timeout yields an empty result and ends the loop with whatever status was
    // reached.
    while (effect->status() == QSoundEffect::Loading || effect->status() == QSoundEffect::Null) {
        auto statusChange = qCoro(effect, &QSoundEffect::statusChanged, kLoadTimeout);
        const auto changed = co_await std::move(statusChange);
        // The player, and the effect with it, may have been destroyed while waiting; nothing of it
        // may be touched then.
        if (!self)
            co_return;
        if (!changed)
            break;
    }
    if (effect->status() != QSoundEffect::Ready) {
        // Clearing the source keeps a failed load from staying half-set: source() becomes empty,
        // so play() throws logic_error.
        effect->setSource(QUrl());
        fail(QStringLiteral("The sound asset \"%1\" could not be loaded").arg(assetPath));
    }
}

QCoro::Task<void> AudioPlayer::play()
{
    if (d->effect->source().isEmpty())
        throw std::logic_error("No sound source was set");
    if (!hasAudioOutput()) {
        qDebug() << "No audio output device; the sound is not played";
        co_return;
    }
    // From the start, also when the previous play has not ended yet.
    d->effect->stop();
    d->effect->play();
}

QCoro::Task<void> AudioPlayer::play(QString assetPath)
{
    const QPointer self(this);
    co_await setSourceAsset(std::move(assetPath));
    if (!self)
        co_return;
    co_await play();
}

void AudioPlayer::stop()
{
    d->effect->stop();
}

double AudioPlayer::volume() const
{
    return static_cast<double>(d->effect->volume());
}

bool AudioPlayer::releaseModeStop() const
{
    return d->releaseModeStop;
}

QUrl AudioPlayer::source() const
{
    return d->effect->source();
}

bool AudioPlayer::hasAudioOutput()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

} // namespace platform
