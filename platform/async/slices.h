#pragma once

// Work on a long list shared out between the calling thread and a few helper
// threads: decoding or converting tens of thousands of records at once.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Calls fn(begin, end) for consecutive slices of [0, count), each exactly
// once, and returns when every slice is done. Lists too short to be worth a
// thread run on the calling thread alone; longer ones also on up to three
// helper threads started for the call, which take the next free slice as they
// finish one, so a helper slowed down by a busy machine holds up little. The
// slices must be independent. The first exception thrown is rethrown, once
// every slice has finished.
template <class F>
void forEachSlice(qsizetype count, const F& fn)
{
    constexpr qsizetype kSlice = 1024;
    constexpr qsizetype kPerThread = 4096; // below this, a thread costs more than it saves
    constexpr unsigned kMostThreads = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threads = static_cast<unsigned>(std::min<qsizetype>(count / kPerThread, std::min(cores, kMostThreads)));
    if (threads <= 1) {
        if (count > 0)
            fn(qsizetype{0}, count);
        return;
    }
    std::atomic<qsizetype> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto work = [&] {
        for (;;) {
            const qsizetype begin = next.fetch_add(kSlice);
            if (begin >= count)
                return;
            try {
                fn(begin, std::min(count, begin + kSlice));
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (unsigned i = 1; i < threads; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the ones started and this one do it all.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace platform
