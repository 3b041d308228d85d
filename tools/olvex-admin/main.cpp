// olvex-admin: provisions the embedded store (documents, accounts, clinics,
// memberships and the demo data). See admin_commands.cpp for the commands.

#include "admin_commands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the application, so the default store folder is the same.
    QCoreApplication::setOrganizationName(QStringLiteral("Olvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Olvex"));
    return QCoro::waitFor(olvex_admin::runCommand(QCoreApplication::arguments().mid(1)));
}
