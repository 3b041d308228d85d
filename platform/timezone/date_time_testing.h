#pragma once

// Hooks for tests of the time-zone layer only; the application never calls them.

#include <functional>

namespace date {
struct tzdb;
}

namespace platform::timezone_testing {

// Replaces the loader that TimeZoneDatabase::initialize() runs (the default
// reads the system's zone data). An empty function restores the default.
// A loader that throws makes initialisation fail as a broken zone-data
// folder would.
void setTimeZoneDatabaseLoader(std::function<const date::tzdb*()> loader);

} // namespace platform::timezone_testing
