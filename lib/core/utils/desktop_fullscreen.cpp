/*
 * Turns F11 and Escape key events into calls on the host's window channel and records the host's
 * reply as the full-screen state. handleKey decides at once whether to consume the key and starts
 * change() without awaiting it. change() holds m_busy for the whole call and logs unexpected
 * errors itself, because nothing awaits it.
 */
#include "core/utils/desktop_fullscreen.h"

#include "core/errors.h"
#include "platform/channel/method_channel.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMetaType>
#include <QPointer>

#include <exception>

DesktopFullscreen::DesktopFullscreen(QObject* parent) : QObject(parent) { }

bool DesktopFullscreen::handleKey(QKeyEvent* event)
{
    if (!event)
        return false;
    const bool isToggle = event->key() == Qt::Key_F11;
    const bool isExit = event->key() == Qt::Key_Escape && m_isFullscreen;
    if (!isToggle && !isExit)
        return false;

    const bool isKeyDown = event->type() == QEvent::KeyPress && !event->isAutoRepeat();
    if (isKeyDown && !m_busy)
        change(isToggle ? toggleMethod : exitMethod); // not awaited: the key is answered now
    event->accept();
    return true;
}

QCoro::Task<void> DesktopFullscreen::change(QString method)
{
    // The guard shows whether the object was destroyed while the reply was awaited. In that case
    // no member is touched afterwards, not even m_busy.
    const QPointer self(this);
    m_busy = true;
    std::exception_ptr uncaught;
    try {
        const platform::MethodChannel channel(channelName);
        auto invoking = channel.invokeMethod(method);
        const QVariant reply = co_await std::move(invoking);
        if (!self)
            co_return;
        // A null reply counts as not full screen. Any reply that is neither null nor a bool throws
        // here, and the catch-all below logs it while leaving m_isFullscreen unchanged.
        if (reply.isNull()) {
            m_isFullscreen = false;
        } else if (reply.typeId() == QMetaType::Bool) {
            m_isFullscreen = reply.toBool();
        } else {
            throw TypeError(QStringLiteral("The window channel answered \"%1\" with a %2 where a bool was expected")
                                .arg(method, QString::fromLatin1(reply.typeName())));
        }
    } catch (const platform::MissingPluginException&) {
        // No host side, or it does not know the method: nothing changes.
    } catch (const platform::PlatformException&) {
        // The host reported an error: nothing changes.
    } catch (...) {
        uncaught = std::current_exception();
    }
    if (self)
        m_busy = false;
    if (uncaught) {
        // Nobody awaits this call: report it as the event loop's uncaught error.
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::exception& e) {
            qCritical().noquote() << "Uncaught error in the window channel call:" << e.what();
        } catch (...) {
            qCritical().noquote() << "Uncaught error in the window channel call";
        }
    }
}
