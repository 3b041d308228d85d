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

// The store named by --store, else "<projectId>.olvexdb" in the application's
// store folder. Read-only commands refuse a store file that does not exist.
[[nodiscard]] platform::Firestore openStore(const QString& storeOption, bool mustExist);

// Checks a slash-separated path; throws UsageError.
void checkDocumentPath(const QString& path);
void checkCollectionPath(const QString& path);

// seed-demo (demo_seed.cpp).
[[nodiscard]] QCoro::Task<int> seedDemo(platform::Firestore store, CommandLine line);

} // namespace olvex_admin
