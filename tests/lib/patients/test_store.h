#pragma once

// A real embedded store in a temporary folder, and small helpers for reading
// what the repositories wrote.

#include "platform/database/firestore.h"
#include "support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace olvex_test {

class TemporaryStore {
public:
    TemporaryStore() : m_firestore(platform::Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"))) { }

    [[nodiscard]] const platform::Firestore& firestore() const { return m_firestore; }
    [[nodiscard]] QString filePath() const { return m_dir.path() + QStringLiteral("/t.olvexdb"); }

    void set(const QString& path, const platform::ValueMap& data) const { await(m_firestore.doc(path).set(data)); }
    [[nodiscard]] std::optional<platform::ValueMap> read(const QString& path) const
    {
        return await(m_firestore.doc(path).get()).data();
    }
    [[nodiscard]] platform::Value field(const QString& path, const QString& key) const
    {
        return read(path).value_or(platform::ValueMap{}).value(key);
    }

private:
    QTemporaryDir m_dir;
    platform::Firestore m_firestore;
};

// The message of the error of type E that fn throws; none when it throws
// nothing (another type fails the test by escaping).
template <class E>
std::optional<QString> failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace olvex_test
