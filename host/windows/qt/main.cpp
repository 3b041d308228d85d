// The Olvex executable on Windows: the Win32 host with the Qt engine.

#include "host_process.h"
#include "qt_engine.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    win32_host::QtEngine engine;
    return win32_host::runHost(engine);
}
