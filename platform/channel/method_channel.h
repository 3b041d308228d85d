#pragma once

// Named method channels between the host and the application module, in one
// process. A method call carries a method name and a QVariant argument; the
// handler answers with a result, an error, or "not implemented".

#include "platform/async/task.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace platform {

// The handler answered with an error.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message);
    [[nodiscard]] QString code() const { return m_code; }

private:
    QString m_code;
};

// No handler is registered for the channel, or it answered "not implemented".
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& message);
};

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented } kind = Kind::NotImplemented;
    QVariant value;       // Success
    QString errorCode;    // Error
    QString errorMessage; // Error

    static MethodResult success(QVariant v) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodResult error(QString code, QString message)
    {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

class MethodChannel {
public:
    using Handler = std::function<MethodResult(const QString& method, const QVariant& arguments)>;

    explicit MethodChannel(QString name) : m_name(std::move(name)) { }
    [[nodiscard]] const QString& name() const { return m_name; }

    // Calls the handler registered for this channel name. The handler runs on
    // the thread that registered it, on a later turn of that thread's event
    // loop, and the reply arrives on a later turn of the caller's. Throws
    // MissingPluginException (no handler, a handler removed before the call
    // ran, or "not implemented"), PlatformException (an error reply), or what
    // the handler itself threw.
    [[nodiscard]] QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) const;

    // Registers (or, with an empty handler, removes) the handler of this name,
    // for the whole process. Calls not yet run when it is removed or replaced
    // no longer reach it.
    void setMethodCallHandler(Handler handler) const;

private:
    QString m_name;
};

} // namespace platform
