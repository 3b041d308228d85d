#pragma once

// The application's side of the window channel "olvex/window": F11 toggles
// full screen and Escape leaves it. The host answers each call with its
// full-screen state after the call.

#include "platform/async/task.h"

#include <QObject>
#include <QString>

class QKeyEvent;

class DesktopFullscreen : public QObject {
    Q_OBJECT

public:
    static inline const QString channelName = QStringLiteral("olvex/window");
    static inline const QString toggleMethod = QStringLiteral("toggleFullscreen");
    static inline const QString exitMethod = QStringLiteral("exitFullscreen");

    explicit DesktopFullscreen(QObject* parent = nullptr);

    // The full-screen state last reported by the host (false at start).
    [[nodiscard]] bool isFullscreen() const { return m_isFullscreen; }
    // True while a channel call waits for its reply.
    [[nodiscard]] bool busy() const { return m_busy; }

    // Offered every key event before the focused control sees it. True means
    // the event is handled and goes no further: every F11 event (press,
    // repeat, release, shortcut override) and every Escape event while in full
    // screen. Only a key-down starts a call, and only when none is pending.
    bool handleKey(QKeyEvent* event);

private:
    // Sends one call on the window channel and records the reply.
    QCoro::Task<void> change(QString method);

    bool m_isFullscreen = false;
    bool m_busy = false;
};
