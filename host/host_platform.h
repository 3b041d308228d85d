#pragma once

// What the Qt host window (Linux, macOS) does around the process: preparing
// it, the command line, and the title bar's light or dark theme
// (host_platform_generic.cpp). On Windows the program is the Win32 host of
// windows/, which takes these steps itself.

#include <QStringList>

class QWidget;

namespace host_platform {

// Before the QApplication exists: on Windows, attach to the parent's console
// (or open one under a debugger) and initialise COM.
void prepareProcess();
// After the event loop has ended: on Windows, uninitialise COM.
void finishProcess();

// The arguments after the program path, as the application module gets them.
QStringList commandLineArguments(const QStringList& applicationArguments);

// Gives the window's title bar the light or dark look the user chose for
// applications; a no-op where the window manager decides it.
void applySystemTheme(QWidget* window);

} // namespace host_platform
