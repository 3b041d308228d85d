#pragma once

// The error types of the data layer. what() returns the fixed English message
// exactly; pages log "<operation> failed: " + what() and show a short
// localized message.

#include <QString>

#include <optional>
#include <exception>
#include <stdexcept>

// Bad input; some name the argument and carry the rejected value.
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const QString& message, QString name = {}, std::optional<QString> invalidValue = {})
        : std::invalid_argument(message.toStdString()), m_message(message), m_name(std::move(name)),
          m_invalidValue(std::move(invalidValue))
    {
    }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const std::optional<QString>& invalidValue() const { return m_invalidValue; }

private:
    QString m_message;
    QString m_name;
    std::optional<QString> m_invalidValue;
};

// The stored state forbids the operation.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message) : std::logic_error(message.toStdString()), m_message(message) { }
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Text that cannot be brought into the required form (a phone number).
class FormatException : public std::runtime_error {
public:
    explicit FormatException(const QString& message, std::optional<QString> source = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_source(std::move(source))
    {
    }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const std::optional<QString>& source() const { return m_source; }

private:
    QString m_message;
    std::optional<QString> m_source;
};

// A stored value of the wrong kind where a reader must fail.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) { }
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Text of any exception for the debug log.
inline QString errorText(const std::exception& e)
{
    return QString::fromStdString(e.what());
}

// Text of a caught failure for the debug log: what() of a standard exception,
// "unknown error" for anything else or for none.
QString errorText(const std::exception_ptr& error);
