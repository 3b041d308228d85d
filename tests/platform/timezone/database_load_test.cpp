// The database before and during its first load; this executable has the
// process to itself, so nothing has loaded the zones before the test.
#include "platform/timezone/date_time.h"
#include "platform/timezone/date_time_testing.h"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::DateTime;
using platform::TimeZone;
using platform::TimeZoneDatabase;
using platform::TimeZoneInitializationError;
using platform::TimeZoneNotFound;

namespace {

TEST(TimeZoneDatabaseLoad, LookupsFailUntilTheDatabaseHasLoaded)
{
    // Before initialise: named lookups fail as for an unknown name.
    EXPECT_FALSE(TimeZoneDatabase::isInitialized());
    EXPECT_FALSE(TimeZoneDatabase::contains(QStringLiteral("Asia/Amman")));
    try {
        (void)TimeZone::named(QStringLiteral("Asia/Amman"));
        ADD_FAILURE() << "lookup before initialisation succeeded";
    } catch (const TimeZoneNotFound& e) {
        EXPECT_STREQ(e.what(), "Location with the name \"Asia/Amman\" doesn't exist");
    }

    // A load that fails is an initialisation failure of the first operation,
    // for the local zone too, and leaves the database unloaded.
    platform::timezone_testing::setTimeZoneDatabaseLoader(
        []() -> const date::tzdb* { throw std::runtime_error("discover_tz_dir failed to find zoneinfo"); });
    EXPECT_THROW(TimeZoneDatabase::initialize(), TimeZoneInitializationError);
    std::once_flag flag;
    EXPECT_THROW(TimeZoneDatabase::initializeOnce(flag), TimeZoneInitializationError);
    EXPECT_THROW((void)DateTime::local(2025, 3, 14).hour(), TimeZoneInitializationError);
    EXPECT_FALSE(TimeZoneDatabase::isInitialized());
    EXPECT_THROW((void)TimeZone::named(QStringLiteral("Asia/Amman")), TimeZoneNotFound);
    // UTC needs no zone data.
    EXPECT_EQ(DateTime::utc(2025, 3, 14, 8).toIso8601String(), "2025-03-14T08:00:00.000000Z");

    // A loader returning nothing is no database either.
    platform::timezone_testing::setTimeZoneDatabaseLoader([]() -> const date::tzdb* { return nullptr; });
    EXPECT_THROW(TimeZoneDatabase::initialize(), TimeZoneInitializationError);

    // Once the data can be read, a once-flag that saw the failure runs again.
    platform::timezone_testing::setTimeZoneDatabaseLoader({});
    TimeZoneDatabase::initializeOnce(flag);
    EXPECT_TRUE(TimeZoneDatabase::isInitialized());
    EXPECT_TRUE(TimeZoneDatabase::contains(QStringLiteral("Asia/Amman")));
    EXPECT_EQ(TimeZone::named(QStringLiteral("Asia/Amman")).name(), "Asia/Amman");
    EXPECT_EQ(DateTime::local(2025, 3, 14).hour(), 0);
}

} // namespace
