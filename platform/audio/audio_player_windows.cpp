#include "platform/audio/audio_player.h"

#include <QDebug>
#include <QFile>

#include <windows.h>

#include <mmsystem.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

// The player on Windows: the sound goes to the system's own player
// (PlaySound), which reaches the audio device where Qt's sound effect, on
// some systems, does not. The whole sound is held in memory while it plays.

namespace platform {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

std::uint32_t readLittleEndian32(const char* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint16_t readLittleEndian16(const char* bytes)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Where the samples of a RIFF WAVE file are, and how they are stored. None
// for bytes that are no such file: PlaySound would play nothing, or the
// system's default sound in their place.
struct WaveLayout {
    std::uint16_t format = 0; // 1: PCM
    std::uint16_t bitsPerSample = 0;
    qsizetype dataOffset = 0;
    qsizetype dataSize = 0;
};

std::optional<WaveLayout> waveLayout(const QByteArray& file)
{
    if (file.size() < 12 || std::memcmp(file.constData(), "RIFF", 4) != 0 ||
        std::memcmp(file.constData() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveLayout layout;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const char* chunk = file.constData() + at;
        const qsizetype size = readLittleEndian32(chunk + 4);
        const qsizetype body = at + 8;
        if (size > file.size() - body)
            return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            layout.format = readLittleEndian16(file.constData() + body);
            layout.bitsPerSample = readLittleEndian16(file.constData() + body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataOffset = body;
            layout.dataSize = size;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || layout.dataOffset == 0)
        return std::nullopt;
    return layout;
}

// PlaySound has no volume of its own: 16-bit samples are scaled in a copy;
// other encodings play at full volume, or not at all at 0.
QByteArray atVolume(const QByteArray& file, const WaveLayout& layout, double volume)
{
    if (volume >= 1.0 || layout.format != WAVE_FORMAT_PCM || layout.bitsPerSample != 16)
        return file;
    QByteArray scaled = file;
    char* samples = scaled.data() + layout.dataOffset;
    for (qsizetype i = 0; i + 1 < layout.dataSize; i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, samples + i, 2);
        sample = static_cast<std::int16_t>(std::lround(sample * volume));
        std::memcpy(samples + i, &sample, 2);
    }
    return scaled;
}

} // namespace

struct AudioPlayer::Private {
    QUrl source;
    QByteArray file;    // the sound as loaded
    QByteArray playing; // what PlaySound reads while it plays
    std::optional<WaveLayout> layout;
    double volume = 1.0;
    bool releaseModeStop = false;

    void stop()
    {
        if (!playing.isEmpty())
            PlaySoundW(nullptr, nullptr, 0);
        // PlaySound(nullptr) returns once the sound has stopped: its
        // memory may go now.
        playing.clear();
    }
};

AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) { }

AudioPlayer::~AudioPlayer()
{
    d->stop();
}

QCoro::Task<void> AudioPlayer::setReleaseModeStop()
{
    d->releaseModeStop = true;
    co_return;
}

QCoro::Task<void> AudioPlayer::setVolume(double volume)
{
    if (!std::isfinite(volume) || volume < 0.0 || volume > 1.0)
        throw std::invalid_argument("The volume must be between 0.0 and 1.0");
    d->volume = volume;
    co_return;
}

QCoro::Task<void> AudioPlayer::setSourceAsset(QString assetPath)
{
    const std::optional<QUrl> url = resolveAsset(assetPath);
    if (!url)
        fail(QStringLiteral("The sound asset \"%1\" was not found").arg(assetPath));
    if (d->source == *url)
        co_return;
    QFile file(url->scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url->path() : url->toLocalFile());
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const std::optional<WaveLayout> layout = waveLayout(bytes);
    if (!layout) {
        d->source.clear();
        d->file.clear();
        d->layout.reset();
        fail(QStringLiteral("The sound asset \"%1\" could not be loaded").arg(assetPath));
    }
    d->source = *url;
    d->file = std::move(bytes);
    d->layout = layout;
}

QCoro::Task<void> AudioPlayer::play()
{
    if (d->source.isEmpty())
        throw std::logic_error("No sound source was set");
    if (!hasAudioOutput()) {
        qDebug() << "No audio output device; the sound is not played";
        co_return;
    }
    // From the start, also when the previous play has not ended yet.
    d->stop();
    if (d->volume <= 0.0)
        co_return;
    d->playing = atVolume(d->file, *d->layout, d->volume);
    if (!PlaySoundW(reinterpret_cast<LPCWSTR>(d->playing.constData()), nullptr,
                    SND_MEMORY | SND_ASYNC | SND_NODEFAULT)) {
        d->playing.clear();
        qDebug() << "The sound could not be played";
    }
}

QCoro::Task<void> AudioPlayer::play(QString assetPath)
{
    co_await setSourceAsset(std::move(assetPath));
    co_await play();
}

void AudioPlayer::stop()
{
    d->stop();
}

double AudioPlayer::volume() const
{
    return d->volume;
}

bool AudioPlayer::releaseModeStop() const
{
    return d->releaseModeStop;
}

QUrl AudioPlayer::source() const
{
    return d->source;
}

bool AudioPlayer::hasAudioOutput()
{
    return waveOutGetNumDevs() > 0;
}

} // namespace platform
