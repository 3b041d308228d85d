#pragma once

// Runs a task to completion in a nested event loop and returns its result or
// rethrows its failure. (QCoro::waitFor loses a task's exception and then
// waits for ever.) A task that does not finish in time aborts the test
// process.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>


#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>

namespace olvex_test {

template <class T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;

    auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(inner));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> runner = run(std::move(task));
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&loop]() { loop.quit(); });
        loop.exec();
    }
    if (!done) {
        // The task still refers to this frame's locals and would write to them
        // once it finishes; stopping here is the only safe way out.
        std::fprintf(stderr, "task did not finish within %d ms\n", timeoutMs);
        std::abort();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace olvex_test
