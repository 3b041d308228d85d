/*
 * Carries out the Windows host's decisions that need no Windows call. It covers DPI scaling,
 * mapping messages to actions, answering the window channel, choosing the title-bar theme,
 * starting the engine in a fixed order and giving the engine the first look at window messages.
 */
#include "host_logic.h"

namespace win32_host {

Rect scaleForDpi(const Rect& logical, unsigned dpi)
{
    // At 144 DPI the scale is 1.5, so a width of 1280 becomes 1920; the cast truncates, so 101
    // gives 151.5 and then 151.
    const double scale = dpi / 96.0;
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

MessageAction messageAction(unsigned message, bool hasContent)
{
    switch (message) {
    case wm::destroy:
        return MessageAction::Destroy;
    case wm::dpiChanged:
        return MessageAction::MoveToSuggestedRect;
    case wm::size:
        // Without content, a size or activation message counts as handled and is not passed on to
        // DefWindowProcW.
        return hasContent ? MessageAction::FitContent : MessageAction::Nothing;
    case wm::activate:
        return hasContent ? MessageAction::FocusContent : MessageAction::Nothing;
    case wm::dwmColorizationColorChanged:
        return MessageAction::ApplyTheme;
    default:
        return MessageAction::Default;
    }
}

WindowCallAnswer answerWindowCall(std::string_view method, bool isFullscreen,
                                  const std::function<bool(bool enter)>& setFullscreen)
{
    if (method == "toggleFullscreen")
        return {true, setFullscreen(!isFullscreen)};
    if (method == "exitFullscreen")
        return {true, setFullscreen(false)};
    // The default answer has implemented set to false, which sendWindowCallAnswer turns into
    // notImplemented.
    return {};
}

void sendWindowCallAnswer(const WindowCallAnswer& answer, MethodReply& reply)
{
    if (answer.implemented)
        reply.success(ChannelValue(answer.fullscreen));
    else
        reply.notImplemented();
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    // Only 0 means dark; 1 or any other value gives a light title bar.
    return *appsUseLightTheme == 0;
}

bool startEngine(Engine& engine, const EngineProject& project, EngineHostWindow& window, EngineSession& session,
                 const std::vector<PluginRegistration>& plugins, MethodCallHandler windowCallHandler)
{
    const Rect client = window.clientArea();
    session.viewController = engine.createViewController(client.width, client.height, project);
    if (!session.viewController || !session.viewController->engine() || !session.viewController->view()) {
        // Releasing here leaves the session empty, so a controller that lacks its engine or view
        // is destroyed.
        session.release();
        return false;
    }
    EngineInstance& instance = *session.viewController->engine();

    for (const PluginRegistration& plugin : plugins)
        plugin.registerWithRegistrar(instance.registrarForPlugin(plugin.key));

    session.windowChannel = instance.messenger().createMethodChannel(windowChannelName);
    session.windowChannel->setMethodCallHandler(std::move(windowCallHandler));

    window.setContent(session.viewController->view()->nativeWindow());
    // The callback keeps the window by reference, so the window must outlive the next frame.
    instance.setNextFrameCallback([&window] { window.show(); });
    session.viewController->forceRedraw();
    return true;
}

std::optional<std::intptr_t> offerMessageToEngine(EngineSession& session, NativeWindow window, unsigned message,
                                                  std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!session.viewController)
        return std::nullopt;
    if (const auto result = session.viewController->handleTopLevelWindowMessage(window, message, wParam, lParam))
        return result;
    // This runs only when the engine did not handle the message; it still returns none, so the
    // window procedure processes the font change too.
    if (message == wm::fontChange && session.viewController->engine())
        session.viewController->engine()->reloadSystemFonts();
    return std::nullopt;
}

} // namespace win32_host
