/*
 * Resolves an asset path to a URL by trying each search folder in turn. A process-wide list of
 * custom folders is guarded by one mutex. When that list is empty, the defaults are rebuilt on
 * every lookup, so a change to the environment variable or an application object created later is
 * picked up.
 */
#include "platform/audio/audio_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <stdexcept>

// Where the player finds its assets: the same on every operating system.

namespace platform {

namespace {

QMutex& searchPathMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& customSearchPaths()
{
    static QStringList paths;
    return paths;
}

QStringList defaultSearchPaths()
{
    QStringList paths;
    const QString fromEnvironment = qEnvironmentVariable("OLVEX_ASSET_DIR");
    if (!fromEnvironment.isEmpty())
        paths << fromEnvironment;
    paths << QStringLiteral(":/assets");
    // applicationDirPath needs an application object, so the folder beside the executable is only
    // added once one exists.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
    return paths;
}

} // namespace

void AudioPlayer::setAssetSearchPaths(const QStringList& folders)
{
    const QMutexLocker lock(&searchPathMutex());
    customSearchPaths() = folders;
}

QStringList AudioPlayer::assetSearchPaths()
{
    const QMutexLocker lock(&searchPathMutex());
    return customSearchPaths().isEmpty() ? defaultSearchPaths() : customSearchPaths();
}

std::optional<QUrl> AudioPlayer::resolveAsset(const QString& assetPath)
{
    const QString relative = QDir::cleanPath(assetPath);
    // The check runs on the cleaned path. "audio/../../x" cleans to "../x" and is rejected, and so
    // is a ":" path, which would reach into resources outside the asset folder.
    if (assetPath.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char(':')) ||
        relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        throw std::invalid_argument(
            QStringLiteral("\"%1\" is not a path inside the asset folder").arg(assetPath).toStdString());

    for (const QString& folder : assetSearchPaths()) {
        const QString candidate = QDir(folder).filePath(relative);
        if (!QFileInfo(candidate).isFile())
            continue;
        // A resource candidate such as ":/assets/audio/a.wav" becomes the URL
        // "qrc:/assets/audio/a.wav".
        if (candidate.startsWith(QLatin1Char(':')))
            return QUrl(QStringLiteral("qrc") + candidate);
        return QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace platform
