#include "platform/cloud/cloud_app.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace platform {

namespace {

const QString kDefaultProjectId = QStringLiteral("olvex-local");

// One option: its environment variable and its key in the [cloud] section.
struct OptionSource {
    QString CloudOptions::*member;
    const char* environmentVariable;
    const char* fileKey;
};

const OptionSource kOptionSources[] = {
    {&CloudOptions::apiKey, "OLVEX_CLOUD_API_KEY", "apiKey"},
    {&CloudOptions::appId, "OLVEX_CLOUD_APP_ID", "appId"},
    {&CloudOptions::messagingSenderId, "OLVEX_CLOUD_MESSAGING_SENDER_ID", "messagingSenderId"},
    {&CloudOptions::projectId, "OLVEX_CLOUD_PROJECT_ID", "projectId"},
    {&CloudOptions::authDomain, "OLVEX_CLOUD_AUTH_DOMAIN", "authDomain"},
    {&CloudOptions::storageBucket, "OLVEX_CLOUD_STORAGE_BUCKET", "storageBucket"},
    {&CloudOptions::measurementId, "OLVEX_CLOUD_MEASUREMENT_ID", "measurementId"},
};

// The project id names the store file, so it must be a plain file name.
bool isSafeProjectId(const QString& projectId)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9-]{1,64}")));
    return pattern.match(projectId).hasMatch();
}

struct Registry {
    QMutex mutex;
    std::shared_ptr<void> defaultApp; // CloudApp::Data, type-erased here
};

Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

struct CloudApp::Data {
    CloudOptions options;
    QString storeFilePath;
    Firestore firestore;
};

CloudOptions CloudOptions::fromEnvironment()
{
    CloudOptions options;

    // The file is only needed for what the environment leaves unset. A file
    // named explicitly must be there; the default one may be absent.
    const QString namedFile = qEnvironmentVariable("OLVEX_CLOUD_OPTIONS_FILE");
    const QString filePath = !namedFile.isEmpty()
                                 ? namedFile
                                 : QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                                       .filePath(QStringLiteral("cloud-options.ini"));
    std::unique_ptr<QSettings> file;
    auto openFile = [&]() -> QSettings* {
        if (!file) {
            const QFileInfo info(filePath);
            if (!info.exists() && namedFile.isEmpty())
                return nullptr;
            if (!info.isFile() || !info.isReadable())
                throw std::runtime_error(
                    QStringLiteral("The cloud options file %1 cannot be read").arg(filePath).toStdString());
            file = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
            if (file->status() != QSettings::NoError)
                throw std::runtime_error(QStringLiteral("The cloud options file %1 is not a valid settings file")
                                             .arg(filePath)
                                             .toStdString());
        }
        return file.get();
    };

    for (const OptionSource& source : kOptionSources) {
        QString value = qEnvironmentVariable(source.environmentVariable).trimmed();
        if (value.isEmpty()) {
            if (QSettings* settings = openFile()) {
                value = settings->value(QStringLiteral("cloud/") + QLatin1String(source.fileKey)).toString().trimmed();
            }
        }
        options.*source.member = value;
    }
    if (options.projectId.isEmpty())
        options.projectId = kDefaultProjectId;
    return options;
}

CloudApp CloudApp::initializeApp(const CloudOptions& options)
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    if (reg.defaultApp)
        throw std::logic_error("The default cloud app has already been created");
    // The store makes its folder when missing (readable by the owner only).
    const QString filePath = storeFilePathFor(options.projectId);

    auto data = std::make_shared<Data>();
    data->options = options;
    data->storeFilePath = filePath;
    // Opened now, so that a store that cannot be used fails the start-up
    // rather than the first read.
    data->firestore = Firestore::open(data->storeFilePath);

    reg.defaultApp = data;
    return CloudApp(std::move(data));
}

QList<CloudApp> CloudApp::apps()
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    if (!reg.defaultApp)
        return {};
    return {CloudApp(std::static_pointer_cast<Data>(reg.defaultApp))};
}

CloudApp CloudApp::defaultApp()
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    if (!reg.defaultApp)
        throw std::logic_error("No default cloud app has been created; call CloudApp::initializeApp first");
    return CloudApp(std::static_pointer_cast<Data>(reg.defaultApp));
}

void CloudApp::resetForTesting()
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    reg.defaultApp.reset();
}

const CloudOptions& CloudApp::options() const
{
    return d->options;
}

Firestore CloudApp::firestore() const
{
    return d->firestore;
}

QString CloudApp::storeFilePath() const
{
    return d->storeFilePath;
}

QString CloudApp::storeDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("OLVEX_STORE_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString CloudApp::storeFilePathFor(const QString& projectId)
{
    if (!isSafeProjectId(projectId))
        throw std::invalid_argument(
            QStringLiteral("The project id \"%1\" must be 1 to 64 lower-case letters, digits and \"-\"")
                .arg(projectId)
                .toStdString());
    return QDir(storeDirectory()).filePath(projectId + QStringLiteral(".olvexdb"));
}

} // namespace platform
