#pragma once

// The words and options of one olvex-admin command line.

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace olvex_admin {

// A mistake in the command line: the usage is shown, the exit status is 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) { }
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

// A command that could not be carried out: the exit status is 1.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) { }
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

class CommandLine {
public:
    // "--name value" and "--name=value"; the options in `flags` take no value;
    // "--" ends the options. Throws UsageError.
    static CommandLine parse(const QStringList& arguments, const QSet<QString>& flags);

    [[nodiscard]] const QStringList& words() const { return m_words; }
    [[nodiscard]] bool has(const QString& name) const;
    // The last value of an option, or an empty text.
    [[nodiscard]] QString value(const QString& name) const;
    [[nodiscard]] QStringList values(const QString& name) const;
    // Throws UsageError for an option outside `allowed`.
    void allowOnly(const QSet<QString>& allowed) const;
    // The value of a required option; throws UsageError when it is missing or empty.
    [[nodiscard]] QString required(const QString& name) const;

private:
    QStringList m_words;
    QList<QPair<QString, QString>> m_options;
};

} // namespace olvex_admin
