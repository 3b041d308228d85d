#pragma once

// The host's top-level window: the window class, a DPI-scaled window created
// hidden, the window procedure and the title bar's theme. HostWindow derives
// from it and puts the engine's view inside.

#include "engine.h"

#include <windows.h>

#include <optional>
#include <string>

namespace win32_host {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    // The engine answers the DPI of the monitor the window is created on.
    explicit Win32Window(Engine& engine);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden, with the origin and size in logical pixels
    // scaled to the DPI of the monitor nearest the origin; then onCreated().
    // A window object can be created again: the earlier window goes first.
    bool create(const std::wstring& title, Point origin, Size size);
    bool show();
    void destroy();
    // Makes the child fill the client area and gives it the focus.
    void setContent(HWND child);
    [[nodiscard]] HWND handle() const { return m_windowHandle; }
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }
    [[nodiscard]] RECT clientArea() const;

    // The registered class name of the host's windows.
    static const wchar_t* className();

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // Called once the Windows window exists; false fails create().
    virtual bool onCreated();
    // Called when the window goes away.
    virtual void onDestroyed();

    [[nodiscard]] Engine& engine() const { return m_engine; }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    static Win32Window* fromHandle(HWND window);

    Engine& m_engine;
    bool m_quitOnClose = false;
    HWND m_windowHandle = nullptr;
    HWND m_content = nullptr;
};

// Gives the window's title bar the light or dark look the user chose for
// applications; leaves it alone when that choice cannot be read.
void applySystemTheme(HWND window);

// The user's "AppsUseLightTheme" value, none when it cannot be read.
std::optional<DWORD> readAppsUseLightTheme();

// The effective DPI of a monitor (96 when it cannot be asked), for engines to
// answer with.
unsigned effectiveMonitorDpi(HMONITOR monitor);

} // namespace win32_host
