// The Windows host run with a test engine whose view is a plain child window.
// The engine "draws" a frame when asked to redraw, reports it to the host,
// then drives the window channel and the window as the application would, and
// writes what it saw, one "key=value" a line, to observed.txt in the current
// folder. run_wine_checks.sh runs it under wine and compares.
//
//   olvex_host_check.exe [--no-view] [arguments the host hands on...]

#include "host_logic.h"
#include "host_process.h"
#include "plugins.h"
#include "resource.h"
#include "win32_window.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace win32_host;

namespace {

constexpr UINT drawFrameMessage = WM_APP + 1;
constexpr UINT runChecksMessage = WM_APP + 2;
constexpr UINT engineAnsweredMessage = WM_APP + 3;

// Opened once, on the first put, and truncated, so each run starts from an empty observed.txt and
// every check writes through this one stream.
std::ofstream& log()
{
    // Binary: "\n" line ends, as the checks compare.
    static std::ofstream out("observed.txt", std::ios::binary | std::ios::trunc);
    return out;
}

template <class T>
void put(const std::string& key, const T& value)
{
    // One line per call. Flushing at once keeps each line in the file even if the process ends
    // early, so the comparison shows how far a run got.
    log() << key << '=' << value << '\n';
    log().flush();
}

// Formats as "x,y,width,height": a window at 100,80 of 1500 by 900 gives "100,80,1500,900".
std::string text(const Rect& rect)
{
    std::ostringstream out;
    out << rect.x << ',' << rect.y << ',' << rect.width << ',' << rect.height;
    return out.str();
}

// Screen coordinates, so two windows compare equal only when they cover the same place on screen.
Rect windowRect(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// GetClientRect always yields an origin of 0,0, so comparing client rects compares sizes only.
Rect clientRect(HWND window)
{
    RECT area{};
    GetClientRect(window, &area);
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Filled by registerAs in the order the host calls the plugin registration functions. Each entry
// is "name@key", with the key the host passed to registrarForPlugin.
std::vector<std::string> pluginOrder; // as the engine saw the registrations

// Carries the key so registerAs can tell which registrar a plugin was handed.
struct Registrar final : PluginRegistrar {
    std::string key;
};

void registerAs(PluginRegistrar* registrar, const char* plugin)
{
    // The downcast holds because the only registrars this engine gives out are Registrar objects
    // from CheckInstance::registrarForPlugin.
    pluginOrder.push_back(std::string(plugin) + "@" + static_cast<Registrar*>(registrar)->key);
}

class CheckChannel;
// Points at the live channel named windowChannelName, if any. The checks call the host's window
// handler through it.
CheckChannel* windowChannel = nullptr;

class CheckChannel final : public MethodChannel {
public:
    // Registers itself as windowChannel when it bears the window channel's name, so the checks can
    // reach the handler the host installs.
    explicit CheckChannel(std::string name) : m_name(std::move(name))
    {
        if (m_name == windowChannelName)
            windowChannel = this;
    }
    ~CheckChannel() override
    {
        // The release line lets the comparison see that the host destroys its channel on shutdown.
        put("released", "channel " + m_name);
        if (windowChannel == this)
            windowChannel = nullptr;
    }
    void setMethodCallHandler(MethodCallHandler handler) override { m_handler = std::move(handler); }

    // Calls the handler as the application's side would; the answer as text.
    std::string call(const std::string& method)
    {
        // Starts as "none", so a handler that never replies, or no handler at all, still shows in
        // the log.
        struct Reply final : MethodReply {
            std::string answer = "none";
            void success(const ChannelValue& value) override
            {
                // A bool success becomes "true" or "false", the fullscreen state the host reports.
                // Any other value type is only named, not printed.
                answer = std::holds_alternative<bool>(value) ? (std::get<bool>(value) ? "true" : "false")
                                                             : "success of another type";
            }
            void error(const std::string& code, const std::string&) override { answer = "error " + code; }
            void notImplemented() override { answer = "not implemented"; }
        } reply;
        // The argument is always an empty ChannelValue; the window methods are checked by name
        // only.
        if (m_handler)
            m_handler(method, ChannelValue(), reply);
        return reply.answer;
    }

private:
    std::string m_name;
    MethodCallHandler m_handler;
};

class CheckMessenger final : public Messenger {
public:
    std::unique_ptr<MethodChannel> createMethodChannel(const std::string& name) override
    {
        // Logs each channel the host creates, in creation order.
        put("channel", name);
        return std::make_unique<CheckChannel>(name);
    }
};

void runChecks(HWND root);

// The view: a child window; a frame is drawn on drawFrameMessage.
class CheckView final : public EngineView {
public:
    CheckView(int width, int height)
    {
        // The window class is registered once per process, on the first view; later views reuse
        // it.
        static const bool registered = [] {
            WNDCLASSW info{};
            info.lpfnWndProc = CheckView::procedure;
            info.hInstance = GetModuleHandleW(nullptr);
            info.lpszClassName = L"OLVEX_CHECK_VIEW";
            info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
            return RegisterClassW(&info) != 0;
        }();
        (void)registered;
        // Created as a message-only window under HWND_MESSAGE. It becomes a real child only when
        // the host gives it a parent, which runChecks reports as view-parent-is-window.
        m_window = CreateWindowExW(0, L"OLVEX_CHECK_VIEW", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                   HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Set after creation, so messages sent during CreateWindowExW find no object and procedure
        // hands them to DefWindowProcW.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CheckView() override { DestroyWindow(m_window); }
    NativeWindow nativeWindow() override { return m_window; }

    // Draws a frame now (before the host has asked for anything).
    void drawFrame()
    {
        // Frames are counted whether or not a callback waits, so the count at registration shows
        // how many frames came before the host listened.
        ++m_frames;
        if (m_nextFrame) {
            // Read before the callback runs. The host is expected to show its window from the
            // callback, so this records whether it showed it earlier.
            put("shown-before-first-frame", yesNo(IsWindowVisible(GetAncestor(m_window, GA_ROOT)) != FALSE));
            put("frames-before-callback", m_framesBeforeCallback);
            // Moved out and explicitly cleared so it runs exactly once; a moved-from std::function
            // is not guaranteed to be empty.
            auto callback = std::move(m_nextFrame);
            m_nextFrame = nullptr;
            callback();
            // Posted rather than called, so the checks run from the message loop after the host's
            // callback has returned.
            PostMessageW(m_window, runChecksMessage, 0, 0);
        }
    }
    void setNextFrameCallback(std::function<void()> callback)
    {
        // With a view, the controller has already drawn one frame, so a host that registers its
        // callback afterwards records 1 here.
        m_framesBeforeCallback = m_frames;
        m_nextFrame = std::move(callback);
    }
    // Posted, so the frame is drawn later from the message loop, not inside the host's forceRedraw
    // call.
    void requestFrame() { PostMessageW(m_window, drawFrameMessage, 0, 0); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Null until the constructor stores the object, hence the checks on self below.
        auto* self = reinterpret_cast<CheckView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == drawFrameMessage) {
            self->drawFrame();
            return 0;
        }
        if (self && message == runChecksMessage) {
            // The root ancestor is the host's top-level window once the view has been reparented
            // into it.
            runChecks(GetAncestor(window, GA_ROOT));
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
    int m_frames = 0;
    int m_framesBeforeCallback = 0;
    std::function<void()> m_nextFrame;
};

// Set by CheckController while it owns a view and cleared in its destructor. CheckInstance
// forwards the frame callback through it.
CheckView* theView = nullptr;
int offeredMessages = 0;

// What the host asked of the window manager for the title bar: the values
// of DWMWA_USE_IMMERSIVE_DARK_MODE, in order, as the host passed them.
// Observed by replacing the executable's import of DwmSetWindowAttribute, so
// that a call left out (or made with the wrong value) shows here.
std::vector<BOOL> darkModeCalls;
using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
DwmSetWindowAttributeFunction realDwmSetWindowAttribute = nullptr;

HRESULT WINAPI recordDwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    // Only attribute 20 with a BOOL-sized value is recorded; every other call passes straight
    // through.
    if (attribute == 20 && size == sizeof(BOOL) && value)
        darkModeCalls.push_back(*static_cast<const BOOL*>(value));
    // Forwards to the saved function so the title bar still changes. If none was saved, the call
    // reports success.
    return realDwmSetWindowAttribute ? realDwmSetWindowAttribute(window, attribute, value, size) : S_OK;
}

// Points the executable's import of `function` from `library` at the
// replacement; the original goes to *original.
bool replaceImport(const char* library, const char* function, ULONG_PTR replacement, ULONG_PTR* original)
{
    // Walks the import directory of the main executable only. Calls made from other modules, or
    // through GetProcAddress, are not redirected.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry) {
        // DLL names compare case-insensitively, as the loader treats them; function names below
        // compare exactly.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0)
            continue;
        // OriginalFirstThunk holds the names and FirstThunk the resolved addresses, entry for
        // entry, so both pointers advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal carry no name to match, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            // The address table may be read-only after loading. The one slot is made writable, and
            // its old protection is put back after the write.
            VirtualProtect(&slots->u1.Function, sizeof(ULONG_PTR), PAGE_READWRITE, &protection);
            *original = slots->u1.Function;
            slots->u1.Function = replacement;
            VirtualProtect(&slots->u1.Function, sizeof(ULONG_PTR), protection, &protection);
            return true;
        }
    }
    // False when the executable does not import the function; the original then stays 0.
    return false;
}

// The console the host asked to attach to: a GUI program started from a
// Command Prompt is given none unless it asks (wine lends it the parent's
// all the same, so the process's console alone shows nothing).
std::string attachConsoleCalls;
using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
AttachConsoleFunction realAttachConsole = nullptr;

BOOL WINAPI recordAttachConsole(DWORD process)
{
    // Appends one bracketed entry per call, "[parent]" for ATTACH_PARENT_PROCESS, so two calls
    // show as two entries.
    attachConsoleCalls += process == ATTACH_PARENT_PROCESS ? "[parent]" : "[" + std::to_string(process) + "]";
    return realAttachConsole ? realAttachConsole(process) : FALSE;
}

void watchConsole()
{
    ULONG_PTR original = 0;
    // Installed before runHost starts, so every AttachConsole call the host makes through its
    // imports is recorded.
    const bool replaced =
        replaceImport("kernel32.dll", "AttachConsole", reinterpret_cast<ULONG_PTR>(&recordAttachConsole), &original);
    realAttachConsole = reinterpret_cast<AttachConsoleFunction>(original);
    put("console-watched", yesNo(replaced));
}

void watchTitleBar()
{
    ULONG_PTR original = 0;
    // Installed before the host runs, so title bar calls made while the window is created are
    // recorded too.
    const bool replaced = replaceImport("dwmapi.dll", "DwmSetWindowAttribute",
                                        reinterpret_cast<ULONG_PTR>(&recordDwmSetWindowAttribute), &original);
    realDwmSetWindowAttribute = reinterpret_cast<DwmSetWindowAttributeFunction>(original);
    put("title-bar-watched", yesNo(replaced));
}

// The title bar as the host's calls left it: "unchanged" when it made none.
std::string titleBarFromCalls(std::size_t from)
{
    // Only calls after the first `from` count, and the last of them decides. With calls FALSE then
    // TRUE, from 1 gives "dark" and from 2 gives "unchanged".
    if (darkModeCalls.size() <= from)
        return "unchanged";
    return darkModeCalls.back() ? "dark" : "light";
}

// The COM apartment of the calling thread, found by asking COM for one:
// S_FALSE means the thread already is in a single-threaded apartment.
std::string comApartment()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE also counts as success and takes a reference, so CoUninitialize balances it just as
    // it balances S_OK. RPC_E_CHANGED_MODE takes none.
    if (SUCCEEDED(result))
        CoUninitialize();
    if (result == S_FALSE)
        return "single-threaded";
    if (result == RPC_E_CHANGED_MODE)
        return "multithreaded";
    // S_OK reaches here: the thread had no apartment, and the one just made has been released
    // again.
    return "none";
}

// Whether the process has a console: the processes attached to it, this
// one among them.
std::string consoleState()
{
    DWORD processes[8]{};
    // The call returns 0 only when there is no console. A count larger than the buffer is still
    // nonzero, so eight slots suffice.
    return GetConsoleProcessList(processes, 8) > 0 ? "attached" : "none";
}

class CheckInstance final : public EngineInstance {
public:
    Messenger& messenger() override { return m_messenger; }
    PluginRegistrar* registrarForPlugin(const std::string& key) override
    {
        // Each registrar is owned through unique_ptr, so the pointers handed out stay valid as the
        // vector grows, for as long as the instance lives.
        m_registrars.push_back(std::make_unique<Registrar>());
        m_registrars.back()->key = key;
        return m_registrars.back().get();
    }
    // Logged so runChecks can see that WM_FONTCHANGE on the top-level window reaches the engine.
    void reloadSystemFonts() override { put("fonts", "reloaded"); }
    void setNextFrameCallback(std::function<void()> callback) override
    {
        // The callback is stored on the view, which calls it from its next drawn frame.
        theView->setNextFrameCallback(std::move(callback));
    }

private:
    CheckMessenger m_messenger;
    std::vector<std::unique_ptr<Registrar>> m_registrars;
};

class CheckController final : public ViewController {
public:
    CheckController(int width, int height, bool withView)
    {
        put("view-size", std::to_string(width) + "x" + std::to_string(height));
        if (withView) {
            m_view = std::make_unique<CheckView>(width, height);
            theView = m_view.get();
            // An engine may finish its first frame before the host listens.
            m_view->drawFrame();
        }
    }
    ~CheckController() override
    {
        // Cleared before m_view is destroyed, so nothing reaches the view through the global
        // afterwards.
        theView = nullptr;
        put("released", "view controller");
    }
    EngineInstance* engine() override { return &m_instance; }
    EngineView* view() override { return m_view.get(); }
    std::optional<std::intptr_t> handleTopLevelWindowMessage(NativeWindow, unsigned message, std::uintptr_t,
                                                             std::intptr_t) override
    {
        // Every offered message counts, answered or not, so runChecks can tell whether the host
        // offers messages at all.
        ++offeredMessages;
        if (message == engineAnsweredMessage)
            return 42;
        return std::nullopt;
    }
    void forceRedraw() override
    {
        // Without a view, a redraw request does nothing, so no frame and no checks follow.
        if (m_view)
            m_view->requestFrame();
    }

private:
    CheckInstance m_instance;
    std::unique_ptr<CheckView> m_view;
};

class CheckEngine final : public Engine {
public:
    explicit CheckEngine(bool withView) : m_withView(withView) { }
    std::unique_ptr<ViewController> createViewController(int width, int height, const EngineProject& project) override
    {
        // Taken when the host creates the view controller, so it shows the thread and console
        // state the host set up beforehand.
        put("com-apartment", comApartment());
        put("console", consoleState());
        put("attach-console", attachConsoleCalls);
        put("project-module", toUtf8(project.applicationModule.c_str()));
        put("project-assets", toUtf8(project.assetsDirectory.c_str()));
        put("project-unicode-data", toUtf8(project.unicodeDataFile.c_str()));
        std::string joined;
        // Each argument is bracketed so empty ones stay visible: "a" and "" give "[a][]".
        for (const std::string& argument : project.entrypointArguments)
            joined += "[" + argument + "]";
        put("arguments", joined);
        put("argument-count", project.entrypointArguments.size());
        return std::make_unique<CheckController>(width, height, m_withView);
    }
    unsigned dpiForMonitor(NativeMonitor monitor) override
    {
        const unsigned dpi = effectiveMonitorDpi(static_cast<HMONITOR>(monitor));
        // Logs each DPI the host asks for.
        put("dpi", dpi);
        return dpi;
    }
    void resynchronizeOutputStreams() override { }

private:
    bool m_withView;
};

std::string versionString(const std::vector<char>& block, const wchar_t* name)
{
    // Only this one language and code page block is queried; strings stored under another block
    // read as "missing".
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value)
        return "missing";
    return toUtf8(static_cast<const wchar_t*>(value));
}

void checkResources()
{
    wchar_t path[MAX_PATH]{};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    // A size of 0 means no version resource, which the empty check below reports.
    std::vector<char> block(GetFileVersionInfoSizeW(path, &ignored));
    if (block.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data())) {
        put("version", "missing");
    } else {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
        if (fixed) {
            std::ostringstream out;
            // Each 32-bit field holds two parts, high word first. This gives
            // "major.minor.build.revision" for file and product, followed by the file type.
            out << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
                << HIWORD(fixed->dwFileVersionLS) << '.' << LOWORD(fixed->dwFileVersionLS) << ' '
                << HIWORD(fixed->dwProductVersionMS) << '.' << LOWORD(fixed->dwProductVersionMS) << '.'
                << HIWORD(fixed->dwProductVersionLS) << '.' << LOWORD(fixed->dwProductVersionLS) << ' '
                << (fixed->dwFileType == VFT_APP ? "application" : "other");
            put("version", out.str());
        }
        for (const wchar_t* name : {L"FileDescription", L"InternalName", L"ProductName", L"OriginalFilename",
                                    L"FileVersion", L"ProductVersion"})
            put("version-" + toUtf8(name), versionString(block, name));
    }

    HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_APP_ICON), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    if (HGLOBAL loaded = group ? LoadResource(nullptr, group) : nullptr) {
        // An icon group starts with three WORDs: reserved, type and count. header[2] is therefore
        // the number of images.
        const auto* header = static_cast<const WORD*>(LockResource(loaded)); // reserved, type, count
        put("icon-images", header[2]);
    } else {
        put("icon-images", 0);
    }
    HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    if (HGLOBAL loaded = manifest ? LoadResource(nullptr, manifest) : nullptr) {
        // The whole manifest is copied into a string. The searches below are plain substring
        // matches, so text spaced or quoted differently reads as "no".
        const std::string content(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, manifest));
        put("manifest-per-monitor-v2", yesNo(content.find(">PerMonitorV2<") != std::string::npos));
        put("manifest-as-invoker", yesNo(content.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos));
        put("manifest-windows-10", yesNo(content.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos));
    }
}

void checkConversions()
{
    // A high surrogate with no low surrogate after it, between two plain letters; brackets below
    // show an empty result as "[]".
    const wchar_t loneSurrogate[] = {L'a', 0xD800, L'b', 0};
    put("utf8-lone-surrogate", "[" + toUtf8(loneSurrogate) + "]");
    put("utf8-none", "[" + toUtf8(nullptr) + "]");
    put("utf8-text", "[" + toUtf8(L"z\u00FCrich \u0639\u0645\u0651\u0627\u0646 \U0001F600") + "]");
    const std::wstring longText(40000, L'x');
    put("utf8-long-length", toUtf8(longText.c_str()).size());
}

void checkFullscreen(HWND root, HWND view)
{
    HMONITOR monitor = MonitorFromWindow(root, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const Rect monitorArea{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                           info.rcMonitor.bottom - info.rcMonitor.top};
    put("monitor", text(monitorArea));

    // The windowed style and rect are the reference that every later restore is compared with.
    const LONG_PTR windowedStyle = GetWindowLongPtrW(root, GWL_STYLE);
    const Rect windowed = windowRect(root);

    // Leaving full screen while already windowed must still answer and leave both style and rect
    // as they were.
    put("exit-while-windowed", windowChannel->call("exitFullscreen"));
    put("exit-while-windowed-unchanged",
        yesNo(GetWindowLongPtrW(root, GWL_STYLE) == windowedStyle && windowRect(root) == windowed));

    put("toggle-1", windowChannel->call("toggleFullscreen"));
    const LONG_PTR fullStyle = GetWindowLongPtrW(root, GWL_STYLE);
    put("full-popup", yesNo((fullStyle & WS_POPUP) != 0));
    // "none" means every bit of WS_OVERLAPPEDWINDOW is cleared; any bit left gives "some".
    put("full-frame-bits", (fullStyle & WS_OVERLAPPEDWINDOW) == 0 ? "none" : "some");
    put("full-covers-monitor", yesNo(windowRect(root) == monitorArea));
    // With no frame left, the view's screen rect must equal the whole window's.
    put("full-view-fills-client", yesNo(windowRect(view) == windowRect(root)));

    put("toggle-2", windowChannel->call("toggleFullscreen"));
    put("restored-style", yesNo(GetWindowLongPtrW(root, GWL_STYLE) == windowedStyle));
    put("restored-rect", yesNo(windowRect(root) == windowed));

    // Method names the host does not know, including one that differs only in case.
    put("unknown-method", windowChannel->call("maximize"));
    put("wrong-case-method", windowChannel->call("ToggleFullscreen"));

    // Maximised first, to see whether a round trip through full screen brings the window back
    // maximised, and whether a later restore still returns to the original rect.
    ShowWindow(root, SW_MAXIMIZE);
    put("maximised-before", yesNo(IsZoomed(root) != FALSE));
    put("maximised-toggle-1", windowChannel->call("toggleFullscreen"));
    put("maximised-full-covers-monitor", yesNo(windowRect(root) == monitorArea));
    put("maximised-toggle-2", windowChannel->call("toggleFullscreen"));
    put("maximised-after", yesNo(IsZoomed(root) != FALSE));
    ShowWindow(root, SW_RESTORE);
    put("restored-after-maximised", yesNo(windowRect(root) == windowed));
}

// With OLVEX_CHECK_SCREENSHOT set, the window as the screen shows it, as a
// bitmap file of that name (for a person to look at; the checks do not).
void saveScreenshot(HWND root)
{
    char name[MAX_PATH]{};
    if (!GetEnvironmentVariableA("OLVEX_CHECK_SCREENSHOT", name, MAX_PATH))
        return;
    // Pending parts are painted first, because the copy below takes whatever the screen shows at
    // the window's position, including anything covering it.
    UpdateWindow(root);
    const Rect area = windowRect(root);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.width, area.height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, area.width, area.height, screen, area.x, area.y, SRCCOPY);
    // The bitmap is taken out of the memory DC before GetDIBits, which requires that it not be
    // selected into a DC.
    SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = area.width;
    // A positive height stores rows bottom-up, the usual order for bitmap files.
    header.biHeight = area.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // Four bytes per pixel at 32 bits, so a 1280 by 720 window takes 3686400 bytes.
    std::vector<char> pixels(static_cast<std::size_t>(area.width) * area.height * 4);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(area.height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers directly, 14 plus 40 bytes, with no colour table for
    // 32-bit BI_RGB.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The user switches between light and dark applications: the next colour
// message re-themes the title bar after the new value.
void checkThemeChange(HWND root, std::optional<std::uint32_t> light)
{
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    // Writes the opposite of the current setting. 0 (dark) becomes 1; 1, any other value, or a
    // missing value becomes 0.
    const DWORD changed = light && *light == 0 ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &changed, sizeof changed);
    // Calls made before this point are excluded, so only the host's reaction to this one message
    // counts.
    const std::size_t before = darkModeCalls.size();
    // Sent rather than posted, so the host has re-themed before the result is read.
    SendMessageW(root, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    put("title-bar-after-change", titleBarFromCalls(before));
    // The user's setting is put back, or removed again if it did not exist before.
    if (light) {
        const DWORD original = *light;
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &original, sizeof original);
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    }
}

// The window comes back to the front: the keyboard goes to the engine's
// view again, not to the frame.
void checkActivation(HWND root, HWND view)
{
    // Focus goes to the frame first, so focus found on the view afterwards can only come from the
    // host's activation handling.
    SetFocus(root);
    SendMessageW(root, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    put("focus-after-activation", GetFocus() == view ? "view" : GetFocus() == root ? "window" : "other");
}

void runChecks(HWND root)
{
    // Reached only from the view's window procedure, after the host's first-frame callback.
    HWND view = theView ? static_cast<HWND>(theView->nativeWindow()) : nullptr;
    // Together with shown-before-first-frame, this records when the host shows its window.
    put("shown-after-first-frame", yesNo(IsWindowVisible(root) != FALSE));
    wchar_t title[64]{};
    // 64-character buffers; longer titles or class names are cut to 63 characters.
    GetWindowTextW(root, title, 64);
    put("title", toUtf8(title));
    wchar_t className[64]{};
    GetClassNameW(root, className, 64);
    put("class", toUtf8(className));
    put("window", text(windowRect(root)));
    put("client", text(clientRect(root)));
    put("view-parent-is-window", yesNo(GetParent(view) == root));
    put("view-fills-client", yesNo(clientRect(view) == clientRect(root)));
    put("view-has-focus", yesNo(GetFocus() == view));
    const Rect client = clientRect(root);
    // Only checks that the client area is not empty.
    put("client-matches-view-size", yesNo(client.width > 0 && client.height > 0));
    const auto light = readAppsUseLightTheme();
    put("apps-use-light-theme", light ? std::to_string(*light) : std::string("missing"));
    // Counted from index 0, so every title bar call since the watch was installed counts, and the
    // last one decides.
    put("title-bar", titleBarFromCalls(0));
    checkThemeChange(root, light);
    checkActivation(root, view);
    std::string order;
    for (const std::string& entry : pluginOrder)
        order += entry + " ";
    // Each entry is followed by a space, so the line ends in a space whenever a plugin registered.
    put("plugins", order);

    // The host is expected to offer this message to the engine first and return the engine's
    // answer, 42.
    put("engine-answers-first", SendMessageW(root, engineAnsweredMessage, 0, 0));
    put("engine-offered-messages", yesNo(offeredMessages > 0));
    // The engine gives no answer here; the host is expected to call reloadSystemFonts, which logs
    // "fonts=reloaded".
    SendMessageW(root, WM_FONTCHANGE, 0, 0);

    RECT suggested{100, 80, 100 + 1500, 80 + 900};
    const Rect before = windowRect(root);
    // Both DPI halves are 144, and the lparam points at the suggested rect, as the message
    // requires; the host should move the window to 100,80 at 1500 by 900.
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    put("dpi-changed-rect", text(windowRect(root)));
    put("dpi-changed-view-fills-client", yesNo(clientRect(view) == clientRect(root)));
    // The earlier geometry is restored so the full screen checks start from the window's own
    // windowed rect.
    SetWindowPos(root, nullptr, before.x, before.y, before.width, before.height, SWP_NOZORDER | SWP_NOACTIVATE);

    // Taken while the window is still windowed, before the full screen checks move it.
    saveScreenshot(root);
    checkFullscreen(root, view);
    checkConversions();
    checkResources();

    // Posted last, so the message loop ends after the checks and runHost returns the exit code
    // that wWinMain logs.
    PostMessageW(root, WM_CLOSE, 0, 0);
}

} // namespace

namespace win32_host {
// These are the plugin registration functions the host calls. Each records only a short name and
// the registrar's key.
void registerAudioPlayerPlugin(PluginRegistrar* registrar)
{
    registerAs(registrar, "audio");
}
void registerCloudDatabasePlugin(PluginRegistrar* registrar)
{
    registerAs(registrar, "database");
}
void registerAuthenticationPlugin(PluginRegistrar* registrar)
{
    registerAs(registrar, "auth");
}
void registerCloudCorePlugin(PluginRegistrar* registrar)
{
    registerAs(registrar, "core");
}
void registerUrlLauncherPlugin(PluginRegistrar* registrar)
{
    registerAs(registrar, "launcher");
}
} // namespace win32_host

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    bool withView = true;
    // Any "--no-view" argument, wherever it stands, turns the view off.
    for (const std::string& argument : commandLineArguments())
        withView = withView && argument != "--no-view";
    // Both watches are installed before runHost, so the host's first calls are seen.
    watchTitleBar();
    watchConsole();
    CheckEngine engine(withView);
    const int exitCode = runHost(engine);
    // The exit code is the last line of a complete run.
    put("exit", exitCode);
    return exitCode;
}
