#include "platform/async/slices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using platform::forEachSlice;

TEST(SlicesTest, EveryPositionIsVisitedOnceInSlicesThatFollowEachOther)
{
    for (const qsizetype count : {qsizetype{0}, qsizetype{1}, qsizetype{4095}, qsizetype{4096}, qsizetype{30001}}) {
        std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
        std::atomic<int> badSlices{0};
        forEachSlice(count, [&](qsizetype begin, qsizetype end) {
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
                                      done += end - begin;
                                      if (begin == 0)
                                          throw std::runtime_error("first slice");
                                  }),
                     std::runtime_error)
            << count;
        EXPECT_EQ(done.load(), count);
    }
}
