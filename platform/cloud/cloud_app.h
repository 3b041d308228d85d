#pragma once

// The cloud core: the default cloud app, made once from the cloud options,
// and the store chosen for it: the clinic's database server when an address
// is given, else the embedded store file.
//
// The options are configuration, never source code: they are read from the
// environment (OLVEX_CLOUD_API_KEY, OLVEX_CLOUD_APP_ID,
// OLVEX_CLOUD_MESSAGING_SENDER_ID, OLVEX_CLOUD_PROJECT_ID,
// OLVEX_CLOUD_AUTH_DOMAIN, OLVEX_CLOUD_STORAGE_BUCKET,
// OLVEX_CLOUD_MEASUREMENT_ID, OLVEX_CLOUD_DATABASE_URL) or, for the keys not
// set there, from the INI file named by OLVEX_CLOUD_OPTIONS_FILE, else
// "cloud-options.ini" in the user's application-configuration folder
// ([cloud] apiKey=..., appId=..., databaseUrl="postgresql://...", ...).
//
// The file is read strictly: one [cloud] section of "key=value" lines with the
// keys above, each at most once, blank lines and comments (";" or "#").
// Anything else (another section, an unknown key, a line that is no option,
// a list of values, a project id that is no plain file name) is an error that
// names the file and the line, because guessing would open another clinic's
// store, or an empty one.
//
// The store file of a project is "<projectId>.olvexdb" in the folder named by
// OLVEX_STORE_DIR, else in the user's application-data folder. With a
// database address (databaseUrl, a libpq connection URL; its password comes
// from ~/.pgpass or PGPASSFILE, never from the address) every computer of the
// clinic shares the store on that server instead.

#include "platform/database/firestore.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

// An options file that is present but cannot be read or is not valid.
class CloudOptionsError : public std::runtime_error {
public:
    CloudOptionsError(QString filePath, int line, QString problem);
    [[nodiscard]] QString filePath() const { return m_filePath; }
    // 1-based; 0 when the problem is the file as a whole.
    [[nodiscard]] int line() const { return m_line; }
    [[nodiscard]] QString problem() const { return m_problem; }

private:
    QString m_filePath;
    int m_line;
    QString m_problem;
};

struct CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    // The clinic's database server; empty for the embedded store file.
    QString databaseUrl;

    // Reads the options from the environment and the options file (see above).
    // Only with no file and no variable does the project id fall back to
    // "olvex-local"; the other options stay empty (the embedded store needs
    // none of them). Throws CloudOptionsError for a file that is present but
    // cannot be read or is not valid, for a file without a project id where
    // the environment gives none, and for a file named by
    // OLVEX_CLOUD_OPTIONS_FILE that is missing while an option is still
    // needed; the default file may be absent.
    static CloudOptions fromEnvironment();

    friend bool operator==(const CloudOptions&, const CloudOptions&) = default;
};

class CloudApp {
public:
    // Creates the default app and opens its store. Throws DatabaseException
    // ("unavailable", "data-loss", "failed-precondition"; for a server also
    // "invalid-argument" and "permission-denied") when its store cannot be
    // opened, std::logic_error when a default app exists already,
    // and std::invalid_argument when the project id is not 1 to 64 lower-case
    // letters, digits and "-" (it names the store file). Nothing is created
    // when it throws.
    static CloudApp initializeApp(const CloudOptions& options);
    // The apps created so far (none or the default one).
    static QList<CloudApp> apps();
    // The default app; throws std::logic_error when none was created.
    static CloudApp defaultApp();
    // Forgets every app (tests only).
    static void resetForTesting();

    [[nodiscard]] const CloudOptions& options() const;
    // The store of this app's project.
    [[nodiscard]] Firestore firestore() const;
    // Its file, or empty for a store on a database server.
    [[nodiscard]] QString storeFilePath() const;

    // The folder that holds the store files.
    static QString storeDirectory();
    // The store file of a project in storeDirectory(). Throws
    // std::invalid_argument for a project id that is not a plain file name
    // (see initializeApp).
    static QString storeFilePathFor(const QString& projectId);

private:
    struct Data;
    explicit CloudApp(std::shared_ptr<Data> d) : d(std::move(d)) { }
    std::shared_ptr<Data> d;
};

} // namespace platform
