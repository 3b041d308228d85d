#include "core/utils/desktop_fullscreen.h"

#include "platform/channel/method_channel.h"
#include "support/test_app.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::MethodChannel;
using platform::MethodResult;

// The host side of the window channel for one test: it records every call and
// answers in the way the test asks.
class WindowChannelHost {
public:
    enum class Answer { toggle, notImplemented, error, empty, text };

    explicit WindowChannelHost(Answer answer = Answer::toggle) : m_answer(answer)
    {
        channel().setMethodCallHandler([this](const QString& method, const QVariant&) {
            calls.append(method);
            switch (m_answer) {
            case Answer::toggle:
                if (method == QLatin1String("toggleFullscreen"))
                    fullscreen = !fullscreen;
                else if (method == QLatin1String("exitFullscreen"))
                    fullscreen = false;
                else
                    return MethodResult::notImplemented();
                return MethodResult::success(fullscreen);
            case Answer::notImplemented:
                return MethodResult::notImplemented();
            case Answer::error:
                return MethodResult::error(QStringLiteral("failed"), QStringLiteral("the window is gone"));
            case Answer::empty:
                return MethodResult::success(QVariant());
            case Answer::text:
                return MethodResult::success(QStringLiteral("yes"));
            }
            return MethodResult::notImplemented();
        });
    }
    ~WindowChannelHost() { channel().setMethodCallHandler({}); }

    void setAnswer(Answer answer) { m_answer = answer; }
    static MethodChannel channel() { return MethodChannel(DesktopFullscreen::channelName); }

    QStringList calls;
    bool fullscreen = false;

private:
    Answer m_answer;
};

enum class Kind { down, repeat, up, shortcutOverride };

bool send(DesktopFullscreen& fullscreen, Qt::Key key, Kind kind, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QEvent::Type type = kind == Kind::up                 ? QEvent::KeyRelease
                              : kind == Kind::shortcutOverride ? QEvent::ShortcutOverride
                                                               : QEvent::KeyPress;
    QKeyEvent event(type, key, modifiers, QString(), kind == Kind::repeat);
    return fullscreen.handleKey(&event);
}

bool settle(const DesktopFullscreen& fullscreen)
{
    return olvex_test::processEventsUntil([&] { return !fullscreen.busy(); });
}

// Brings the client into full screen through the host.
void enterFullscreen(DesktopFullscreen& fullscreen, WindowChannelHost& host)
{
    ASSERT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    ASSERT_TRUE(settle(fullscreen));
    ASSERT_TRUE(fullscreen.isFullscreen());
    host.calls.clear();
}

TEST(DesktopFullscreenTest, KeyTable)
{
    struct Case {
        const char* name;
        bool inFullscreen;
        Qt::Key key;
        Kind kind;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        std::optional<QString> call;
        bool fullscreenAfter;
    };
    const QString toggle = QStringLiteral("toggleFullscreen");
    const QString exit = QStringLiteral("exitFullscreen");
    const Case cases[] = {
        {"F11 down enters", false, Qt::Key_F11, Kind::down, Qt::NoModifier, true, toggle, true},
        {"F11 down leaves", true, Qt::Key_F11, Kind::down, Qt::NoModifier, true, toggle, false},
        {"F11 with a modifier is F11", false, Qt::Key_F11, Kind::down, Qt::ShiftModifier, true, toggle, true},
        {"F11 repeat", false, Qt::Key_F11, Kind::repeat, Qt::NoModifier, true, std::nullopt, false},
        {"F11 up", true, Qt::Key_F11, Kind::up, Qt::NoModifier, true, std::nullopt, true},
        {"F11 shortcut override", false, Qt::Key_F11, Kind::shortcutOverride, Qt::NoModifier, true, std::nullopt,
         false},
        {"Escape windowed", false, Qt::Key_Escape, Kind::down, Qt::NoModifier, false, std::nullopt, false},
        {"Escape up windowed", false, Qt::Key_Escape, Kind::up, Qt::NoModifier, false, std::nullopt, false},
        {"Escape in full screen", true, Qt::Key_Escape, Kind::down, Qt::NoModifier, true, exit, false},
        {"Escape repeat in full screen", true, Qt::Key_Escape, Kind::repeat, Qt::NoModifier, true, std::nullopt, true},
        {"Escape up in full screen", true, Qt::Key_Escape, Kind::up, Qt::NoModifier, true, std::nullopt, true},
        {"other key windowed", false, Qt::Key_A, Kind::down, Qt::NoModifier, false, std::nullopt, false},
        {"other key in full screen", true, Qt::Key_F10, Kind::down, Qt::NoModifier, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowChannelHost host;
        DesktopFullscreen fullscreen;
        if (c.inFullscreen)
            enterFullscreen(fullscreen, host);
        EXPECT_EQ(send(fullscreen, c.key, c.kind, c.modifiers), c.handled);
        ASSERT_TRUE(settle(fullscreen));
        olvex_test::processEventsFor(20);
        EXPECT_EQ(host.calls, c.call ? QStringList{*c.call} : QStringList{});
        EXPECT_EQ(fullscreen.isFullscreen(), c.fullscreenAfter);
        EXPECT_FALSE(fullscreen.busy());
    }
}

TEST(DesktopFullscreenTest, HeldF11TogglesOnce)
{
    WindowChannelHost host;
    DesktopFullscreen fullscreen;
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::up));
        EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::repeat));
        olvex_test::processEventsFor(5);
    }
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::up));
    ASSERT_TRUE(settle(fullscreen));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("toggleFullscreen")});
    EXPECT_TRUE(fullscreen.isFullscreen());
}

TEST(DesktopFullscreenTest, SecondKeyDownBeforeTheReplyMakesNoCall)
{
    WindowChannelHost host;
    DesktopFullscreen fullscreen;
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    EXPECT_TRUE(fullscreen.busy());
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down)); // consumed, no call
    ASSERT_TRUE(settle(fullscreen));
    olvex_test::processEventsFor(20);
    EXPECT_EQ(host.calls.size(), 1);
    EXPECT_TRUE(fullscreen.isFullscreen());

    // Once the reply is in, the next key-down calls again.
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    ASSERT_TRUE(settle(fullscreen));
    EXPECT_EQ(host.calls.size(), 2);
    EXPECT_FALSE(fullscreen.isFullscreen());
}

TEST(DesktopFullscreenTest, UnansweredCallsChangeNothing)
{
    struct Case {
        const char* name;
        std::optional<WindowChannelHost::Answer> answer; // none: no host side at all
    };
    const Case cases[] = {
        {"not implemented", WindowChannelHost::Answer::notImplemented},
        {"error reply", WindowChannelHost::Answer::error},
        {"no host side", std::nullopt},
    };
    for (const Case& c : cases) {
        for (const bool startInFullscreen : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (startInFullscreen ? ", in full screen" : ", windowed"));
            auto host = std::make_unique<WindowChannelHost>();
            DesktopFullscreen fullscreen;
            if (startInFullscreen)
                enterFullscreen(fullscreen, *host);
            if (c.answer)
                host->setAnswer(*c.answer);
            else
                host.reset();

            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down)); // still consumed
                ASSERT_TRUE(settle(fullscreen));
                EXPECT_EQ(fullscreen.isFullscreen(), startInFullscreen);
            }
            // busy was cleared each time, so the second key-down tried again.
            if (host) {
                EXPECT_EQ(host->calls.size(), 2);
            }
        }
    }
}

TEST(DesktopFullscreenTest, EmptyReplyMeansWindowed)
{
    WindowChannelHost host;
    DesktopFullscreen fullscreen;
    enterFullscreen(fullscreen, host);
    host.setAnswer(WindowChannelHost::Answer::empty);
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    ASSERT_TRUE(settle(fullscreen));
    EXPECT_FALSE(fullscreen.isFullscreen());
}

QStringList* capturedCritical = nullptr;

void captureCritical(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg && capturedCritical)
        capturedCritical->append(message);
}

TEST(DesktopFullscreenTest, ReplyThatIsNotABoolIsReportedUncaught)
{
    WindowChannelHost host(WindowChannelHost::Answer::text);
    DesktopFullscreen fullscreen;
    QStringList critical;
    capturedCritical = &critical;
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);

    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    const bool settled = settle(fullscreen);

    qInstallMessageHandler(previous);
    capturedCritical = nullptr;
    ASSERT_TRUE(settled);
    EXPECT_FALSE(fullscreen.isFullscreen());
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical.first().contains(QStringLiteral("toggleFullscreen"))) << critical.first().toStdString();

    // The next key-down calls again.
    host.setAnswer(WindowChannelHost::Answer::toggle);
    EXPECT_TRUE(send(fullscreen, Qt::Key_F11, Kind::down));
    ASSERT_TRUE(settle(fullscreen));
    EXPECT_TRUE(fullscreen.isFullscreen());
}

TEST(DesktopFullscreenTest, ClientGoneBeforeTheReply)
{
    WindowChannelHost host;
    auto fullscreen = std::make_unique<DesktopFullscreen>();
    EXPECT_TRUE(send(*fullscreen, Qt::Key_F11, Kind::down));
    fullscreen.reset();
    olvex_test::processEventsFor(30);
    EXPECT_EQ(host.calls.size(), 1);
}

} // namespace
