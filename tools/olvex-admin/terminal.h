#pragma once

// Output of the admin tool and the reading of passwords from standard input.

#include <QByteArray>
#include <QString>

#include <optional>

namespace olvex_admin {

// One line on standard output, flushed at once.
void printLine(const QString& line);
// One line on standard error, prefixed with the tool's name.
void printError(const QString& message);

// Whether the bytes are well-formed UTF-8 (which QString::fromUtf8 would
// otherwise repair silently, making different inputs equal).
[[nodiscard]] bool isValidUtf8(const QByteArray& bytes);

// Reads a password from standard input: at a terminal with a prompt on
// standard error and without echo (twice when `confirm`, both must agree);
// otherwise the first line of the input. Nothing when there is none, with
// the reason in *error.
[[nodiscard]] std::optional<QString> readPassword(const QString& prompt, bool confirm, QString* error);

// Reads one secret line (a reset code) from standard input: at a terminal
// with a prompt and without echo, otherwise the next line. Nothing when there
// is none, with the reason in *error.
[[nodiscard]] std::optional<QString> readSecret(const QString& prompt, QString* error);

// The first line of a file, without its line ending.
[[nodiscard]] std::optional<QString> readFirstLine(const QString& path, QString* error);

} // namespace olvex_admin
