/*
 * Writes the tool's output as UTF-8 and reads passwords, reset codes and a file's first line as
 * checked UTF-8 text. printLine and printError write the encoded bytes themselves and flush at
 * once. Reading goes through readLine: on Windows a console is read in UTF-16 through
 * ReadConsoleW, and any other input is read as bytes from std::cin and checked with isValidUtf8.
 * promptHidden writes the prompt to standard error, then holds a NoEcho guard while one line is
 * read, so echo comes back as soon as the read ends. readPassword and readSecret report a failure
 * as an empty optional, with the reason in *error.
 */
#include "terminal.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <iostream>
#include <string>

namespace olvex_admin {

namespace {

// The program writes UTF-8; a Windows console shows it as such only when told.
void useUtf8Console()
{
#ifdef _WIN32
    // A function-local static is initialised only once, so the code page is set on the first
    // output and not again.
    static const bool once = [] {
        SetConsoleOutputCP(CP_UTF8);
        return true;
    }();
    (void)once;
#endif
}

} // namespace

void printLine(const QString& line)
{
    useUtf8Console();
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushing after every line keeps standard output and standard error in order when both go to
    // the same terminal.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString& message)
{
    useUtf8Console();
    const QByteArray bytes = "olvex-admin: " + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

namespace {

#ifdef _WIN32

// Windows consoles take their text through the console's own calls, in
// UTF-16: bytes read from them come in the console's code page instead.
HANDLE consoleInput()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool inputIsTerminal()
{
    DWORD mode = 0;
    // GetConsoleMode fails for a handle that is not a console, such as a pipe or a redirected
    // file, which is what makes this the terminal test.
    return GetConsoleMode(consoleInput(), &mode) != 0;
}

// Echo is switched off for as long as the guard lives; the end of the line
// the user typed is written all the same, as the prompt's line ends there.
class NoEcho {
public:
    NoEcho()
    {
        // Echo is switched off only when the current mode could be read; m_active records whether
        // the destructor has anything to restore.
        if (GetConsoleMode(consoleInput(), &m_saved))
            m_active = SetConsoleMode(consoleInput(), m_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~NoEcho()
    {
        if (!m_active)
            return;
        SetConsoleMode(consoleInput(), m_saved);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    DWORD m_saved = 0;
    bool m_active = false;
};

// One line typed on the console; *invalid is set for one holding a lone
// surrogate (no text).
std::optional<QString> readConsoleLine(bool* invalid)
{
    std::wstring line;
    wchar_t unit = 0;
    DWORD read = 0;
    bool any = false;
    // One UTF-16 unit is read at a time, so reading stops exactly at the newline; if no unit
    // arrives at all, that means end of input.
    while (ReadConsoleW(consoleInput(), &unit, 1, &read, nullptr) && read == 1) {
        any = true;
        if (unit == L'\n')
            break;
        line.push_back(unit);
    }
    if (!any)
        return std::nullopt;
    // A console ends a line with "\r\n"; the newline already stopped the loop, and the "\r" is
    // dropped here.
    if (!line.empty() && line.back() == L'\r')
        line.pop_back();
    QString text = QString::fromWCharArray(line.data(), static_cast<qsizetype>(line.size()));
    // The wide copy of the typed secret is overwritten before its buffer is freed.
    std::fill(line.begin(), line.end(), L'\0');
    // A stateless UTF-8 encoder flags an unpaired surrogate as an error, which is how a lone
    // surrogate is detected; the encoded bytes are thrown away.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    (void)QByteArray(encoder.encode(text));
    *invalid = encoder.hasError();
    return text;
}

#else

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

// Echo is switched off for as long as the guard lives.
class NoEcho {
public:
    NoEcho()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // With ECHO cleared, typed characters stay hidden; ECHONL still echoes the newline, so
            // the next output starts on a fresh line.
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH discards anything typed before the prompt, so it cannot become part of the
            // secret.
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

#endif

// One line of standard input; *invalid is set for one that is not UTF-8.
std::optional<QString> readLine(bool* invalid)
{
#ifdef _WIN32
    if (inputIsTerminal())
        return readConsoleLine(invalid);
#endif
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // fromRawData does not copy, so these bytes are only valid while line lives; fromUtf8 makes
    // its own copy before line is wiped.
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
    // Decoding all the bytes in one stateless call sets hasError for any malformed or truncated
    // sequence. For example, "a\xff" fails and "a" passes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> readPassword(const QString& prompt, bool confirm, QString* error)
{
    std::optional<QString> password;
    bool invalid = false;
    if (inputIsTerminal()) {
        password = promptHidden(prompt, &invalid);
        // The second prompt appears only after a non-empty, valid first answer; an empty or
        // invalid one falls through to the checks below, so their messages are the ones reported.
        if (password && !password->isEmpty() && confirm && !invalid) {
            bool invalidAgain = false;
            const std::optional<QString> again = promptHidden(QStringLiteral("Repeat the password: "), &invalidAgain);
            // End of input at the second prompt counts as the passwords differing.
            if (!again || *again != *password) {
                *error = QStringLiteral("The two passwords differ; nothing was changed.");
                return std::nullopt;
            }
        }
    } else {
        // When input is not a terminal, there is no prompt and no confirmation, and the first line
        // is taken as it stands.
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
    const std::optional<QString> secret = inputIsTerminal() ? promptHidden(prompt, &invalid) : readLine(&invalid);
    // Here an empty or blank line is checked before validity, the reverse of readPassword; the
    // returned secret keeps its surrounding blanks.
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
    // At most about 64 KiB is read, so a longer line is cut; a cut in the middle of a multi-byte
    // sequence then fails the UTF-8 check.
    QByteArray line = file.readLine(64 * 1024);
    // Every trailing "\r" and "\n" is removed, so "x\r\n" gives "x"; an empty file gives an empty
    // string, not an error.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!isValidUtf8(line)) {
        *error = QStringLiteral("The first line of %1 is not valid UTF-8 text").arg(path);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

} // namespace olvex_admin
