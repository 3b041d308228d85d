#pragma once

// The process's one player of the notification sound ("audio/notification.wav").
// It is prepared once (release mode stop, full volume, the sound loaded) and
// then played on demand. Concurrent callers share one preparation; a failed
// preparation is written to the debug log and tried again by the next
// prepare() or play(). Neither operation ever fails, also on a computer
// without an audio device.

#include "platform/async/task.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the player needs of the platform's audio player.
class NotificationSoundOutput {
public:
    virtual ~NotificationSoundOutput() = default;
    [[nodiscard]] virtual QCoro::Task<void> setReleaseModeStop() = 0;
    [[nodiscard]] virtual QCoro::Task<void> setVolume(double volume) = 0;
    [[nodiscard]] virtual QCoro::Task<void> setSourceAsset(QString assetPath) = 0;
    // Sets the asset as the source again, then plays it from the start.
    [[nodiscard]] virtual QCoro::Task<void> play(QString assetPath) = 0;
};

class NotificationSoundPlayer : public QObject {
    Q_OBJECT

public:
    using OutputFactory = std::function<std::unique_ptr<NotificationSoundOutput>()>;

    // The sound, as an application asset.
    static inline const QString assetPath = QStringLiteral("audio/notification.wav");

    // The shared player, created on first use on the user-interface thread and
    // kept for the rest of the run.
    static NotificationSoundPlayer& instance();

    // A player of its own; the factory makes the output on the first
    // preparation (the platform's audio player when none is given).
    explicit NotificationSoundPlayer(OutputFactory factory = {}, QObject* parent = nullptr);
    ~NotificationSoundPlayer() override;

    // Completes when the preparation has ended, successfully or not.
    QCoro::Task<void> prepare();
    // Prepares when needed, then plays; completes when playing has started or
    // has failed. When the preparation failed nothing is played.
    QCoro::Task<void> play();

    [[nodiscard]] bool isPrepared() const { return m_prepared; }
    [[nodiscard]] bool isPreparing() const { return m_preparing; }

signals:
    // The running preparation has ended (successfully or not).
    void preparationEnded();

private:
    QCoro::Task<void> runPreparation();

    OutputFactory m_factory;
    std::unique_ptr<NotificationSoundOutput> m_output;
    bool m_preparing = false;
    bool m_prepared = false;
};
