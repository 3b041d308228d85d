#include "host_window.h"

#include "host_platform.h"
#include "plugin_registrant.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

HostWindow::HostWindow(EngineProject project, QWidget* parent) : QWidget(parent), m_project(std::move(project))
{
    setObjectName(QStringLiteral("host-window"));
}

HostWindow::~HostWindow()
{
    onDestroyed();
}

bool HostWindow::create(const QString& title, QPoint origin, QSize size)
{
    onDestroyed();
    setWindowTitle(title);
    resize(size);
    move(origin);
    host_platform::applySystemTheme(this);
    return onCreated();
}

void HostWindow::setQuitOnClose(bool quit)
{
    setAttribute(Qt::WA_QuitOnClose, quit);
}

bool HostWindow::onCreated()
{
    // Start the application module in a view of the window's size.
    m_module = std::make_unique<ApplicationModule>();
    if (!m_module->load(m_project.applicationModule)) {
        m_error = m_module->errorString();
        m_module.reset();
        return false;
    }
    m_view = new QWidget(this);
    m_view->setObjectName(QStringLiteral("host-view"));
    m_view->resize(size());
    if (!m_module->run(m_view, m_project.entrypointArguments)) {
        m_error = m_module->errorString();
        delete m_view;
        m_view = nullptr;
        return false;
    }

    m_registeredPlugins = registerPlugins();

    m_windowChannel = std::make_unique<platform::MethodChannel>(QStringLiteral("olvex/window"));
    m_windowChannel->setMethodCallHandler(
        [this](const QString& method, const QVariant& arguments) { return handleWindowCall(method, arguments); });

    setContent(m_view);
    showAfterFirstFrame();
    return true;
}

void HostWindow::onDestroyed()
{
    // The channel goes first, so that no call reaches a window being torn
    // down; then the view with everything the module built in it.
    if (m_windowChannel) {
        m_windowChannel->setMethodCallHandler({});
        m_windowChannel.reset();
    }
    delete m_view;
    m_view = nullptr;
    // The module stays loaded: code and objects it made (its resources,
    // static registrations) may still be referred to until the process ends.
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        onDestroyed();
}

void HostWindow::setContent(QWidget* content)
{
    if (!layout()) {
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
    }
    layout()->addWidget(content);
    content->setFocus();
}

void HostWindow::showAfterFirstFrame()
{
    // The window stays unmapped until its content is ready: once the event
    // loop has run the module's first layout and polish, the view draws one
    // frame off screen, and only then is the window shown.
    QTimer::singleShot(0, this, [this] {
        if (!m_view)
            return;
        ensurePolished();
        if (layout())
            layout()->activate();
        const QPixmap firstFrame = m_view->grab();
        m_firstFrameDrawn = !firstFrame.isNull();
        show();
        m_view->setFocus();
    });
}

platform::MethodResult HostWindow::handleWindowCall(const QString& method, const QVariant& arguments)
{
    Q_UNUSED(arguments); // the window methods take none
    if (method == QLatin1String("toggleFullscreen"))
        return platform::MethodResult::success(setFullscreen(!m_isFullscreen));
    if (method == QLatin1String("exitFullscreen"))
        return platform::MethodResult::success(setFullscreen(false));
    return platform::MethodResult::notImplemented();
}

bool HostWindow::setFullscreen(bool enter)
{
    if (enter == m_isFullscreen)
        return m_isFullscreen;
    // The full-screen flag is set beside the others, so leaving it brings back
    // the earlier normal or maximised window with its position and size.
    if (enter) {
        setWindowState(windowState() | Qt::WindowFullScreen);
        m_isFullscreen = windowState().testFlag(Qt::WindowFullScreen);
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        m_isFullscreen = false;
    }
    return m_isFullscreen;
}
