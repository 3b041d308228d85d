#pragma once

// The process around the main window: the console, COM, the engine project,
// the command line, the main window and the message loop.

#include "engine.h"

#include <string>
#include <vector>

namespace win32_host {

// The whole program with the given engine; returns the exit code: 0 when the
// main window was closed, 1 when it could not be created.
int runHost(Engine& engine);

// Opens a console for a process started under a debugger without one, with
// the standard output and error on it.
void attachDebugConsole(Engine& engine);

// The command line's arguments after the program path, in UTF-8.
std::vector<std::string> commandLineArguments();

// UTF-16 to UTF-8: none, invalid UTF-16 (a lone surrogate) and an empty text
// give ""; only the first 32,767 units are converted.
std::string toUtf8(const wchar_t* text);

} // namespace win32_host
