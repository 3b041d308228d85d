/*
 * Tests the slicing helpers of platform::async. forEachSlice splits a range of positions into
 * slices, possibly run on the global QThreadPool, and must return only after every slice ran,
 * rethrowing a failure. SlicesAside runs slices in the background and lets the caller wait for a
 * prefix, AsideJob runs one job once, and sortInSlices must order like a single sort. Several
 * tests hold every pool thread with blocking tasks to check that the caller then does the work
 * itself.
 */
#include "platform/async/slices.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

using platform::AsideJob;
using platform::forEachSlice;
using platform::SlicesAside;

TEST(SlicesTest, EveryPositionIsVisitedOnceInSlicesThatFollowEachOther)
{
    // Includes an empty and a one-element range, where the callback must either not run or get a
    // valid slice.
    for (const qsizetype count : {qsizetype{0}, qsizetype{1}, qsizetype{4095}, qsizetype{4096}, qsizetype{30001}}) {
        // Atomic counters, since slices may run on several threads at once; each position must end
        // at exactly 1.
        std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
        std::atomic<int> badSlices{0};
        forEachSlice(count, [&](qsizetype begin, qsizetype end) {
            // An empty, negative or overrunning slice is counted as bad.
            if (begin < 0 || begin >= end || end > count)
                ++badSlices;
            for (qsizetype i = begin; i < end; ++i)
                ++visits[static_cast<size_t>(i)];
        });
        EXPECT_EQ(badSlices.load(), 0) << count;
        qsizetype wrong = 0;
        for (const auto& v : visits)
            wrong += v.load() != 1;
        EXPECT_EQ(wrong, 0) << count;
    }
}

TEST(SlicesTest, AFailureIsRethrownOnceEverySliceHasRun)
{
    for (const qsizetype count : {qsizetype{10}, qsizetype{50000}}) {
        std::atomic<qsizetype> done{0};
        EXPECT_THROW(forEachSlice(count,
                                  [&](qsizetype begin, qsizetype end) {
                                      // Counted before the throw, so the total reaches count only
                                      // if every slice, the failing one included, ran before
                                      // forEachSlice rethrew.
                                      done += end - begin;
                                      if (begin == 0)
                                          throw std::runtime_error("first slice");
                                  }),
                     std::runtime_error)
            << count;
        EXPECT_EQ(done.load(), count);
    }
}

// Every thread of the application's pool busy elsewhere (say, hashing a
// password): the calling thread does every slice and the call returns.
TEST(SlicesTest, ABusyPoolHoldsNothingUp)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore blocked;
    QSemaphore release;
    // One blocking task per pool thread: each signals blocked, then waits on release, so after the
    // acquire below every pool thread is held.
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            blocked.release();
            release.acquire();
        });
    }
    blocked.acquire(threads);
    std::atomic<qsizetype> done{0};
    forEachSlice(50000, [&](qsizetype begin, qsizetype end) { done += end - begin; });
    EXPECT_EQ(done.load(), 50000);
    // Released and waited for, so later tests start with a free pool.
    release.release(threads);
    pool->waitForDone();
}

TEST(SlicesTest, SlicesAsideAreDoneOnceAndInOrderForTheCallerWhateverThePoolDoes)
{
    // Each count with the pool free and with every pool thread held: the
    // caller then does every slice itself.
    for (const bool poolBusy : {false, true}) {
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore blocked;
        QSemaphore release;
        // Zero when the pool is free, so acquire(0) returns at once and release(0) does nothing.
        const int threads = poolBusy ? pool->maxThreadCount() : 0;
        for (int i = 0; i < threads; ++i) {
            pool->start([&] {
                blocked.release();
                release.acquire();
            });
        }
        blocked.acquire(threads);
        for (const qsizetype count : {qsizetype{0}, qsizetype{1}, qsizetype{100}, qsizetype{401}, qsizetype{5000}}) {
            std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
            qsizetype unready = 0;
            {
                SlicesAside slices(
                    count,
                    [&](qsizetype begin, qsizetype end) {
                        for (qsizetype i = begin; i < end; ++i)
                            ++visits[static_cast<size_t>(i)];
                    },
                    platform::SliceSizes{32, 128});
                // Everything below n is done by the time waitUpTo(n) returns.
                for (qsizetype n = 1; n <= count; n += 7) {
                    // n runs 1, 8, 15 and so on, and only position n - 1 is checked; with count 0
                    // the loop does not run.
                    slices.waitUpTo(n);
                    unready += visits[static_cast<size_t>(n - 1)].load() != 1;
                }
            }
            // The closing brace above destroyed slices, so the full count below shows every slice
            // had run by then.
            EXPECT_EQ(unready, 0) << count << " busy " << poolBusy;
            qsizetype wrong = 0;
            for (const auto& v : visits)
                wrong += v.load() != 1;
            EXPECT_EQ(wrong, 0) << count << " busy " << poolBusy;
        }
        // A job aside runs once, on the pool or, when it is busy, on the caller.
        std::atomic<int> runs{0};
        {
            AsideJob job([&] { ++runs; });
            job.wait();
            EXPECT_EQ(runs.load(), 1);
        }
        // Destroying the job after wait does not run it a second time.
        EXPECT_EQ(runs.load(), 1);
        release.release(threads);
        pool->waitForDone();
    }
}

TEST(SlicesTest, SortInSlicesOrdersAsOneSortDoes)
{
    // Sizes on both sides of the parallel threshold and of the four parts,
    // with many ties, sorted by a key alone (ties keep any order).
    for (const int count : {0, 1, 2, 16383, 65536, 65539, 200001}) {
        std::vector<std::pair<int, int>> items;
        // A fixed linear congruential generator gives the same items on every run.
        unsigned seed = 12345;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Keys fall in 0 to 996, so with 200001 items each key repeats about two hundred
            // times; the index as second member keeps every pair distinct.
            items.emplace_back(static_cast<int>((seed >> 8) % 997), i);
        }
        std::vector<std::pair<int, int>> expected = items;
        const auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), byKey);
        platform::sortInSlices(items.begin(), items.end(), byKey);
        ASSERT_EQ(items.size(), expected.size());
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), byKey)) << count;
        // The same elements, each once.
        std::vector<std::pair<int, int>> again = items;
        // Equal full-pair sorts show no element was lost or duplicated, without depending on the
        // order of ties.
        std::sort(again.begin(), again.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(again, expected) << count;
    }
}
