/*
 * Puts the engine into a Win32 main window: once the window exists it starts the engine through a
 * short-lived adapter over its client area and the channel handler, offers every message to the
 * engine session first, and answers full-screen calls by wrapping its current handle in an adapter
 * that the shared full-screen logic drives, with the saved state kept in m_fullscreen.
 */
#include "host_window.h"

#include "plugins.h"

namespace win32_host {

namespace {

// The full-screen calls on one real window.
class Win32FullscreenWindow final : public FullscreenWindow<WINDOWPLACEMENT> {
public:
    explicit Win32FullscreenWindow(HWND window) : m_window(window) { }

    bool readPlacement(WINDOWPLACEMENT& placement) override
    {
        // GetWindowPlacement fails unless length is filled in before the call.
        placement.length = sizeof(WINDOWPLACEMENT);
        return GetWindowPlacement(m_window, &placement) != FALSE;
    }
    std::optional<Rect> monitorRect() override
    {
        HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // A failed monitor lookup gives no rectangle rather than an empty one.
        if (!monitor || !GetMonitorInfoW(monitor, &info))
            return std::nullopt;
        const RECT& area = info.rcMonitor;
        // Win32 gives edges, Rect wants a size: rcMonitor {-1920, 0, 0, 1080} becomes {-1920, 0,
        // 1920, 1080}.
        return Rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
    }
    std::int64_t style() override { return GetWindowLongPtrW(m_window, GWL_STYLE); }
    void setStyle(std::int64_t style) override { SetWindowLongPtrW(m_window, GWL_STYLE, static_cast<LONG_PTR>(style)); }
    void setPosition(const Rect& rect, unsigned flags) override
    {
        SetWindowPos(m_window, HWND_TOP, rect.x, rect.y, rect.width, rect.height, flags);
    }
    void restorePlacement(const WINDOWPLACEMENT& placement) override { SetWindowPlacement(m_window, &placement); }

private:
    HWND m_window;
};

// The shared logic uses its own constants; these checks keep them equal to the Win32 values they
// are passed to.
static_assert(style::popup == static_cast<std::int64_t>(WS_POPUP));
static_assert(style::overlappedFrame == static_cast<std::int64_t>(WS_OVERLAPPEDWINDOW));
static_assert(style::enterFullscreenFlags == (SWP_FRAMECHANGED | SWP_SHOWWINDOW));
static_assert(style::leaveFullscreenFlags == (SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED));

// The main window's side of starting the engine.
class StartingWindow final : public EngineHostWindow {
public:
    explicit StartingWindow(HostWindow& window) : m_window(window) { }
    Rect clientArea() override
    {
        const RECT area = m_window.clientArea();
        return {area.left, area.top, area.right - area.left, area.bottom - area.top};
    }
    void setContent(NativeWindow child) override { m_window.setContent(static_cast<HWND>(child)); }
    void show() override { m_window.show(); }

private:
    HostWindow& m_window;
};

} // namespace

HostWindow::HostWindow(Engine& engine, EngineProject project) : Win32Window(engine), m_project(std::move(project))
{
    // SetWindowPlacement rejects a placement without its length, so the saved placement carries it
    // from the start.
    m_fullscreen.savedPlacement.length = sizeof(WINDOWPLACEMENT);
}

HostWindow::~HostWindow()
{
    // The channel before the engine, whether or not the window still exists;
    // the base class destroys the window itself.
    m_session.release();
}

bool HostWindow::onCreated()
{
    if (!Win32Window::onCreated())
        return false;
    // The starting window only lives for this call, but the next-frame
    // callback runs later: it holds this object, which outlives the engine.
    m_starter = std::make_unique<StartingWindow>(*this);
    // Creation succeeds only when the engine has started too.
    return startEngine(engine(), m_project, *m_starter, m_session, hostPlugins(),
                       [this](const std::string& method, const ChannelValue& arguments, MethodReply& reply) {
                           handleWindowCall(method, arguments, reply);
                       });
}

void HostWindow::onDestroyed()
{
    m_session.release();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // A value means the engine handled the message and its result is returned; otherwise the base
    // class handles it.
    if (const auto result = offerMessageToEngine(m_session, window, message, wParam, lParam))
        return static_cast<LRESULT>(*result);
    return Win32Window::handleMessage(window, message, wParam, lParam);
}

void HostWindow::handleWindowCall(const std::string& method, const ChannelValue&, MethodReply& reply)
{
    const WindowCallAnswer answer =
        answerWindowCall(method, m_fullscreen.isFullscreen, [this](bool enter) { return setFullscreen(enter); });
    sendWindowCallAnswer(answer, reply);
}

bool HostWindow::setFullscreen(bool enter)
{
    // Built per call around the current handle, so no adapter outlives the window.
    Win32FullscreenWindow window(handle());
    return win32_host::setFullscreen(m_fullscreen, window, enter);
}

} // namespace win32_host
