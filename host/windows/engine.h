#pragma once

// The user-interface engine as the Windows host sees it. The host's Win32 code
// talks to the engine only through these classes: on the real program they are
// backed by the application module's Qt view (qt_engine.cpp), in the host's own
// checks by a plain child window. Nothing here needs <windows.h> or Qt: window
// handles travel as NativeWindow and message parameters as plain integers of
// the sizes Windows gives them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace win32_host {

using NativeWindow = void*;  // an HWND
using NativeMonitor = void*; // an HMONITOR

// The engine project: where the engine finds the application, and what the
// application's entry point receives. Paths may be relative; the engine
// resolves them (the real one against the executable's folder).
struct EngineProject {
    std::wstring assetsDirectory;                 // data\assets
    std::wstring unicodeDataFile;                 // data\icudtl.dat
    std::wstring applicationModule;               // data\app.dll
    std::vector<std::string> entrypointArguments; // UTF-8, program path left out

    // The project of the folder: the assets, the Unicode data file and the
    // module inside it.
    static EngineProject fromFolder(const std::wstring& folder)
    {
        EngineProject project;
        project.assetsDirectory = folder + L"\\assets";
        project.unicodeDataFile = folder + L"\\icudtl.dat";
        project.applicationModule = folder + L"\\app.dll";
        return project;
    }
};

// A value carried by a method channel with the standard codec, as far as the
// host's own channels need it.
using ChannelValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The answer to one method call; exactly one of the three is called.
class MethodReply {
public:
    virtual ~MethodReply() = default;
    virtual void success(const ChannelValue& value) = 0;
    virtual void error(const std::string& code, const std::string& message) = 0;
    virtual void notImplemented() = 0;
};

using MethodCallHandler =
    std::function<void(const std::string& method, const ChannelValue& arguments, MethodReply& reply)>;

// A named method channel with the standard method codec. Destroying it closes
// it: no further call reaches its handler.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    virtual void setMethodCallHandler(MethodCallHandler handler) = 0;
};

class Messenger {
public:
    virtual ~Messenger() = default;
    virtual std::unique_ptr<MethodChannel> createMethodChannel(const std::string& name) = 0;
};

// What a plugin's registration entry point is given.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
};

class EngineInstance {
public:
    virtual ~EngineInstance() = default;
    virtual Messenger& messenger() = 0;
    // The registrar of the plugin with this key; owned by the engine.
    virtual PluginRegistrar* registrarForPlugin(const std::string& key) = 0;
    virtual void reloadSystemFonts() = 0;
    // Runs the callback once, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
};

class EngineView {
public:
    virtual ~EngineView() = default;
    virtual NativeWindow nativeWindow() = 0;
};

// Starts an engine running the application module and owns it with its view;
// destroying the controller shuts the engine down.
class ViewController {
public:
    virtual ~ViewController() = default;
    // Either is none when the engine or its view could not be started.
    virtual EngineInstance* engine() = 0;
    virtual EngineView* view() = 0;
    // Offers a message of the top-level window to the engine and its plugins;
    // a result means they handled it.
    virtual std::optional<std::intptr_t> handleTopLevelWindowMessage(NativeWindow window, unsigned message,
                                                                     std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void forceRedraw() = 0;
};

// The engine library as a whole.
class Engine {
public:
    virtual ~Engine() = default;
    // A view controller of the size (physical pixels) for the project.
    virtual std::unique_ptr<ViewController> createViewController(int width, int height,
                                                                 const EngineProject& project) = 0;
    virtual unsigned dpiForMonitor(NativeMonitor monitor) = 0;
    // After a console was attached: lets the engine's own output streams
    // write to it.
    virtual void resynchronizeOutputStreams() = 0;
};

// One platform plugin: its key and its registration entry point.
struct PluginRegistration {
    const char* key;
    void (*registerWithRegistrar)(PluginRegistrar* registrar);
};

} // namespace win32_host
