#pragma once

// QCoro::waitFor() never returns when the awaited task throws (0.8 drops the
// exception and its nested loop never quits). Tests await through this
// instead: the exception is caught inside a coroutine and rethrown here.
//
//   olvex_test::await(std::move(task));                 // waits as long as it takes
//   olvex_test::await(std::move(task), 60s);            // aborts the process past 60 s
//
// A task that runs past its timeout still refers to the caller's locals and
// would write to them once it finishes, so the process stops there with a
// message rather than returning.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace olvex_test {

template <class T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err) -> QCoro::Task<void> {
            try {
                out.emplace(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;

    auto run = [](QCoro::Task<T> inner, std::optional<Stored>& out, std::exception_ptr& err, bool& finished,
                  QEventLoop& waiting) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out.emplace(true);
            } else {
                out.emplace(co_await std::move(inner));
            }
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        waiting.quit();
    };
    QCoro::Task<void> running = run(std::move(task), result, error, done, loop);
    if (!done) {
        QTimer::singleShot(timeout, &loop, [&loop]() { loop.quit(); });
        loop.exec();
    }
    if (!done) {
        std::fprintf(stderr, "olvex_test::await: task did not finish within %lld ms\n",
                     static_cast<long long>(timeout.count()));
        std::fflush(stderr);
        std::abort();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace olvex_test
