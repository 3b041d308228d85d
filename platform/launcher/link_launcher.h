#pragma once

// The link launcher: opens a web link in an external application (the
// browser, or the application registered for the link, such as a messaging
// app for its click-to-chat links) and answers whether it did.
//
// Only web links (http and https, with a host) are opened; any other link
// (file:, javascript:, a custom scheme) is refused and answers false.

#include "platform/async/task.h"

#include <QUrl>

#include <functional>

namespace platform {

class LinkLauncher {
public:
    // Opens the link with the system (QDesktopServices) and tells whether an
    // application took it. A refused link gives false without trying.
    [[nodiscard]] static QCoro::Task<bool> launchExternal(QUrl url);

    // Whether the link is one this launcher opens.
    [[nodiscard]] static bool isLaunchable(const QUrl& url);

    // Replaces what actually opens links (tests); an empty function restores
    // the system's.
    using Opener = std::function<bool(const QUrl&)>;
    static void setOpener(Opener opener);

    LinkLauncher() = delete;
};

} // namespace platform
