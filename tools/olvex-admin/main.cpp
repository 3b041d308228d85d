// olvex-admin: provisions the store, a file or a database server (documents,
// accounts, clinics, memberships and the demo data), prepares a server's
// tables and copies a clinic between stores. See admin_commands.cpp.

#include "admin_commands.h"
#include "terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Arguments are read as UTF-8, where every invalid byte would become
    // U+FFFD: "a\xff" and "a\xfe" would name the same document. Such an
    // argument is refused before anything is done.
    for (int i = 1; i < argc; ++i) {
        if (!olvex_admin::isValidUtf8(QByteArray(argv[i]))) {
            olvex_admin::printError(QStringLiteral("argument %1 is not valid UTF-8 text; nothing was done").arg(i));
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    // The same name as the application (host/main.cpp), so the default store
    // folder is the same.
    QCoreApplication::setApplicationName(QStringLiteral("Olvex"));
    return QCoro::waitFor(olvex_admin::runCommand(QCoreApplication::arguments().mid(1)));
}
