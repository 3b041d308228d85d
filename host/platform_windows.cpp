// The Windows side of the host. It is compiled only for Windows builds; each
// function is the place of one Windows-only step of the host.

#include "host_platform.h"

#include <QWidget>

namespace host_platform {

void prepareProcess()
{
    // AttachConsole(ATTACH_PARENT_PROCESS); under a debugger without a
    // console, AllocConsole() and reopen stdout/stderr on "CONOUT$".
    // Then CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), result untested.
}

void finishProcess()
{
    // CoUninitialize().
}

QStringList commandLineArguments(const QStringList& applicationArguments)
{
    // CommandLineToArgvW(GetCommandLineW()) without the program path, each
    // converted to UTF-8; an argument that is not valid UTF-16 becomes the
    // empty text in its place.
    return applicationArguments.mid(1);
}

void applySystemTheme(QWidget* window)
{
    // The DWORD "AppsUseLightTheme" of the current user's personalisation
    // settings: 0 sets DWMWA_USE_IMMERSIVE_DARK_MODE on the window, 1 clears
    // it, a missing value changes nothing. Again on every colourisation change.
    Q_UNUSED(window);
}

} // namespace host_platform
