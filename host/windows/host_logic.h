#pragma once

// The decisions of the Windows host that need no Windows call: DPI scaling,
// what the window procedure does with a message, the full-screen steps, the
// title-bar theme, the UTF-8 arguments, the window class's registration and
// the order in which the main window starts the engine. The Win32 code wires
// them to the real calls; tests on any system run them against fakes.

#include "engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32_host {

// Window message numbers the host acts on (win32_window.cpp checks them
// against <windows.h>).
namespace wm {
inline constexpr unsigned destroy = 0x0002;
inline constexpr unsigned size = 0x0005;
inline constexpr unsigned activate = 0x0006;
inline constexpr unsigned close = 0x0010;
inline constexpr unsigned fontChange = 0x001D;
inline constexpr unsigned ncCreate = 0x0081;
inline constexpr unsigned dpiChanged = 0x02E0;
inline constexpr unsigned dwmColorizationColorChanged = 0x0320;
} // namespace wm

// Window style bits and SetWindowPos flags of the full-screen switch.
namespace style {
inline constexpr std::int64_t popup = 0x80000000LL; // WS_POPUP
// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
inline constexpr std::int64_t overlappedFrame = 0x00CF0000LL;
inline constexpr unsigned enterFullscreenFlags = 0x0060; // SWP_FRAMECHANGED | SWP_SHOWWINDOW
// SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED
inline constexpr unsigned leaveFullscreenFlags = 0x0027;
} // namespace style

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle in logical pixels (96 per inch) scaled to a monitor's DPI, each
// product truncated toward zero.
Rect scaleForDpi(const Rect& logical, unsigned dpi);

// What Win32Window::handleMessage does with a message.
enum class MessageAction {
    Destroy,             // clear the handle, run the destroy steps, quit when asked to
    MoveToSuggestedRect, // WM_DPICHANGED: take the rectangle Windows suggests
    FitContent,          // make the content fill the client area
    FocusContent,
    ApplyTheme,
    Nothing, // handled: answer 0 and do nothing
    Default, // DefWindowProcW
};
MessageAction messageAction(unsigned message, bool hasContent);

// The style of a window in full screen: no frame, a pop-up.
constexpr std::int64_t fullscreenStyle(std::int64_t windowedStyle)
{
    return (windowedStyle & ~style::overlappedFrame) | style::popup;
}

// The calls of the full-screen switch, on one window. Placement is Windows'
// WINDOWPLACEMENT (or a stand-in in tests).
template <class Placement>
class FullscreenWindow {
public:
    virtual ~FullscreenWindow() = default;
    virtual bool readPlacement(Placement& placement) = 0; // GetWindowPlacement
    virtual std::optional<Rect> monitorRect() = 0;        // the nearest monitor's whole rectangle
    virtual std::int64_t style() = 0;
    virtual void setStyle(std::int64_t style) = 0;
    virtual void setPosition(const Rect& rect, unsigned flags) = 0; // SetWindowPos, HWND_TOP
    virtual void restorePlacement(const Placement& placement) = 0;  // SetWindowPlacement
};

template <class Placement>
struct FullscreenState {
    bool isFullscreen = false;
    std::int64_t savedStyle = 0;
    Placement savedPlacement{};
};

// Enters or leaves full screen; returns the state after the call. Entering
// keeps the style and placement of the window as it was, and covers the whole
// monitor (taskbar included); leaving restores both, so that a maximised
// window comes back maximised. Asking for the state the window is in changes
// nothing.
template <class Placement>
bool setFullscreen(FullscreenState<Placement>& state, FullscreenWindow<Placement>& window, bool enter)
{
    if (enter == state.isFullscreen)
        return state.isFullscreen;
    if (enter) {
        if (!window.readPlacement(state.savedPlacement))
            return state.isFullscreen;
        const std::optional<Rect> monitor = window.monitorRect();
        if (!monitor)
            return false;
        state.savedStyle = window.style();
        window.setStyle(fullscreenStyle(state.savedStyle));
        state.isFullscreen = true;
        window.setPosition(*monitor, style::enterFullscreenFlags);
        return true;
    }
    state.isFullscreen = false;
    window.setStyle(state.savedStyle);
    window.restorePlacement(state.savedPlacement);
    window.setPosition(Rect{}, style::leaveFullscreenFlags);
    return false;
}

// The answer of the window channel "olvex/window" to one call: the method
// name is compared exactly; arguments are not read; never an error.
struct WindowCallAnswer {
    bool implemented = false;
    bool fullscreen = false; // the state after the call, when implemented
    friend bool operator==(const WindowCallAnswer&, const WindowCallAnswer&) = default;
};
WindowCallAnswer answerWindowCall(std::string_view method, bool isFullscreen,
                                  const std::function<bool(bool enter)>& setFullscreen);
// Sends the answer through the channel's reply.
void sendWindowCallAnswer(const WindowCallAnswer& answer, MethodReply& reply);

// The title bar from the user's "AppsUseLightTheme" value: dark when it is 0,
// light for any other value, unchanged (none) when it could not be read.
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

// Longest argument converted: the rest of a longer one is ignored.
inline constexpr int maxConvertedLength = 32767;

// The UTF-16 units of the text, at most maxConvertedLength.
template <class Char>
int boundedLength(const Char* text)
{
    int length = 0;
    while (length < maxConvertedLength && text[length] != 0)
        ++length;
    return length;
}

// UTF-16 to UTF-8 through the system's converter: measure(text, length)
// answers the bytes needed (0 for text that is not valid UTF-16),
// convert(text, length, buffer, size) the bytes written (0 on failure). None,
// an empty text, invalid UTF-16 and a failed conversion all give "".
template <class Char, class Measure, class Convert>
std::string toUtf8Using(const Char* text, Measure&& measure, Convert&& convert)
{
    if (!text)
        return {};
    const int length = boundedLength(text);
    if (length == 0)
        return {};
    const int needed = measure(text, length);
    if (needed <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    const int written = convert(text, length, utf8.data(), needed);
    if (written <= 0)
        return {};
    utf8.resize(static_cast<std::size_t>(written));
    return utf8;
}

// The arguments after the program path, each converted, in order; none when
// the command line could not be split. The count is unchanged: an argument
// that does not convert stays in its place as "".
template <class Char, class ToUtf8>
std::vector<std::string> argumentsAfterProgram(Char* const* argv, int argc, ToUtf8&& toUtf8)
{
    std::vector<std::string> arguments;
    if (!argv)
        return arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(toUtf8(argv[i]));
    return arguments;
}

// The window class of the host's top-level windows: registered by the first
// window created, unregistered when no window object is left alive.
class WindowClassRegistration {
public:
    void windowConstructed() { ++m_liveWindows; }
    void windowDestructed() { --m_liveWindows; }
    [[nodiscard]] bool needsRegistration() const { return !m_registered; }
    void registered() { m_registered = true; }
    [[nodiscard]] bool shouldUnregister() const { return m_liveWindows == 0; }
    void unregistered() { m_registered = false; }
    [[nodiscard]] int liveWindows() const { return m_liveWindows; }
    [[nodiscard]] bool isRegistered() const { return m_registered; }

private:
    int m_liveWindows = 0;
    bool m_registered = false;
};

// The main window's side of starting the engine: its client area, the
// content child and showing the window.
class EngineHostWindow {
public:
    virtual ~EngineHostWindow() = default;
    virtual Rect clientArea() = 0;
    virtual void setContent(NativeWindow child) = 0;
    virtual void show() = 0;
};

// What the main window holds of the engine. The channel is released before
// the view controller, so that no call is answered by a window whose engine
// is going away.
struct EngineSession {
    std::unique_ptr<ViewController> viewController;
    std::unique_ptr<MethodChannel> windowChannel;

    void release()
    {
        windowChannel.reset();
        viewController.reset();
    }
};

inline constexpr const char* windowChannelName = "olvex/window";

// Starts the engine in the window: a view controller of the client area's
// size, the plugins in the order given, the window channel with its handler,
// the view as the window's content, and the window shown after the next
// frame, with a forced redraw so that frame comes even when the first one was
// already drawn. False when the engine or its view cannot be started.
bool startEngine(Engine& engine, const EngineProject& project, EngineHostWindow& window, EngineSession& session,
                 const std::vector<PluginRegistration>& plugins, MethodCallHandler windowCallHandler);

// The main window's first look at a message: the engine and its plugins may
// answer it; a font change also has the engine reload the system fonts (the
// message then goes on to the window).
std::optional<std::intptr_t> offerMessageToEngine(EngineSession& session, NativeWindow window, unsigned message,
                                                  std::uintptr_t wParam, std::intptr_t lParam);

} // namespace win32_host
