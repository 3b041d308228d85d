// olvex-admin: provisions the embedded store (documents, accounts, clinics,
// memberships and the demo data). See admin_commands.cpp for the commands.

#include "admin_commands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same name as the application (host/main.cpp), so the default store
    // folder is the same.
    QCoreApplication::setApplicationName(QStringLiteral("Olvex"));
    return QCoro::waitFor(olvex_admin::runCommand(QCoreApplication::arguments().mid(1)));
}
