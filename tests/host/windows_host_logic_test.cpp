// The Windows host's decisions, run here against fakes; the Win32 code around
// them runs under wine (windows/run_wine_checks.sh).

#include "host_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace win32_host;

namespace {

// scaleForDpi multiplies each field by dpi/96 and cuts toward zero. For example, 1280 at 125 dpi
// is 1666.67 and becomes 1666, and -10 at 120 dpi is -12.5 and becomes -12.
TEST(WindowsHostLogicTest, WindowRectScalesWithTheMonitorDpiTruncatingTowardZero)
{
    struct Case {
        Rect logical;
        unsigned dpi;
        Rect expected;
    };
    // 96 dpi leaves the rect unchanged; 72 dpi checks scaling down, where 10 becomes 7.5 and then
    // 7.
    const Case cases[] = {
        {{10, 10, 1280, 720}, 96, {10, 10, 1280, 720}},
        {{10, 10, 1280, 720}, 120, {12, 12, 1600, 900}},
        {{10, 10, 1280, 720}, 144, {15, 15, 1920, 1080}},
        {{10, 10, 1280, 720}, 168, {17, 17, 2240, 1260}},  // 17.5 is cut, not rounded
        {{10, 10, 1280, 720}, 125, {13, 13, 1666, 937}},   // 1666.67 and 937.5
        {{-10, -7, 1280, 720}, 120, {-12, -8, 1600, 900}}, // -12.5 and -8.75 toward zero
        {{10, 10, 1280, 720}, 72, {7, 7, 960, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(scaleForDpi(c.logical, c.dpi), c.expected);
    }
}

// messageAction maps a message, and whether the window has content, to the host's step. Size and
// activate do nothing without content; destroy acts either way.
TEST(WindowsHostLogicTest, MessageTable)
{
    struct Case {
        unsigned message;
        bool hasContent;
        MessageAction expected;
    };
    const Case cases[] = {
        {wm::destroy, false, MessageAction::Destroy},
        {wm::destroy, true, MessageAction::Destroy},
        {wm::dpiChanged, false, MessageAction::MoveToSuggestedRect},
        {wm::size, true, MessageAction::FitContent},
        {wm::size, false, MessageAction::Nothing},
        {wm::activate, true, MessageAction::FocusContent},
        {wm::activate, false, MessageAction::Nothing},
        {wm::dwmColorizationColorChanged, false, MessageAction::ApplyTheme},
        {wm::close, true, MessageAction::Default}, // DefWindowProcW destroys the window
        {wm::fontChange, true, MessageAction::Default},
        {wm::ncCreate, true, MessageAction::Default},
        {0x000F /* WM_PAINT */, true, MessageAction::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.message << " content " << c.hasContent);
        EXPECT_EQ(messageAction(c.message, c.hasContent), c.expected);
    }
}

TEST(WindowsHostLogicTest, FullscreenStyleDropsTheFrameAndKeepsTheRest)
{
    // fullscreenStyle clears the frame bits, adds the popup bit, and keeps unrelated bits such as
    // visible and clip-children.
    constexpr std::int64_t visible = 0x10000000, clipChildren = 0x02000000;
    EXPECT_EQ(fullscreenStyle(style::overlappedFrame | visible | clipChildren), style::popup | visible | clipChildren);
    // Inputs holding only frame bits, all of them or a single part, come out as the popup value
    // alone.
    EXPECT_EQ(fullscreenStyle(0x00CF0000), 0x80000000);
    EXPECT_EQ(fullscreenStyle(0x00C00000 /* WS_CAPTION alone */), 0x80000000);
    EXPECT_EQ(fullscreenStyle(style::popup), style::popup);
}

// Stands in for the platform's window placement; the id shows which read was restored.
struct FakePlacement {
    int id = 0;
};

// Logs every call; placement and monitor reads can be made to fail.
class FakeWindow final : public FullscreenWindow<FakePlacement> {
public:
    std::vector<std::string> calls;
    // Starts as a visible framed window; setStyle updates it so restores can be checked.
    std::int64_t currentStyle = style::overlappedFrame | 0x10000000;
    int placementId = 1;
    bool placementReadable = true;
    std::optional<Rect> monitor = Rect{0, 0, 1920, 1080};
    FakePlacement restored;

    bool readPlacement(FakePlacement& placement) override
    {
        calls.push_back("read placement");
        if (!placementReadable)
            return false;
        placement.id = placementId;
        return true;
    }
    std::optional<Rect> monitorRect() override
    {
        calls.push_back("monitor");
        return monitor;
    }
    std::int64_t style() override { return currentStyle; }
    void setStyle(std::int64_t style) override
    {
        calls.push_back("style " + std::to_string(style));
        currentStyle = style;
    }
    void setPosition(const Rect& rect, unsigned flags) override
    {
        calls.push_back("position " + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                        std::to_string(rect.width) + "," + std::to_string(rect.height) + " flags " +
                        std::to_string(flags));
    }
    void restorePlacement(const FakePlacement& placement) override
    {
        calls.push_back("restore placement " + std::to_string(placement.id));
        restored = placement;
    }
};

TEST(WindowsHostLogicTest, EnteringAndLeavingFullscreenSavesAndRestoresStyleAndPlacement)
{
    FakeWindow window;
    FullscreenState<FakePlacement> state;
    const std::int64_t windowed = window.currentStyle;

    // setFullscreen returns the state it leaves the window in. Entering reads placement and
    // monitor before touching the style, then sizes the window to the monitor rect.
    EXPECT_TRUE(setFullscreen(state, window, true));
    EXPECT_TRUE(state.isFullscreen);
    EXPECT_EQ(state.savedStyle, windowed);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"read placement", "monitor",
                                                      "style " + std::to_string(fullscreenStyle(windowed)),
                                                      "position 0,0,1920,1080 flags 96"}));

    window.calls.clear();
    // A second entry while in full screen makes no call, so the saved style and placement are not
    // overwritten with full screen values.
    EXPECT_TRUE(setFullscreen(state, window, true)); // already: nothing happens
    EXPECT_TRUE(window.calls.empty());

    EXPECT_FALSE(setFullscreen(state, window, false));
    EXPECT_FALSE(state.isFullscreen);
    // Leaving restores the saved style before the saved placement, then makes one last position
    // call with a zero rect.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"style " + std::to_string(windowed), "restore placement 1",
                                                      "position 0,0,0,0 flags 39"}));
    EXPECT_EQ(window.currentStyle, windowed);

    window.calls.clear();
    // Leaving while windowed makes no call and still reports windowed.
    EXPECT_FALSE(setFullscreen(state, window, false)); // windowed: no style or position call
    EXPECT_TRUE(window.calls.empty());

    // The saved placement is that of the last entry.
    window.placementId = 2;
    // Each entry reads the placement afresh, so the restore uses id 2, not the first one.
    EXPECT_TRUE(setFullscreen(state, window, true));
    EXPECT_FALSE(setFullscreen(state, window, false));
    EXPECT_EQ(window.restored.id, 2);
}

// Entry stops at the first read that fails, before any style or position change, so the window and
// the state both stay windowed.
TEST(WindowsHostLogicTest, FullscreenEntryThatCannotReadTheWindowChangesNothing)
{
    struct Case {
        const char* name;
        bool placementReadable;
        bool monitorReadable;
        std::vector<std::string> calls;
    };
    // A failed placement read stops before the monitor is asked; a failed monitor read stops right
    // after it.
    const Case cases[] = {
        {"placement", false, true, {"read placement"}},
        {"monitor", true, false, {"read placement", "monitor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        window.placementReadable = c.placementReadable;
        if (!c.monitorReadable)
            window.monitor.reset();
        const std::int64_t windowed = window.currentStyle;
        FullscreenState<FakePlacement> state;
        EXPECT_FALSE(setFullscreen(state, window, true));
        EXPECT_FALSE(state.isFullscreen);
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(window.currentStyle, windowed);
        // Leaving afterwards is "already windowed": still nothing.
        window.calls.clear();
        // Nothing was saved by the failed entry, so the state is windowed and leaving makes no
        // call.
        EXPECT_FALSE(setFullscreen(state, window, false));
        EXPECT_TRUE(window.calls.empty());
    }
}

// Turns the reply into text. A success that is not a bool fails the test, which is why ASSERT_TRUE
// is usable in this void function.
class RecordingReply final : public MethodReply {
public:
    std::string answer;
    void success(const ChannelValue& value) override
    {
        ASSERT_TRUE(std::holds_alternative<bool>(value));
        answer = std::get<bool>(value) ? "success true" : "success false";
    }
    void error(const std::string&, const std::string&) override { answer = "error"; }
    void notImplemented() override { answer = "not implemented"; }
};

TEST(WindowsHostLogicTest, WindowChannelAnswers)
{
    struct Case {
        std::string method;
        bool fullscreen;            // before the call
        std::vector<bool> setCalls; // what setFullscreen was asked
        std::string answer;
    };
    // exitFullscreen always asks for windowed, even when already windowed. Method names match
    // exactly, so wrong case, a trailing space or an empty name get "not implemented" without
    // calling the setter.
    const Case cases[] = {
        {"toggleFullscreen", false, {true}, "success true"}, {"toggleFullscreen", true, {false}, "success false"},
        {"exitFullscreen", true, {false}, "success false"},  {"exitFullscreen", false, {false}, "success false"},
        {"ToggleFullscreen", false, {}, "not implemented"},  {"toggleFullscreen ", false, {}, "not implemented"},
        {"enterFullscreen", false, {}, "not implemented"},   {"", false, {}, "not implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (c.fullscreen ? " in full screen" : " windowed"));
        std::vector<bool> setCalls;
        // This setter grants whatever it is asked, so the reported state equals the request.
        const WindowCallAnswer answer = answerWindowCall(c.method, c.fullscreen, [&](bool enter) {
            setCalls.push_back(enter);
            return enter;
        });
        EXPECT_EQ(setCalls, c.setCalls);
        RecordingReply reply;
        sendWindowCallAnswer(answer, reply);
        EXPECT_EQ(reply.answer, c.answer);
    }
    // The answer is the state setFullscreen reports, not the one asked for.
    const WindowCallAnswer refused = answerWindowCall("toggleFullscreen", false, [](bool) { return false; });
    EXPECT_EQ(refused, (WindowCallAnswer{true, false}));
}

TEST(WindowsHostLogicTest, TitleBarThemeFollowsAppsUseLightTheme)
{
    // Without a setting there is no decision. Only 0 means dark; every other value, even an
    // unusual one, means light.
    EXPECT_EQ(darkTitleBarFor(std::nullopt), std::nullopt);
    EXPECT_EQ(darkTitleBarFor(0u), true);
    EXPECT_EQ(darkTitleBarFor(1u), false);
    EXPECT_EQ(darkTitleBarFor(2u), false);
    EXPECT_EQ(darkTitleBarFor(0xFFFFFFFFu), false);
}

// A strict converter with the system converter's contract: 0 for text that
// is not valid UTF-16. It also notes the lengths it was handed.
struct StrictConverter {
    std::vector<int> lengths;

    // Sets valid to false on any unpaired surrogate and discards what was converted so far.
    static std::string encode(const char16_t* text, int length, bool& valid)
    {
        std::string out;
        valid = true;
        for (int i = 0; i < length; ++i) {
            char32_t code = text[i];
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate needs a low one right after it; at the end of the text, or
                // followed by anything else, it is invalid.
                if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                    valid = false;
                    return {};
                }
                // Combines the pair. For U+1F600, the units D83D and DE00 give 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                valid = false;
                return {};
            }
            // One to four bytes, chosen by range. U+00FC takes two, C3 BC, and U+1F600 takes four,
            // F0 9F 98 80.
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        return out;
    }

    std::string operator()(const char16_t* text)
    {
        // toUtf8Using gets two callbacks: one returns the needed size, the other writes into a
        // buffer of that size. Both return 0 on invalid text, as the system call does.
        return toUtf8Using(
            text,
            [this](const char16_t* units, int length) {
                // Only the sizing callback records lengths, so one entry means the text was
                // measured once.
                lengths.push_back(length);
                bool valid = false;
                const std::string out = encode(units, length, valid);
                return valid ? static_cast<int>(out.size()) : 0;
            },
            [](const char16_t* units, int length, char* buffer, int size) {
                bool valid = false;
                const std::string out = encode(units, length, valid);
                // A buffer too small for the result also counts as failure and returns 0.
                if (!valid || static_cast<int>(out.size()) > size)
                    return 0;
                out.copy(buffer, out.size());
                return static_cast<int>(out.size());
            });
    }
};

TEST(WindowsHostLogicTest, Utf16ToUtf8)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    // Invalid text yields an empty string, never a partial one.
    const Case cases[] = {
        {"ascii", u"--first", "--first"},
        {"accents and Arabic", u"z\u00FCrich \u0639\u0645\u0651\u0627\u0646",
         "z\xC3\xBCrich \xD8\xB9\xD9\x85\xD9\x91\xD8\xA7\xD9\x86"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, ""},
        {"lone low surrogate", std::u16string{char16_t(0xDC00)}, ""},
        {"high surrogate at the end", std::u16string{u'a', char16_t(0xDBFF)}, ""},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StrictConverter convert;
        EXPECT_EQ(convert(c.text.c_str()), c.expected);
    }
    StrictConverter none;
    // A null text never reaches the converter: nothing is measured and the result is empty.
    EXPECT_EQ(none(nullptr), "");
    EXPECT_TRUE(none.lengths.empty());
}

// Longer texts are cut to maxConvertedLength units before conversion. For example, 40000 'x' units
// give 32767 bytes, and the one length measured is 32767 too.
TEST(WindowsHostLogicTest, Utf16ToUtf8ConvertsAtMost32767Units)
{
    for (const int length : {32766, 32767, 32768, 40000}) {
        SCOPED_TRACE(length);
        const std::u16string text(static_cast<std::size_t>(length), u'x');
        StrictConverter convert;
        const std::string utf8 = convert(text.c_str());
        EXPECT_EQ(utf8.size(), static_cast<std::size_t>(std::min(length, maxConvertedLength)));
        EXPECT_EQ(convert.lengths, std::vector<int>{std::min(length, maxConvertedLength)});
    }
}

TEST(WindowsHostLogicTest, ArgumentsAfterTheProgramKeepTheirCountAndOrder)
{
    StrictConverter convert;
    const auto toUtf8 = [&convert](const char16_t* text) { return convert(text); };
    const char16_t bad[] = {u'x', char16_t(0xD800), 0};
    const char16_t* argv[] = {u"C:\\Olvex\\Olvex.exe", u"--first", bad, u"z\u00FCrich", u""};
    // argv[0] is dropped. An argument that fails to convert keeps its slot as an empty string, so
    // count and order hold.
    EXPECT_EQ(argumentsAfterProgram(argv, 5, toUtf8), (std::vector<std::string>{"--first", "", "z\xC3\xBCrich", ""}));
    EXPECT_TRUE(argumentsAfterProgram(argv, 1, toUtf8).empty());
    // A null array with count 0 gives an empty result.
    EXPECT_TRUE(argumentsAfterProgram(static_cast<const char16_t* const*>(nullptr), 0, toUtf8).empty());
}

// WindowClassRegistration counts live window objects and tracks whether the class is registered.
// It registers once and unregisters only when the last object goes.
TEST(WindowsHostLogicTest, WindowClassIsUnregisteredWithTheLastWindowObject)
{
    WindowClassRegistration registration;
    registration.windowConstructed(); // two window objects
    registration.windowConstructed();
    EXPECT_TRUE(registration.needsRegistration());
    registration.registered();                      // the first create
    EXPECT_FALSE(registration.needsRegistration()); // the second create registers nothing
    EXPECT_FALSE(registration.shouldUnregister());  // a window destroyed while both objects live
    registration.windowDestructed();
    EXPECT_FALSE(registration.shouldUnregister());
    registration.windowDestructed();
    EXPECT_TRUE(registration.shouldUnregister());
    registration.unregistered();
    EXPECT_TRUE(registration.needsRegistration()); // a later window registers it again
}

// A fake engine that logs what the host asks of it, in order.
struct EngineLog {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
};

class FakeChannel final : public MethodChannel {
public:
    FakeChannel(EngineLog& log, MethodCallHandler* slot) : m_log(log), m_slot(slot) { }
    ~FakeChannel() override
    {
        // Clearing the slot means the instance's handler cannot be called once the channel is
        // gone.
        m_log.add("channel released");
        *m_slot = nullptr;
    }
    void setMethodCallHandler(MethodCallHandler handler) override
    {
        m_log.add("channel handler");
        *m_slot = std::move(handler);
    }

private:
    EngineLog& m_log;
    MethodCallHandler* m_slot;
};

// One object serves as both engine instance and messenger, so channels and registrations log to
// the same place.
class FakeInstance final : public EngineInstance, public Messenger {
public:
    explicit FakeInstance(EngineLog& log) : m_log(log) { }
    Messenger& messenger() override { return *this; }
    std::unique_ptr<MethodChannel> createMethodChannel(const std::string& name) override
    {
        m_log.add("channel " + name);
        // The channel writes its handler into this instance's handler field, where the test calls
        // it directly.
        return std::make_unique<FakeChannel>(m_log, &handler);
    }
    PluginRegistrar* registrarForPlugin(const std::string& key) override
    {
        m_log.add("registrar " + key);
        // Every plugin gets the same registrar; only the logged key differs.
        return &registrar;
    }
    void reloadSystemFonts() override { m_log.add("reload fonts"); }
    void setNextFrameCallback(std::function<void()> callback) override
    {
        m_log.add("next frame");
        nextFrame = std::move(callback);
    }

    PluginRegistrar registrar;
    MethodCallHandler handler;
    std::function<void()> nextFrame;

private:
    EngineLog& m_log;
};

class FakeView final : public EngineView {
public:
    // An arbitrary handle that FakeHostWindow::setContent matches to tell the view from anything
    // else.
    NativeWindow nativeWindow() override { return reinterpret_cast<NativeWindow>(0x1234); }
};

class FakeController final : public ViewController {
public:
    FakeController(EngineLog& log, bool withEngine, bool withView) : instance(log), m_log(log)
    {
        m_withEngine = withEngine;
        m_withView = withView;
    }
    ~FakeController() override { m_log.add("view controller released"); }
    // withEngine and withView let the failure cases return no engine or no view.
    EngineInstance* engine() override { return m_withEngine ? &instance : nullptr; }
    EngineView* view() override { return m_withView ? &m_view : nullptr; }
    std::optional<std::intptr_t> handleTopLevelWindowMessage(NativeWindow, unsigned message, std::uintptr_t,
                                                             std::intptr_t) override
    {
        m_log.add("offered " + std::to_string(message));
        // Only answeredMessage gets an answer, 7; every other message is left to the host window.
        if (message == answeredMessage)
            return 7;
        return std::nullopt;
    }
    void forceRedraw() override { m_log.add("redraw"); }

    static constexpr unsigned answeredMessage = 0x8001;
    FakeInstance instance;

private:
    EngineLog& m_log;
    FakeView m_view;
    bool m_withEngine = true;
    bool m_withView = true;
};

class FakeEngine final : public Engine {
public:
    explicit FakeEngine(EngineLog& log) : m_log(log) { }
    std::unique_ptr<ViewController> createViewController(int width, int height, const EngineProject& project) override
    {
        m_log.add("view controller " + std::to_string(width) + "x" + std::to_string(height) + " " +
                  std::string(project.applicationModule.begin(), project.applicationModule.end()));
        if (!startable)
            return nullptr;
        auto controller = std::make_unique<FakeController>(m_log, withEngine, withView);
        // Kept so the test can reach the instance's stored callback and handler after startEngine.
        last = controller.get();
        return controller;
    }
    unsigned dpiForMonitor(NativeMonitor) override { return 96; }
    void resynchronizeOutputStreams() override { }

    bool startable = true;
    bool withEngine = true;
    bool withView = true;
    FakeController* last = nullptr;

private:
    EngineLog& m_log;
};

class FakeHostWindow final : public EngineHostWindow {
public:
    explicit FakeHostWindow(EngineLog& log) : m_log(log) { }
    // The client size the host hands to the engine, seen as 1264x681 in the first log entry.
    Rect clientArea() override { return {0, 0, 1264, 681}; }
    void setContent(NativeWindow child) override
    {
        m_log.add(child == reinterpret_cast<NativeWindow>(0x1234) ? "content view" : "content other");
    }
    void show() override { m_log.add("show"); }

private:
    EngineLog& m_log;
};

// Registration functions are plain function pointers with no context, so they reach the log
// through this global, which each test sets.
EngineLog* pluginLog = nullptr;
void registerFirst(PluginRegistrar*)
{
    pluginLog->add("register first");
}
void registerSecond(PluginRegistrar*)
{
    pluginLog->add("register second");
}

TEST(WindowsHostLogicTest, StartingTheEngineRunsItsStepsInOrder)
{
    EngineLog log;
    pluginLog = &log;
    FakeEngine engine(log);
    FakeHostWindow window(log);
    EngineSession session;
    const std::vector<PluginRegistration> plugins = {{"olvex.first", registerFirst}, {"olvex.second", registerSecond}};
    std::vector<std::string> calls;
    ASSERT_TRUE(startEngine(engine, EngineProject::fromFolder(L"data"), window, session, plugins,
                            [&calls](const std::string& method, const ChannelValue&, MethodReply& reply) {
                                calls.push_back(method);
                                reply.notImplemented();
                            }));
    // The controller gets the window's client size and the project's module path. Plugins register
    // in list order, the window channel is made and given its handler, and the view becomes the
    // content. Only then are the frame callback and a redraw requested.
    EXPECT_EQ(log.events, (std::vector<std::string>{"view controller 1264x681 data\\app.dll", "registrar olvex.first",
                                                    "register first", "registrar olvex.second", "register second",
                                                    "channel olvex/window", "channel handler", "content view",
                                                    "next frame", "redraw"}));

    // The window is shown by the frame after the callback, not before.
    log.events.clear();
    // engine.last is the controller startEngine created, still owned by the session.
    FakeInstance& instance = engine.last->instance;
    ASSERT_TRUE(instance.nextFrame);
    instance.nextFrame();
    // Running the frame callback shows the window and does nothing else.
    EXPECT_EQ(log.events, std::vector<std::string>{"show"});

    // The channel's calls reach the handler until the session is released,
    // the channel first.
    ASSERT_TRUE(instance.handler);
    RecordingReply reply;
    instance.handler("toggleFullscreen", ChannelValue(), reply);
    EXPECT_EQ(calls, std::vector<std::string>{"toggleFullscreen"});
    log.events.clear();
    session.release();
    // The channel goes before the view controller, since its destructor writes into the
    // controller's instance.
    EXPECT_EQ(log.events, (std::vector<std::string>{"channel released", "view controller released"}));
    // A second release finds nothing left and logs nothing.
    session.release(); // a second release (destroy steps, then destructor) does nothing
    EXPECT_EQ(log.events.size(), 2u);
}

TEST(WindowsHostLogicTest, StartingFailsWithoutAnEngineOrAView)
{
    struct Case {
        const char* name;
        bool startable;
        bool withEngine;
        bool withView;
        std::vector<std::string> events;
    };
    // Without a controller nothing else happens. A controller lacking an engine or a view is
    // released at once, and no plugin, channel or content step follows.
    const Case cases[] = {
        {"no controller", false, true, true, {"view controller 1264x681 data\\app.dll"}},
        {"no engine", true, false, true, {"view controller 1264x681 data\\app.dll", "view controller released"}},
        {"no view", true, true, false, {"view controller 1264x681 data\\app.dll", "view controller released"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLog log;
        pluginLog = &log;
        FakeEngine engine(log);
        engine.startable = c.startable;
        engine.withEngine = c.withEngine;
        engine.withView = c.withView;
        FakeHostWindow window(log);
        EngineSession session;
        EXPECT_FALSE(startEngine(engine, EngineProject::fromFolder(L"data"), window, session,
                                 {{"olvex.first", registerFirst}}, {}));
        EXPECT_EQ(log.events, c.events); // no plugin, no channel, never shown
        // A failed start leaves the session empty.
        EXPECT_FALSE(session.viewController);
        EXPECT_FALSE(session.windowChannel);
    }
}

TEST(WindowsHostLogicTest, TopLevelMessagesGoToTheEngineFirst)
{
    EngineLog log;
    pluginLog = &log;
    FakeEngine engine(log);
    FakeHostWindow window(log);
    EngineSession session;
    // Before any engine is started there is nothing to offer to, so the result is empty and
    // nothing is logged.
    EXPECT_EQ(offerMessageToEngine(session, nullptr, wm::fontChange, 0, 0), std::nullopt); // no engine yet
    ASSERT_TRUE(startEngine(engine, EngineProject::fromFolder(L"data"), window, session, {}, {}));
    log.events.clear();

    EXPECT_EQ(offerMessageToEngine(session, nullptr, FakeController::answeredMessage, 0, 0), 7);
    EXPECT_EQ(offerMessageToEngine(session, nullptr, wm::size, 0, 0), std::nullopt);
    EXPECT_EQ(offerMessageToEngine(session, nullptr, wm::fontChange, 0, 0), std::nullopt); // goes on to the window
    // Messages log in decimal, so 0x8001 shows as 32769. Font change is left to the window, but it
    // also makes the host ask the engine to reload fonts.
    EXPECT_EQ(log.events, (std::vector<std::string>{"offered 32769", "offered 5", "offered 29", "reload fonts"}));
}

TEST(WindowsHostLogicTest, ProjectLivesInTheDataFolder)
{
    // fromFolder joins the folder to fixed names with a backslash and leaves the arguments empty.
    const EngineProject project = EngineProject::fromFolder(L"data");
    EXPECT_EQ(project.assetsDirectory, L"data\\assets");
    EXPECT_EQ(project.unicodeDataFile, L"data\\icudtl.dat");
    EXPECT_EQ(project.applicationModule, L"data\\app.dll");
    EXPECT_TRUE(project.entrypointArguments.empty());
}

} // namespace
