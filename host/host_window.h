#pragma once

// The host's main window: it runs the application module inside its view,
// registers the platform components, answers the window channel
// "olvex/window" and appears once its first frame is drawn.

#include "application_module.h"
#include "engine_project.h"

#include "platform/channel/method_channel.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

class HostWindow : public QWidget {
    Q_OBJECT

public:
    explicit HostWindow(EngineProject project, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Sets the title, places the window at the origin with the size (logical
    // pixels) while still hidden, then starts the application module in it.
    // False (with the reason in errorString()) when the module cannot be
    // loaded or started; the window then stays hidden.
    bool create(const QString& title, QPoint origin, QSize size);
    [[nodiscard]] QString errorString() const { return m_error; }

    void setQuitOnClose(bool quit);

    // The window channel's handler: "toggleFullscreen" and "exitFullscreen"
    // answer the state after the call; any other method is not implemented.
    platform::MethodResult handleWindowCall(const QString& method, const QVariant& arguments);
    // Enters or leaves full screen; returns the state after the call.
    bool setFullscreen(bool enter);
    [[nodiscard]] bool isFullscreen() const { return m_isFullscreen; }

    // The widget the application module draws into.
    [[nodiscard]] QWidget* view() const { return m_view; }
    // The platform components registered for this window, in order.
    [[nodiscard]] const QStringList& registeredPlugins() const { return m_registeredPlugins; }
    // Whether the first frame has been drawn (the window is shown from then on).
    [[nodiscard]] bool firstFrameDrawn() const { return m_firstFrameDrawn; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool onCreated();
    void onDestroyed();
    void setContent(QWidget* content);
    // Shows the window once the view has drawn its first frame.
    void showAfterFirstFrame();

    EngineProject m_project;
    QString m_error;
    bool m_isFullscreen = false;
    bool m_firstFrameDrawn = false;
    QStringList m_registeredPlugins;
    std::unique_ptr<platform::MethodChannel> m_windowChannel;
    std::unique_ptr<ApplicationModule> m_module;
    QWidget* m_view = nullptr;
};
