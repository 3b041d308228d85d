#include "host_platform.h"

namespace host_platform {

void prepareProcess()
{
    // Standard output and error are the terminal's already; nothing to attach.
}

void finishProcess() { }

QStringList commandLineArguments(const QStringList& applicationArguments)
{
    // QCoreApplication decodes the arguments from the locale's encoding; the
    // program path comes first.
    return applicationArguments.mid(1);
}

void applySystemTheme(QWidget*)
{
    // The window manager draws the title bar in its own theme.
}

} // namespace host_platform
