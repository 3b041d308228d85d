#pragma once

// Work on a long list shared out between the calling thread and a few helper
// threads: decoding or converting tens of thousands of records at once.

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// The machine's cores, counted once: the C library counts them anew, reading
// a file of the kernel's, every time it is asked, which costs a short query
// more than its reads do.
inline unsigned coreCount()
{
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

// How forEachSlice shares out a list: the items of a slice, and the items
// below which a thread costs more than it saves. The defaults suit items of
// a microsecond or so; items of several microseconds are worth a thread
// sooner.
struct SliceSizes {
    qsizetype slice = 1024;
    qsizetype perThread = 4096;
};

namespace detail {

// Helpers on the application's pool's threads, each running `work` once.
// finish() takes back the ones the pool has not begun, so that a busy pool
// holds nothing up, and waits for the others; the end of the object finishes
// too. Once the program is ending there is no pool, and no helper is started.
class PoolHelpers {
public:
    PoolHelpers(qsizetype count, std::function<void()> work) : m_work(std::move(work))
    {
        m_pool = count > 0 ? QThreadPool::globalInstance() : nullptr;
        if (!m_pool)
            return;
        for (qsizetype i = 0; i < count; ++i) {
            std::unique_ptr<QRunnable> helper(QRunnable::create([this] {
                m_work();
                m_finished.release();
            }));
            helper->setAutoDelete(false);
            m_pool->start(helper.get());
            m_helpers.push_back(std::move(helper));
        }
    }
    PoolHelpers(const PoolHelpers&) = delete;
    PoolHelpers& operator=(const PoolHelpers&) = delete;
    ~PoolHelpers() { finish(); }

    void finish()
    {
        int started = 0;
        for (const std::unique_ptr<QRunnable>& helper : m_helpers)
            started += m_pool->tryTake(helper.get()) ? 0 : 1;
        m_finished.acquire(started);
        m_helpers.clear();
    }

private:
    const std::function<void()> m_work;
    QThreadPool* m_pool = nullptr;
    std::vector<std::unique_ptr<QRunnable>> m_helpers;
    QSemaphore m_finished;
};

} // namespace detail

// Calls fn(begin, end) for consecutive slices of [0, count), each exactly
// once, and returns when every slice is done. Lists too short to be worth a
// thread run on the calling thread alone; longer ones also on up to three
// helper threads of the application's pool, which take the next free slice as
// they finish one, so a helper slowed down by a busy machine holds up little. The
// slices must be independent. The first exception thrown is rethrown, once
// every slice has finished.
template <class F>
void forEachSlice(qsizetype count, const F& fn, SliceSizes sizes = {})
{
    const qsizetype kSlice = std::max<qsizetype>(1, sizes.slice);
    const qsizetype kPerThread = std::max<qsizetype>(1, sizes.perThread);
    constexpr unsigned kMostThreads = 4;
    const unsigned cores = coreCount();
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
    // The pool's threads outlive the call: on some machines starting a thread
    // costs more than a slice.
    detail::PoolHelpers helpers(threads - 1, work);
    work();
    helpers.finish();
    if (error)
        std::rethrow_exception(error);
}

// Calls fn(begin, end) for consecutive slices of [0, count), each exactly
// once, on up to three helper threads of the application's pool while the
// calling thread goes on with other work. waitUpTo(n) returns once every item
// below n is done, doing itself, in order, the slices no helper has taken up
// yet; only the thread that made the object calls it. The end of the object
// waits for them all. Lists too short to be worth a thread are left to
// waitUpTo alone. fn must not throw.
class SlicesAside {
public:
    SlicesAside(qsizetype count, std::function<void(qsizetype, qsizetype)> fn, SliceSizes sizes = {})
        : m_count(std::max<qsizetype>(0, count)), m_slice(std::max<qsizetype>(1, sizes.slice)), m_fn(std::move(fn)),
          m_done((m_count + m_slice - 1) / m_slice, false),
          m_helpers(std::min<qsizetype>(
                        {m_count / std::max<qsizetype>(1, sizes.perThread), qsizetype{coreCount()} - 1, qsizetype{3}}),
                    [this] {
                        while (runNext()) { }
                    })
    {
    }
    SlicesAside(const SlicesAside&) = delete;
    SlicesAside& operator=(const SlicesAside&) = delete;
    ~SlicesAside()
    {
        waitUpTo(m_count);
        m_helpers.finish();
    }

    void waitUpTo(qsizetype end)
    {
        const qsizetype slices = (std::min(end, m_count) + m_slice - 1) / m_slice;
        // The slices below m_doneBelow were seen done by an earlier call.
        for (; m_doneBelow < slices; ++m_doneBelow) {
            while (!isDone(m_doneBelow)) {
                if (runNext())
                    continue;
                // Every slice is taken: this one is being done by a helper.
                std::unique_lock lock(m_mutex);
                m_finished.wait(lock, [&] { return m_done[static_cast<size_t>(m_doneBelow)]; });
            }
        }
    }

private:
    bool isDone(qsizetype s)
    {
        const std::lock_guard lock(m_mutex);
        return m_done[static_cast<size_t>(s)];
    }
    // Takes the next slice nobody has and does it; false when none is left.
    bool runNext()
    {
        const qsizetype begin = m_next.fetch_add(m_slice);
        if (begin >= m_count)
            return false;
        m_fn(begin, std::min(m_count, begin + m_slice));
        {
            const std::lock_guard lock(m_mutex);
            m_done[static_cast<size_t>(begin / m_slice)] = true;
        }
        m_finished.notify_all();
        return true;
    }

    const qsizetype m_count;
    const qsizetype m_slice;
    const std::function<void(qsizetype, qsizetype)> m_fn;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::vector<bool> m_done;      // under m_mutex
    qsizetype m_doneBelow = 0;     // the making thread's own
    detail::PoolHelpers m_helpers; // last: they start at once, on everything above
};

// A job run on a thread of the application's pool while the calling thread
// goes on with other work: letting go of a long list, say, while the calling
// thread waits for the disk. wait() (or the end of the object) returns once
// it has run; a job no pool thread has begun by then is run on the calling
// thread instead. The job must not throw.
class AsideJob {
public:
    explicit AsideJob(std::function<void()> job)
        : m_job(std::move(job)), m_helper(coreCount() > 1 ? 1 : 0, [this] { runOnce(); })
    {
    }
    AsideJob(const AsideJob&) = delete;
    AsideJob& operator=(const AsideJob&) = delete;
    ~AsideJob() { wait(); }

    void wait()
    {
        runOnce();
        m_helper.finish();
    }

private:
    void runOnce()
    {
        if (!m_taken.exchange(true))
            m_job();
    }

    const std::function<void()> m_job;
    std::atomic<bool> m_taken{false};
    detail::PoolHelpers m_helper; // last: it starts at once
};

// Sorts [first, last) as std::sort does (not stable). A long range is cut
// into parts sorted at once, by the calling thread and up to three helper
// threads, and then merged.
template <class It, class Less>
void sortInSlices(It first, It last, const Less& less)
{
    constexpr std::ptrdiff_t kPerThread = 16384; // below this, a thread costs more than it saves
    const std::ptrdiff_t count = last - first;
    const unsigned cores = coreCount();
    const std::ptrdiff_t parts = std::min<std::ptrdiff_t>(count / kPerThread, std::min(cores, 4u)) >= 4 ? 4 : 1;
    if (parts == 1) {
        std::sort(first, last, less);
        return;
    }
    const std::ptrdiff_t step = count / 4;
    const It cut[5] = {first, first + step, first + 2 * step, first + 3 * step, last};
    const auto inParallel = [](const std::vector<std::function<void()>>& jobs) {
        std::vector<std::thread> helpers;
        size_t next = 1;
        try {
            for (; next < jobs.size(); ++next)
                helpers.emplace_back(jobs[next]);
        } catch (const std::system_error&) {
            // No thread to be had: this one does the rest.
        }
        jobs[0]();
        for (size_t i = next; i < jobs.size(); ++i)
            jobs[i]();
        for (std::thread& helper : helpers)
            helper.join();
    };
    std::vector<std::function<void()>> sorts;
    for (int i = 0; i < 4; ++i)
        sorts.emplace_back([&, i] { std::sort(cut[i], cut[i + 1], less); });
    inParallel(sorts);
    inParallel({[&] { std::inplace_merge(cut[0], cut[1], cut[2], less); },
                [&] { std::inplace_merge(cut[2], cut[3], cut[4], less); }});
    std::inplace_merge(cut[0], cut[2], cut[4], less);
}

} // namespace platform
