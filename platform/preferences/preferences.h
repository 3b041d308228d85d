#pragma once

// The per-user key-value store on disk (text and yes-or-no values), one shared
// instance per process. Backed by QSettings; the file lives in the folder
// named by OLVEX_PREFS_DIR when set (tests, the demo), else in the user's
// configuration folder.

#include "platform/async/task.h"

#include <QString>

#include <optional>

namespace platform {

class Preferences {
public:
    // The shared instance (created on first use).
    static Preferences& instance();

    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    // Writes and flushes to disk; throws std::runtime_error when the file
    // cannot be written.
    [[nodiscard]] QCoro::Task<void> setString(const QString& key, const QString& value);
    [[nodiscard]] QCoro::Task<void> setBool(const QString& key, bool value);
    [[nodiscard]] QCoro::Task<void> remove(const QString& key);

    // Tests: forget the cached instance so that the next one reads OLVEX_PREFS_DIR afresh.
    static void resetForTesting();

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    ~Preferences();

private:
    Preferences();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
