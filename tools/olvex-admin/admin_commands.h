#pragma once

// The commands of olvex-admin. runCommand() returns the exit status:
// 0 done, 1 the command failed (the reason is on standard error), 2 the
// command line is wrong.

#include "command_line.h"

#include "platform/async/task.h"
#include "platform/database/firestore.h"

#include <QString>
#include <QStringList>

namespace olvex_admin {

[[nodiscard]] QCoro::Task<int> runCommand(QStringList arguments);

// The store a command works on: a store file, or a database server.
struct StoreChoice {
    QString file;
    QString url; // never shown: describe() names the role, server and database
    bool fromCommandLine = false;

    [[nodiscard]] bool isServer() const { return !url.isEmpty(); }
    // The file, or the role, server and database (never a password).
    [[nodiscard]] QString describe() const;
};

// The store of --store FILE or --database URL (not both: UsageError), else
// the application's: the server of the cloud option databaseUrl when one is
// set, else "<projectId>.olvexdb" in the application's store folder.
[[nodiscard]] StoreChoice storeChoice(const CommandLine& line);
// The store of one pair of options (--from-store / --from-database, say);
// nothing chosen when neither is given.
[[nodiscard]] StoreChoice storeChoice(const CommandLine& line, const QString& fileOption, const QString& serverOption);
// Opens the store. Read-only commands refuse a store file that does not
// exist; a server's tables are made when its database has none. An address
// given on the command line that cannot be used (one holding a password,
// say) is a UsageError.
[[nodiscard]] platform::Firestore openStore(const StoreChoice& choice, bool mustExist);
[[nodiscard]] platform::Firestore openStore(const CommandLine& line, bool mustExist);
// Refuses every option but --store, --database and the command's own.
void allowStoreOptionsAnd(const CommandLine& line, QSet<QString> own = {});

// Checks an id of a clinic or user (1 to 128 letters, digits, "-" or "_");
// throws UsageError naming the option.
void requireId(const QString& option, const QString& id);

// Checks a slash-separated path; throws UsageError.
void checkDocumentPath(const QString& path);
void checkCollectionPath(const QString& path);

// seed-demo (demo_seed.cpp).
[[nodiscard]] QCoro::Task<int> seedDemo(platform::Firestore store, CommandLine line);

// migrate and copy (store_copy.cpp).
[[nodiscard]] QCoro::Task<int> migrateCommand(CommandLine line);
[[nodiscard]] QCoro::Task<int> copyCommand(CommandLine line);

} // namespace olvex_admin
