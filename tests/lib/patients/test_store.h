#pragma once

// A real embedded store in a temporary folder, and small helpers for reading
// what the repositories wrote.

#include "platform/database/firestore.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace olvex_test {

// Runs a task to completion in a nested event loop and returns its result or
// rethrows its failure. (QCoro::waitFor never returns when the task throws.)
template <class T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    const auto run = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> runner = run();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

class TemporaryStore {
public:
    TemporaryStore() : m_firestore(platform::Firestore::open(m_dir.path() + QStringLiteral("/t.olvexdb"))) {}

    [[nodiscard]] const platform::Firestore& firestore() const { return m_firestore; }
    [[nodiscard]] QString filePath() const { return m_dir.path() + QStringLiteral("/t.olvexdb"); }

    void set(const QString& path, const platform::ValueMap& data) const
    {
        wait(m_firestore.doc(path).set(data));
    }
    [[nodiscard]] std::optional<platform::ValueMap> read(const QString& path) const
    {
        return wait(m_firestore.doc(path).get()).data();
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
