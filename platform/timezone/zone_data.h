#pragma once

// On Windows the zone library reads no system database: the IANA text files
// ship with the program, with CLDR's table from Windows zone names to IANA
// ones, from which the computer's zone is found.

#include <string>

namespace platform::timezone_detail {

// The data\tzdata folder beside the executable (Windows only).
[[nodiscard]] std::string bundledZoneDataFolder();

} // namespace platform::timezone_detail
