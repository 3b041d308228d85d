#include "qt_engine.h"

#include "application_module.h"
#include "platform/channel/method_channel.h"
#include "win32_window.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <map>

namespace win32_host {

namespace {

QString toQString(const std::wstring& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

// A path of the project, relative ones taken from the executable's folder.
QString projectPath(const std::wstring& path)
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(toQString(path)));
}

ChannelValue toChannelValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    default:
        return std::monostate{};
    }
}

QVariant toVariant(const ChannelValue& value)
{
    struct Visitor {
        QVariant operator()(std::monostate) const { return {}; }
        QVariant operator()(bool v) const { return v; }
        QVariant operator()(std::int64_t v) const { return static_cast<qlonglong>(v); }
        QVariant operator()(double v) const { return v; }
        QVariant operator()(const std::string& v) const { return QString::fromStdString(v); }
    };
    return std::visit(Visitor{}, value);
}

// A channel of the process-wide method channels the application module calls.
class QtMethodChannel final : public MethodChannel {
public:
    explicit QtMethodChannel(const std::string& name) : m_channel(QString::fromStdString(name)) { }
    ~QtMethodChannel() override { m_channel.setMethodCallHandler({}); }

    void setMethodCallHandler(MethodCallHandler handler) override
    {
        if (!handler) {
            m_channel.setMethodCallHandler({});
            return;
        }
        m_channel.setMethodCallHandler([handler = std::move(handler)](const QString& method,
                                                                      const QVariant& arguments) {
            // The host answers at once, within the call.
            struct Reply final : MethodReply {
                platform::MethodResult result = platform::MethodResult::notImplemented();
                void success(const ChannelValue& value) override
                {
                    result = platform::MethodResult::success(toVariant(value));
                }
                void error(const std::string& code, const std::string& message) override
                {
                    result =
                        platform::MethodResult::error(QString::fromStdString(code), QString::fromStdString(message));
                }
                void notImplemented() override { result = platform::MethodResult::notImplemented(); }
            } reply;
            handler(method.toStdString(), toChannelValue(arguments), reply);
            return reply.result;
        });
    }

private:
    platform::MethodChannel m_channel;
};

// On Windows the platform components are DLLs that the module links and that
// set themselves up when first used; a registrar hands them nothing more.
class QtPluginRegistrar final : public PluginRegistrar { };

constexpr wchar_t containerClassName[] = L"OLVEX_QT_VIEW_CONTAINER";

// The engine's view: a native child window (the container the host places),
// holding the module's top widget as an embedded Qt window.
class QtViewController final : public ViewController,
                               public EngineInstance,
                               public EngineView,
                               public Messenger,
                               public QObject {
public:
    QtViewController(int width, int height, const EngineProject& project)
    {
        registerContainerClass();
        // Parked under the message-only window until the host makes it its
        // content.
        m_container = CreateWindowExW(0, containerClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                                      height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!m_container) {
            qWarning("Olvex: the engine view's window could not be created");
            return;
        }
        SetWindowLongPtrW(m_container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        m_view = new QWidget(nullptr, Qt::FramelessWindowHint);
        m_view->setObjectName(QStringLiteral("host-view"));
        m_view->setAttribute(Qt::WA_NativeWindow);
        m_view->winId();
        m_containerWindow = QWindow::fromWinId(reinterpret_cast<WId>(m_container));
        m_view->windowHandle()->setParent(m_containerWindow);
        fitViewToContainer();
        m_view->installEventFilter(this);

        QStringList arguments;
        for (const std::string& argument : project.entrypointArguments)
            arguments.append(QString::fromStdString(argument));
        if (!m_module.load(projectPath(project.applicationModule)) || !m_module.run(m_view, arguments)) {
            qWarning().noquote() << "Olvex:" << m_module.errorString();
            m_started = false;
            return;
        }
        m_view->show();
        m_started = true;
    }

    ~QtViewController() override
    {
        if (m_container)
            SetWindowLongPtrW(m_container, GWLP_USERDATA, 0);
        delete m_view.data();
        delete m_containerWindow;
        if (m_container)
            DestroyWindow(m_container);
    }

    // ViewController
    EngineInstance* engine() override { return m_started ? this : nullptr; }
    EngineView* view() override { return m_started ? this : nullptr; }
    std::optional<std::intptr_t> handleTopLevelWindowMessage(NativeWindow, unsigned, std::uintptr_t,
                                                             std::intptr_t) override
    {
        // The view's own Qt windows get their messages from Windows directly.
        return std::nullopt;
    }
    void forceRedraw() override
    {
        // The main window stays hidden until the first frame, and Qt draws no
        // hidden window: the frame is drawn off screen, as the window will
        // show it.
        if (!m_view)
            return;
        m_view->ensurePolished();
        if (m_view->layout())
            m_view->layout()->activate();
        m_view->update();
        if (!m_view->grab().isNull())
            frameDrawn();
    }

    // EngineInstance
    Messenger& messenger() override { return *this; }
    PluginRegistrar* registrarForPlugin(const std::string& key) override
    {
        auto& registrar = m_registrars[key];
        if (!registrar)
            registrar = std::make_unique<QtPluginRegistrar>();
        return registrar.get();
    }
    void reloadSystemFonts() override
    {
        // Qt reloads its font database when one of its windows hears of the
        // change; Windows tells only top-level windows.
        if (m_view && m_view->windowHandle())
            SendMessageW(reinterpret_cast<HWND>(m_view->winId()), WM_FONTCHANGE, 0, 0);
    }
    void setNextFrameCallback(std::function<void()> callback) override { m_nextFrame = std::move(callback); }

    // EngineView
    NativeWindow nativeWindow() override { return m_container; }

    // Messenger
    std::unique_ptr<MethodChannel> createMethodChannel(const std::string& name) override
    {
        return std::make_unique<QtMethodChannel>(name);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Paint)
            frameDrawn();
        return QObject::eventFilter(watched, event);
    }

private:
    static void registerContainerClass()
    {
        static const bool registered = [] {
            WNDCLASSW info{};
            info.lpfnWndProc = QtViewController::containerProcedure;
            info.hInstance = GetModuleHandleW(nullptr);
            info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            info.lpszClassName = containerClassName;
            return RegisterClassW(&info) != 0;
        }();
        (void)registered;
    }

    static LRESULT CALLBACK containerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<QtViewController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) {
            switch (message) {
            case WM_SIZE:
                self->fitViewToContainer();
                return 0;
            case WM_SETFOCUS:
                if (self->m_view)
                    SetFocus(reinterpret_cast<HWND>(self->m_view->winId()));
                return 0;
            default:
                break;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // The container is sized in physical pixels, the widget in Qt's
    // device-independent ones.
    void fitViewToContainer()
    {
        if (!m_view || !m_container)
            return;
        RECT area{};
        GetClientRect(m_container, &area);
        const qreal ratio = m_view->devicePixelRatioF() > 0 ? m_view->devicePixelRatioF() : 1.0;
        m_view->setGeometry(0, 0, qRound((area.right - area.left) / ratio), qRound((area.bottom - area.top) / ratio));
    }

    // Runs the next-frame callback once, after the frame's event has ended.
    void frameDrawn()
    {
        if (!m_nextFrame)
            return;
        QTimer::singleShot(0, this, [this] {
            if (!m_nextFrame)
                return;
            auto callback = std::move(m_nextFrame);
            m_nextFrame = nullptr;
            callback();
        });
    }

    HWND m_container = nullptr;
    QWindow* m_containerWindow = nullptr;
    QPointer<QWidget> m_view;
    ApplicationModule m_module;
    bool m_started = false;
    std::map<std::string, std::unique_ptr<QtPluginRegistrar>> m_registrars;
    std::function<void()> m_nextFrame;
};

} // namespace

QtEngine::QtEngine() = default;

QtEngine::~QtEngine() = default;

std::unique_ptr<ViewController> QtEngine::createViewController(int width, int height, const EngineProject& project)
{
    if (!m_application) {
        // Qt on Windows reads the command line from Windows itself.
        static int argc = 1;
        static char programName[] = "Olvex";
        static char* argv[] = {programName, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Olvex"));
        QApplication::setApplicationDisplayName(QStringLiteral("Olvex"));
        // The host's message loop runs the program; closing Qt windows (the
        // module's dialogs) must not end it.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return std::make_unique<QtViewController>(width, height, project);
}

unsigned QtEngine::dpiForMonitor(NativeMonitor monitor)
{
    return effectiveMonitorDpi(static_cast<HMONITOR>(monitor));
}

void QtEngine::resynchronizeOutputStreams()
{
    // Qt writes its messages through the C runtime's stderr, which the host
    // has just reopened on the console.
}

} // namespace win32_host
