#pragma once

// The audio player: plays one short sound from the application's assets.
//
// An asset is named by its path inside the asset folder ("audio/notification.wav").
// It is looked up, in order, in each folder of assetSearchPaths(): by default
// the folder named by OLVEX_ASSET_DIR when set, the Qt resources under
// ":/assets", then "data/assets" beside the executable.
//
// On a computer without an audio output device every operation still
// succeeds; play() then only writes a debug line.

#include "platform/async/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace platform {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayer(QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Playing ends at the end of the sound, and the sound stays loaded for
    // the next play (no looping).
    [[nodiscard]] QCoro::Task<void> setReleaseModeStop();
    // 0.0 (silent) to 1.0 (full). Throws std::invalid_argument for other values.
    [[nodiscard]] QCoro::Task<void> setVolume(double volume);
    // Loads the asset. Throws std::invalid_argument for a path that leaves the
    // asset folder, std::runtime_error when the asset is missing or is not a
    // sound that can be played.
    [[nodiscard]] QCoro::Task<void> setSourceAsset(QString assetPath);
    // Plays the loaded sound from its start. Throws std::logic_error when no
    // source was set.
    [[nodiscard]] QCoro::Task<void> play();
    // Sets the asset as the source (see setSourceAsset), then plays it.
    [[nodiscard]] QCoro::Task<void> play(QString assetPath);
    void stop();

    [[nodiscard]] double volume() const;
    [[nodiscard]] bool releaseModeStop() const;
    // The loaded asset's location (qrc: or file:), or empty.
    [[nodiscard]] QUrl source() const;

    // Where assets are looked up; an empty list restores the defaults.
    static void setAssetSearchPaths(const QStringList& folders);
    [[nodiscard]] static QStringList assetSearchPaths();
    // The location of an asset, or none when no search folder holds it.
    // Throws std::invalid_argument for an absolute path or one that leaves
    // the asset folder ("..").
    [[nodiscard]] static std::optional<QUrl> resolveAsset(const QString& assetPath);
    // Whether the computer has an audio output device to play on.
    [[nodiscard]] static bool hasAudioOutput();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
