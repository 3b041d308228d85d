/*
 * Runs the host's top-level Win32 window. create() registers the shared window class when needed,
 * scales the requested logical rectangle to the DPI the engine reports for the nearest monitor,
 * and creates the window hidden, passing the object itself as creation data. The static window
 * procedure stores that pointer at WM_NCCREATE and from then on forwards each message to
 * handleMessage, which asks messageAction what to do given whether content is set. destroy() runs
 * from create(), the destructor and WM_DESTROY, and clears the handle before DestroyWindow so
 * these paths do not repeat each other. The title bar follows the user's light or dark app setting
 * through DWM.
 */
#include "win32_window.h"

#include "host_logic.h"
#include "resource.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace win32_host {

// messageAction works with the wm:: constants, so they must equal the Win32 message numbers; a
// mismatch stops the build instead of routing messages to the wrong action.
static_assert(wm::destroy == WM_DESTROY && wm::size == WM_SIZE && wm::activate == WM_ACTIVATE &&
              wm::close == WM_CLOSE && wm::fontChange == WM_FONTCHANGE && wm::ncCreate == WM_NCCREATE &&
              wm::dpiChanged == WM_DPICHANGED && wm::dwmColorizationColorChanged == WM_DWMCOLORIZATIONCOLORCHANGED);

namespace {

// Older SDK headers lack the attribute; Windows 10 20H1 and later know it
// under this number.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
#endif

constexpr wchar_t windowClassName[] = L"OLVEX_HOST_WINDOW";

// Only the main thread creates and destroys windows, so plain state will do.
WindowClassRegistration& windowClass()
{
    // A function-local static, built on first call: one registration record for all window
    // objects. Constructors and destructors report to it, and create() and destroy() ask it
    // whether to register or unregister the class.
    static WindowClassRegistration registration;
    return registration;
}

// Lets Windows scale the frame and title bar with the monitor's DPI where the
// system offers it (Windows 10 1607 has it; the manifest's PerMonitorV2 does
// it by itself from 1703 on).
void enableNonClientDpiScaling(HWND window)
{
    // The function is looked up at run time, so the executable still starts where User32 lacks it;
    // when it is absent nothing is done.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    // Balances the reference that LoadLibraryW took.
    FreeLibrary(user32);
}

} // namespace

const wchar_t* Win32Window::className()
{
    return windowClassName;
}

Win32Window::Win32Window(Engine& engine) : m_engine(engine)
{
    // Reported at construction so the destructor's report balances it.
    windowClass().windowConstructed();
}

Win32Window::~Win32Window()
{
    // The object is reported gone before destroy() asks whether the class should be unregistered.
    windowClass().windowDestructed();
    destroy();
}

bool Win32Window::create(const std::wstring& title, Point origin, Size size)
{
    // A second create() replaces the earlier window, and onDestroyed() runs for it first.
    destroy();

    if (windowClass().needsRegistration()) {
        WNDCLASSW info{};
        info.style = CS_HREDRAW | CS_VREDRAW;
        info.lpfnWndProc = Win32Window::windowProcedure;
        info.cbClsExtra = 0;
        info.cbWndExtra = 0;
        info.hInstance = GetModuleHandleW(nullptr);
        info.hIcon = LoadIconW(info.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // No background brush, so Windows does not erase the client area, which the content child
        // is sized to cover.
        info.hbrBackground = nullptr;
        info.lpszMenuName = nullptr;
        info.lpszClassName = windowClassName;
        RegisterClassW(&info);
        windowClass().registered();
    }

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // The DPI comes from the engine; effectiveMonitorDpi, which engines can answer with, gives 96
    // when the monitor cannot be asked.
    const Rect scaled = scaleForDpi({origin.x, origin.y, size.width, size.height}, m_engine.dpiForMonitor(monitor));

    // The last argument, this, reaches the window procedure as lpCreateParams at WM_NCCREATE,
    // which also sets m_windowHandle before this call returns. Without WS_VISIBLE the window stays
    // hidden until show().
    HWND window = CreateWindowExW(0, windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y,
                                  scaled.width, scaled.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applySystemTheme(window);
    // onCreated() lets a derived window put its content in; its result becomes create()'s result.
    return onCreated();
}

bool Win32Window::show()
{
    return ShowWindow(m_windowHandle, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::destroy()
{
    // onDestroyed() runs on every call, also when no window exists.
    onDestroyed();
    if (m_windowHandle) {
        // Cleared first: the WM_DESTROY that DestroyWindow sends finds no
        // window left to destroy.
        HWND window = m_windowHandle;
        m_windowHandle = nullptr;
        DestroyWindow(window);
    }
    if (windowClass().shouldUnregister()) {
        UnregisterClassW(windowClassName, nullptr);
        windowClass().unregistered();
    }
}

void Win32Window::setContent(HWND child)
{
    m_content = child;
    // The child becomes part of this window's client area; the FitContent action in handleMessage
    // repeats the same sizing later.
    SetParent(child, m_windowHandle);
    const RECT frame = clientArea();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

RECT Win32Window::clientArea() const
{
    RECT frame{};
    GetClientRect(m_windowHandle, &frame);
    return frame;
}

Win32Window* Win32Window::fromHandle(HWND window)
{
    // Zero until WM_NCCREATE stores the pointer, so messages that come before it go to
    // DefWindowProcW.
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Called during WM_NCCREATE, which is when Windows accepts non-client DPI scaling for a
        // window.
        enableNonClientDpiScaling(window);
        self->m_windowHandle = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (Win32Window* self = fromHandle(window))
        return self->handleMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (messageAction(message, m_content != nullptr)) {
    case MessageAction::Destroy:
        // Cleared first so destroy() does not call DestroyWindow on a window that is already being
        // destroyed.
        m_windowHandle = nullptr;
        destroy();
        if (m_quitOnClose)
            PostQuitMessage(0);
        return 0;
    case MessageAction::MoveToSuggestedRect: {
        // lParam is taken as the rectangle Windows suggests, in screen pixels; the window is moved
        // and sized to it without changing z-order or activation.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case MessageAction::FitContent: {
        const RECT frame = clientArea();
        MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        return 0;
    }
    case MessageAction::FocusContent:
        SetFocus(m_content);
        return 0;
    case MessageAction::ApplyTheme:
        applySystemTheme(m_windowHandle);
        return 0;
    case MessageAction::Nothing:
        return 0;
    case MessageAction::Default:
        break;
    }
    return DefWindowProcW(m_windowHandle, message, wParam, lParam);
}

// The default hooks set up and tear down nothing.
bool Win32Window::onCreated()
{
    return true;
}

void Win32Window::onDestroyed() { }

std::optional<DWORD> readAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD accepts only a DWORD value, so a missing key, a missing value or a value of
    // another type gives none.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

unsigned effectiveMonitorDpi(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed call or a zero answer falls back to the 96 DPI default.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

void applySystemTheme(HWND window)
{
    const std::optional<DWORD> light = readAppsUseLightTheme();
    // darkTitleBarFor decides from the setting, read or not; when it gives no decision the title
    // bar is left untouched.
    const std::optional<bool> dark = darkTitleBarFor(light ? std::optional<std::uint32_t>(*light) : std::nullopt);
    if (!dark)
        return;
    const BOOL useDarkMode = *dark ? TRUE : FALSE;
    // The attribute takes a BOOL, passed by address with its size.
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &useDarkMode, sizeof(useDarkMode));
}

} // namespace win32_host
