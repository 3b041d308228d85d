#include "terminal.h"

#include <QFile>
#include <QStringDecoder>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace olvex_admin {

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString& message)
{
    const QByteArray bytes = "olvex-admin: " + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

namespace {

// Echo is switched off for as long as the guard lives.
class NoEcho {
public:
    NoEcho()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho()
    {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// One line of standard input; *invalid is set for one that is not UTF-8.
std::optional<QString> readLine(bool* invalid)
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QByteArray bytes = QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size()));
    *invalid = !isValidUtf8(bytes);
    QString text = QString::fromUtf8(bytes);
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

std::optional<QString> promptHidden(const QString& prompt, bool* invalid)
{
    const QByteArray bytes = prompt.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    const NoEcho guard;
    return readLine(invalid);
}

} // namespace

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> readPassword(const QString& prompt, bool confirm, QString* error)
{
    std::optional<QString> password;
    bool invalid = false;
    if (::isatty(STDIN_FILENO)) {
        password = promptHidden(prompt, &invalid);
        if (password && !password->isEmpty() && confirm && !invalid) {
            bool invalidAgain = false;
            const std::optional<QString> again = promptHidden(QStringLiteral("Repeat the password: "), &invalidAgain);
            if (!again || *again != *password) {
                *error = QStringLiteral("The two passwords differ; nothing was changed.");
                return std::nullopt;
            }
        }
    } else {
        password = readLine(&invalid);
    }
    if (invalid) {
        *error = QStringLiteral("The password is not valid UTF-8 text; nothing was changed.");
        return std::nullopt;
    }
    if (!password || password->isEmpty()) {
        *error = QStringLiteral("No password on standard input; nothing was changed.");
        return std::nullopt;
    }
    return password;
}

std::optional<QString> readSecret(const QString& prompt, QString* error)
{
    bool invalid = false;
    const std::optional<QString> secret = ::isatty(STDIN_FILENO) ? promptHidden(prompt, &invalid) : readLine(&invalid);
    if (!secret || secret->trimmed().isEmpty()) {
        *error = QStringLiteral("No reset code on standard input; nothing was changed.");
        return std::nullopt;
    }
    if (invalid) {
        *error = QStringLiteral("The reset code is not valid UTF-8 text; nothing was changed.");
        return std::nullopt;
    }
    return secret;
}

std::optional<QString> readFirstLine(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!isValidUtf8(line)) {
        *error = QStringLiteral("The first line of %1 is not valid UTF-8 text").arg(path);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

} // namespace olvex_admin
