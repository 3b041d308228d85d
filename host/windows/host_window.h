#pragma once

// The host's main window: a Win32Window that starts the engine with the
// application module once it exists, puts the engine's view in its client
// area, serves the window channel "olvex/window" (full screen) and shows
// itself when the engine has drawn its first frame.

#include "engine.h"
#include "host_logic.h"
#include "win32_window.h"

namespace win32_host {

class HostWindow : public Win32Window {
public:
    HostWindow(Engine& engine, EngineProject project);
    ~HostWindow() override;

    // Enters or leaves full screen; the state after the call.
    bool setFullscreen(bool enter);
    [[nodiscard]] bool isFullscreen() const { return m_fullscreen.isFullscreen; }

    // The handler of the window channel.
    void handleWindowCall(const std::string& method, const ChannelValue& arguments, MethodReply& reply);

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
    bool onCreated() override;
    void onDestroyed() override;

private:
    FullscreenState<WINDOWPLACEMENT> m_fullscreen;
    EngineProject m_project;
    // What the engine's next-frame callback shows; it outlives the session.
    std::unique_ptr<EngineHostWindow> m_starter;
    EngineSession m_session;
};

} // namespace win32_host
