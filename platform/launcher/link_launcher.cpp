/*
 * Refuses anything but http and https links with a host, and hands the rest to an opener that
 * tests can swap in. The opener lives in a function-local static guarded by its own mutex: each
 * launch copies the current opener while holding the lock and calls the copy after the lock is
 * released.
 */
#include "platform/launcher/link_launcher.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex& openerMutex()
{
    static QMutex mutex;
    return mutex;
}

LinkLauncher::Opener& customOpener()
{
    static LinkLauncher::Opener opener;
    return opener;
}

LinkLauncher::Opener currentOpener()
{
    const QMutexLocker lock(&openerMutex());
    if (customOpener())
        return customOpener();
    // Without a custom opener, the default checks for a graphical application at every call,
    // because QDesktopServices needs one; a core-only application gets false.
    return [](const QUrl& url) {
        // The system's services belong to a graphical application.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            qDebug() << "Cannot open a link without a graphical application";
            return false;
        }
        return QDesktopServices::openUrl(url);
    };
}

} // namespace

bool LinkLauncher::isLaunchable(const QUrl& url)
{
    // Without a host even an http link is refused, so "http:foo" gives false.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

QCoro::Task<bool> LinkLauncher::launchExternal(QUrl url)
{
    if (!isLaunchable(url)) {
        // The scheme only: the rest of a link may carry a patient's number.
        qDebug() << "Refused to open a link with the scheme" << url.scheme();
        co_return false;
    }
    co_return currentOpener()(url);
}

void LinkLauncher::setOpener(Opener opener)
{
    const QMutexLocker lock(&openerMutex());
    customOpener() = std::move(opener);
}

} // namespace platform
