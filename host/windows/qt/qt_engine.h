#pragma once

// The engine of the real Windows program: the application module's Qt
// widgets, in a view that the Win32 host embeds in its main window. This is
// the one place where the Windows host and Qt meet; the Win32 code sees only
// the interface of engine.h.

#include "engine.h"

#include <memory>

class QApplication;

namespace win32_host {

class QtEngine final : public Engine {
public:
    QtEngine();
    ~QtEngine() override;

    std::unique_ptr<ViewController> createViewController(int width, int height, const EngineProject& project) override;
    unsigned dpiForMonitor(NativeMonitor monitor) override;
    void resynchronizeOutputStreams() override;

private:
    // Made with the first view, after the host has prepared the console and
    // COM; it lives until the program ends.
    std::unique_ptr<QApplication> m_application;
};

} // namespace win32_host
