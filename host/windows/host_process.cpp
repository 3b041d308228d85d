#include "host_process.h"

#include "host_logic.h"
#include "host_window.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace win32_host {

int runHost(Engine& engine)
{
    // Started from a console, write to it; under a debugger without one, open
    // one; otherwise there is none and output goes nowhere.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole(engine);

    // The plugins and the shell calls expect an apartment-threaded main
    // thread; a failure here leaves them to fail in their own way.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromFolder(L"data");
    project.entrypointArguments = commandLineArguments();

    auto window = std::make_unique<HostWindow>(engine, std::move(project));
    if (!window->create(L"Olvex", {10, 10}, {1280, 720})) {
        window.reset();
        return 1;
    }
    window->setQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}

void attachDebugConsole(Engine& engine)
{
    if (!AllocConsole())
        return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine.resynchronizeOutputStreams();
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return {};
    std::vector<std::string> arguments = argumentsAfterProgram(split, count, toUtf8);
    LocalFree(split);
    return arguments;
}

std::string toUtf8(const wchar_t* text)
{
    return toUtf8Using(
        text,
        [](const wchar_t* units, int length) {
            return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, length, nullptr, 0, nullptr, nullptr);
        },
        [](const wchar_t* units, int length, char* buffer, int size) {
            return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, length, buffer, size, nullptr, nullptr);
        });
}

} // namespace win32_host
