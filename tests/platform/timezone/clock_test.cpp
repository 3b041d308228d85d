/*
 * Tests Clock, which reads the system clock unless a fixed instant or a source function replaces
 * it. A source is called on every read; TearDown clears it so that each test starts with the
 * system clock again. The last test replaces the source while other threads keep reading.
 */
#include "platform/timezone/date_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::Clock;
using platform::DateTime;
using platform::TimeZone;
using platform::TimeZoneDatabase;

namespace {

// Reference reading taken straight from the system clock, used to bracket Clock's own reading.
qint64 systemMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ClockTest : public ::testing::Test {
protected:
    // Loads the zone data once for the suite, since TimeZone::named below needs it.
    static void SetUpTestSuite() { TimeZoneDatabase::initialize(); }
    void TearDown() override { Clock::setSource({}); }
};

TEST_F(ClockTest, DefaultsToTheSystemClock)
{
    const qint64 before = systemMicroseconds();
    const qint64 now = Clock::nowMicroseconds();
    const qint64 after = systemMicroseconds();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST_F(ClockTest, FixedInstantInEveryZone)
{
    // 08:00:00.123456 UTC; in Amman, at +03:00 on this date, the same instant is 11:00:00.123456.
    const DateTime instant = DateTime::utc(2025, 3, 14, 8, 0, 0, 123, 456);
    Clock::setFixed(instant);

    EXPECT_EQ(Clock::nowMicroseconds(), instant.microsecondsSinceEpoch());
    const DateTime now = Clock::now();
    EXPECT_TRUE(now.zone().isLocal());
    EXPECT_TRUE(now.isAtSameMomentAs(instant));

    const TimeZone amman = TimeZone::named(QStringLiteral("Asia/Amman"));
    const DateTime inAmman = Clock::nowIn(amman);
    EXPECT_EQ(inAmman.zone(), amman);
    EXPECT_EQ(inAmman.toIso8601String(), "2025-03-14T11:00:00.123456+03:00");
}

TEST_F(ClockTest, SourceIsAskedAtEveryReadAndCanBeRemoved)
{
    std::atomic<qint64> ticks{1'000'000};
    // fetch_add returns the old value, so the first read gives 1'000'000, the second 1'000'001,
    // and the counter then stands at 1'000'002.
    Clock::setSource([&ticks] { return ticks.fetch_add(1); });
    EXPECT_EQ(Clock::nowMicroseconds(), 1'000'000);
    EXPECT_EQ(Clock::now().microsecondsSinceEpoch(), 1'000'001);

    Clock::setSource({});
    const qint64 before = systemMicroseconds();
    EXPECT_GE(Clock::nowMicroseconds(), before);
    // Still 1'000'002, so the removed source is never called again.
    EXPECT_EQ(ticks.load(), 1'000'002);
}

// Every source answers 1 or 2, so any other value seen by a reader while the source is being
// swapped counts as unexpected.
TEST_F(ClockTest, ReplacingTheSourceWhileOtherThreadsRead)
{
    Clock::setSource([] { return qint64{1}; });
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const qint64 now = Clock::nowMicroseconds();
                if (now != 1 && now != 2)
                    ++unexpected;
            }
        });
    // The replacement sources alternate, answering 1 for even i and 2 for odd i.
    for (int i = 0; i < 2000; ++i)
        Clock::setSource([value = qint64{1} + i % 2] { return value; });
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
}

} // namespace
