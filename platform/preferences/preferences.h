#pragma once

// The per-user key-value store on disk (text and yes-or-no values), one shared
// instance per process. Backed by QSettings (INI format) in the file
// "olvex-preferences.ini" of the folder named by OLVEX_PREFS_DIR when set
// (tests, the demo), else of the user's application-configuration folder.
//
// Use it from one thread at a time (the user-interface thread); it guards
// itself with a lock, but the values are the process's and not per thread.

#include "platform/async/task.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

class Preferences {
public:
    // The shared instance (created on first use).
    static Preferences& instance();

    // The text under the key, or none when nothing is stored there. Throws
    // std::runtime_error when the stored value is not a text (a list, binary
    // data) or when the file could not be read.
    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    // The yes-or-no value under the key ("true" or "false"), or none when
    // nothing is stored there. Throws std::runtime_error for any other stored
    // value or when the file could not be read.
    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    // Whether anything is stored under the key. Throws std::runtime_error
    // when the file could not be read.
    [[nodiscard]] bool contains(const QString& key) const;
    // The stored value as read from the file, of whatever kind, or none.
    // Throws std::runtime_error when the file could not be read.
    [[nodiscard]] std::optional<QVariant> getRaw(const QString& key) const;

    // Writes and flushes to disk; throws std::runtime_error when the file
    // cannot be written, and then keeps the value stored before.
    [[nodiscard]] QCoro::Task<void> setString(const QString& key, const QString& value);
    [[nodiscard]] QCoro::Task<void> setBool(const QString& key, bool value);
    [[nodiscard]] QCoro::Task<void> remove(const QString& key);

    // The file the values live in.
    [[nodiscard]] QString filePath() const;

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
