#include "platform/channel/method_channel.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <optional>

namespace platform {

namespace {

// One registered handler and the object that anchors it to the thread that
// registered it; calls run there, one event-loop turn after they were made.
struct Registration {
    MethodChannel::Handler handler;
    QObject* context = nullptr;
};

class Registry {
public:
    static Registry& instance()
    {
        // Never destroyed: handlers may still be looked up while statics of
        // other libraries are torn down.
        static auto* registry = new Registry;
        return *registry;
    }

    std::shared_ptr<const Registration> find(const QString& name) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_handlers.value(name);
    }

    void set(const QString& name, MethodChannel::Handler handler)
    {
        std::shared_ptr<const Registration> previous;
        {
            const QMutexLocker lock(&m_mutex);
            previous = m_handlers.take(name);
            if (handler) {
                auto registration = std::make_shared<Registration>();
                registration->handler = std::move(handler);
                registration->context = new QObject;
                m_handlers.insert(name, std::move(registration));
            }
        }
        if (previous)
            previous->context->deleteLater();
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<const Registration>> m_handlers;
};

QString missingMessage(const QString& method, const QString& channel)
{
    return QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel);
}

} // namespace

PlatformException::PlatformException(QString code, QString message)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()),
      m_code(std::move(code))
{
}

MissingPluginException::MissingPluginException(const QString& message) : std::runtime_error(message.toStdString()) { }

QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const
{
    // Copies: the channel object and the arguments may be gone before the reply.
    const QString channel = m_name;
    const QString name = method;
    const QVariant args = arguments;

    auto reply = std::make_shared<std::optional<MethodResult>>();
    // Finished at the latest when the last copy goes, so that a call whose
    // queued delivery is dropped (its thread has ended) still comes back.
    const std::shared_ptr<QPromise<void>> promise(new QPromise<void>, [](QPromise<void>* p) {
        p->finish();
        delete p;
    });
    QFuture<void> done = promise->future();
    promise->start();

    bool posted = false;
    if (const auto registration = Registry::instance().find(channel)) {
        // Queued even on the same thread, so the reply always arrives on a
        // later turn of the caller's event loop.
        posted = QMetaObject::invokeMethod(
            registration->context,
            [registration, promise, reply, channel, name, args]() {
                // A handler removed or replaced after the call was made is
                // not called any more (its owner may be gone); the call then
                // fails as if there had been no handler.
                if (Registry::instance().find(channel) != registration) {
                    promise->finish();
                    return;
                }
                try {
                    reply->emplace(registration->handler(name, args));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
    }
    if (!posted) {
        // No handler: the failure, too, arrives on a later turn.
        QTimer::singleShot(0, [promise]() { promise->finish(); });
    }

    co_await done;
    done.waitForFinished(); // rethrows what the handler threw

    if (!reply->has_value())
        throw MissingPluginException(missingMessage(name, channel));
    MethodResult& result = **reply;
    switch (result.kind) {
    case MethodResult::Kind::Success:
        co_return std::move(result.value);
    case MethodResult::Kind::Error:
        throw PlatformException(result.errorCode, result.errorMessage);
    case MethodResult::Kind::NotImplemented:
        break;
    }
    throw MissingPluginException(missingMessage(name, channel));
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    Registry::instance().set(m_name, std::move(handler));
}

} // namespace platform
