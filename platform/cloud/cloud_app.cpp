/*
 * Builds the one default cloud app for the process. Each option is taken from its environment
 * variable, or else from a strictly parsed INI file, and the app's store is opened either on a
 * database server or as an embedded file named after the project id. A process-wide registry,
 * locked by a mutex and never destroyed, holds that app's shared data with its type erased.
 * initializeApp fills the registry once; apps() and defaultApp() hand out handles that share that
 * data, and resetForTesting empties it. The file reader and storeFilePathFor use the same
 * project-id check, so both refuse the same names.
 */
#include "platform/cloud/cloud_app.h"

#include "platform/database/private_files.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace platform {

namespace {

// Used only when neither the environment nor an options file gives a project id.
const QString kDefaultProjectId = QStringLiteral("olvex-local");

// One option: its environment variable and its key in the [cloud] section.
struct OptionSource {
    // Points to the CloudOptions field this source fills. fromEnvironment writes through it, and
    // compares it to pick out databaseUrl as the one optional option.
    QString CloudOptions::*member;
    const char* environmentVariable;
    const char* fileKey;
};

// Every option appears here once. The file reader accepts only these file keys, and
// fromEnvironment fills the fields in this order.
const OptionSource kOptionSources[] = {
    {&CloudOptions::apiKey, "OLVEX_CLOUD_API_KEY", "apiKey"},
    {&CloudOptions::appId, "OLVEX_CLOUD_APP_ID", "appId"},
    {&CloudOptions::messagingSenderId, "OLVEX_CLOUD_MESSAGING_SENDER_ID", "messagingSenderId"},
    {&CloudOptions::projectId, "OLVEX_CLOUD_PROJECT_ID", "projectId"},
    {&CloudOptions::authDomain, "OLVEX_CLOUD_AUTH_DOMAIN", "authDomain"},
    {&CloudOptions::storageBucket, "OLVEX_CLOUD_STORAGE_BUCKET", "storageBucket"},
    {&CloudOptions::measurementId, "OLVEX_CLOUD_MEASUREMENT_ID", "measurementId"},
    {&CloudOptions::databaseUrl, "OLVEX_CLOUD_DATABASE_URL", "databaseUrl"},
};

// The project id names the store file, so it must be a plain file name.
bool isSafeProjectId(const QString& projectId)
{
    // Anchored, so the whole id must match: "a-b1" passes, while "A", "x/y", an empty id or a
    // 65-character id fail. The pattern is static, so it is compiled once.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9-]{1,64}")));
    return pattern.match(projectId).hasMatch();
}

// Holds at most one app: null until initializeApp runs, and again after resetForTesting.
struct Registry {
    QMutex mutex;
    std::shared_ptr<void> defaultApp; // CloudApp::Data, type-erased here
};

Registry& registry()
{
    // Allocated and never deleted, so the registry is not destroyed at exit, whatever order other
    // statics are torn down in.
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

// Shared by every CloudApp handle given out for the default app. storeFilePath stays empty when
// the store is on a server.
struct CloudApp::Data {
    CloudOptions options;
    QString storeFilePath;
    Firestore firestore;
};

CloudOptionsError::CloudOptionsError(QString filePath, int line, QString problem)
    : std::runtime_error(
          (line > 0 ? QStringLiteral("The cloud options file %1, line %2: %3").arg(filePath).arg(line).arg(problem)
                    : QStringLiteral("The cloud options file %1: %2").arg(filePath, problem))
              .toStdString()),
      m_filePath(std::move(filePath)), m_line(line), m_problem(std::move(problem))
{
}

namespace {

// The options the file gives, by key.
QHash<QString, QString> readOptionsFile(const QString& path)
{
    // A folder or a missing path fails the isFile test before open is tried, so both give the same
    // "cannot be read" error.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw CloudOptionsError(path, 0, QStringLiteral("cannot be read"));
    const QByteArray bytes = file.readAll();
    // The whole buffer is decoded in one stateless pass, so any invalid byte sequence sets
    // hasError and the file is refused rather than read with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CloudOptionsError(path, 0, QStringLiteral("is not UTF-8 text"));

    QHash<QString, QString> values;
    bool inCloud = false;
    bool sawCloud = false;
    // Splitting on '\n' alone leaves the '\r' of a CRLF line at its end, and trimmed() removes it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        auto fail = [&](const QString& problem) { throw CloudOptionsError(path, number, problem); };
        const QString line = lines.at(i).trimmed();
        // A comment must start the line after trimming; a ';' or '#' that follows a value stays
        // part of that value.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Any line that opens with a bracket is taken as a section header. Only the exact text
        // "[cloud]" is accepted, and only once.
        if (line.startsWith(QLatin1Char('['))) {
            if (line != QLatin1String("[cloud]"))
                fail(QStringLiteral("\"%1\" is not the [cloud] section").arg(line));
            if (sawCloud)
                fail(QStringLiteral("the [cloud] section appears twice"));
            // Option lines before this header are refused below, because inCloud is false until
            // here.
            inCloud = sawCloud = true;
            continue;
        }
        // Only the first '=' splits the line, so a value may itself contain '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            fail(QStringLiteral("\"%1\" is not an option (key=value)").arg(line));
        // This runs after the '=' test, so a stray word before the header is reported as "not an
        // option" rather than as misplaced.
        if (!inCloud)
            fail(QStringLiteral("options belong in the [cloud] section"));
        const QString key = line.left(eq).trimmed();
        const bool known =
            std::any_of(std::begin(kOptionSources), std::end(kOptionSources),
                        [&](const OptionSource& source) { return key == QLatin1String(source.fileKey); });
        if (!known)
            fail(QStringLiteral("\"%1\" is not a cloud option").arg(key));
        // A repeated key is refused even when both values are the same.
        if (values.contains(key))
            fail(QStringLiteral("%1 is given twice").arg(key));
        QString value = line.mid(eq + 1).trimmed();
        // Quotes are removed only as a matching pair around the whole value, and a quoted value
        // may hold commas: apiKey="a,b" gives a,b, while apiKey=a,b fails.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        else if (value.contains(QLatin1Char(',')))
            // An older reader took this as a list and silently used none of it.
            fail(QStringLiteral("%1 holds a list; an option takes one value").arg(key));
        // The check runs on the value after its quotes are removed, so projectId="clinic-a" is
        // accepted as clinic-a.
        if (key == QLatin1String("projectId") && !isSafeProjectId(value))
            fail(QStringLiteral("the project id \"%1\" must be 1 to 64 lower-case letters, digits and \"-\"")
                     .arg(value));
        // An empty value, as in key=, is stored as an empty string, which leaves that option
        // empty.
        values.insert(key, value);
    }
    // A file that is empty, or holds only comments, fails here.
    if (!sawCloud)
        throw CloudOptionsError(path, 0, QStringLiteral("has no [cloud] section"));
    return values;
}

} // namespace

CloudOptions CloudOptions::fromEnvironment()
{
    CloudOptions options;

    // A file named explicitly must be there when an option is still needed;
    // the default one may be absent. A file that is there must be valid, even
    // when the environment gives every option: it is a mistake either way.
    const QString namedFile = qEnvironmentVariable("OLVEX_CLOUD_OPTIONS_FILE");
    // With no variable set, the path is cloud-options.ini in the application-configuration folder.
    const QString filePath = !namedFile.isEmpty()
                                 ? namedFile
                                 : QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                                       .filePath(QStringLiteral("cloud-options.ini"));
    // Only a file that exists is parsed, but a parse error then throws even if every environment
    // variable is set.
    const bool present = QFileInfo::exists(filePath);
    std::optional<QHash<QString, QString>> file;
    if (present)
        file = readOptionsFile(filePath);

    for (const OptionSource& source : kOptionSources) {
        QString value = qEnvironmentVariable(source.environmentVariable).trimmed();
        if (value.isEmpty()) {
            // The database address is the one option a clinic may leave out:
            // without it the store is the embedded file.
            const bool optional = source.member == &CloudOptions::databaseUrl;
            // file is empty only when the path does not exist. For a named file, any required
            // option without an environment value makes the whole call fail, while an unset
            // databaseUrl just stays empty.
            if (!file && !namedFile.isEmpty() && !optional)
                throw CloudOptionsError(filePath, 0, QStringLiteral("cannot be read"));
            // A key the file lacks gives an empty QString, so the option stays empty.
            if (file)
                value = file->value(QLatin1String(source.fileKey));
        }
        // The environment value was trimmed above. A file value was trimmed by the reader before
        // any quotes were removed, so spaces inside quotes are kept.
        options.*source.member = value;
    }
    // The default id applies only when no file exists. A file that exists must give the id
    // whenever the environment does not.
    if (options.projectId.isEmpty()) {
        if (file)
            throw CloudOptionsError(filePath, 0,
                                    QStringLiteral("gives no projectId (nor does OLVEX_CLOUD_PROJECT_ID)"));
        options.projectId = kDefaultProjectId;
    }
    return options;
}

CloudApp CloudApp::initializeApp(const CloudOptions& options)
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    // Checked while the lock is held, so two concurrent calls cannot both create an app.
    if (reg.defaultApp)
        throw std::logic_error("The default cloud app has already been created");
    // The store makes its folder when missing (readable by the owner only).
    const QString filePath = storeFilePathFor(options.projectId);

    // The project id was checked by storeFilePathFor just above, even for a server store. An
    // invalid id therefore throws std::invalid_argument before any data is built.
    auto data = std::make_shared<Data>();
    data->options = options;
    // Opened now, so that a store that cannot be used fails the start-up
    // rather than the first read.
    if (options.databaseUrl.isEmpty()) {
        data->storeFilePath = filePath;
        // Opening or connecting may throw. The registry is assigned only afterwards, so a failure
        // leaves no default app behind.
        data->firestore = Firestore::open(data->storeFilePath);
    } else {
        data->firestore = Firestore::connect(options.databaseUrl);
    }

    // Stored with its type erased; apps() and defaultApp() cast it back to Data.
    reg.defaultApp = data;
    return CloudApp(std::move(data));
}

QList<CloudApp> CloudApp::apps()
{
    Registry& reg = registry();
    const QMutexLocker lock(&reg.mutex);
    if (!reg.defaultApp)
        return {};
    // Each call builds a new handle on the same Data, so every handle sees the same options and
    // the same store object.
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
    // Handles already given out keep their Data alive through their own shared pointers. Only the
    // registry forgets it, which lets initializeApp run again.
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
    // A folder named in the environment is path-cleaned, so "/data//store/" becomes "/data/store".
    // The default folder comes from the private-files helper unchanged.
    const QString fromEnvironment = qEnvironmentVariable("OLVEX_STORE_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    return files::applicationDataFolder();
}

QString CloudApp::storeFilePathFor(const QString& projectId)
{
    // The id is checked here as well as in the file reader, because options may also come from the
    // environment or be built in code.
    if (!isSafeProjectId(projectId))
        throw std::invalid_argument(
            QStringLiteral("The project id \"%1\" must be 1 to 64 lower-case letters, digits and \"-\"")
                .arg(projectId)
                .toStdString());
    // For project clinic-a this joins the store folder with clinic-a plus the store extension. The
    // folder is not created here.
    return QDir(storeDirectory()).filePath(projectId + QStringLiteral(".olvexdb"));
}

} // namespace platform
