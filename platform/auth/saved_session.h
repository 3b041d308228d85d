#pragma once

// Where the signed-in session of this computer is kept between runs. It is
// named by a place (the session file's path): on Linux the private file at
// that path, on Windows the user's credential store, which keeps it for the
// signed-in Windows user alone (a generic credential named after the place).

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::auth_detail {

// At most this much is read back: a session is a few hundred bytes.
inline constexpr qsizetype kSavedSessionLimit = 64 * 1024;

// The bytes kept at the place; none when nothing is kept there.
[[nodiscard]] std::optional<QByteArray> readSavedSession(const QString& place);
// Keeps the bytes at the place, replacing what was kept; false on failure.
[[nodiscard]] bool writeSavedSession(const QString& place, const QByteArray& contents);
// Forgets what is kept at the place (nothing happens when nothing is).
void removeSavedSession(const QString& place);

} // namespace platform::auth_detail
