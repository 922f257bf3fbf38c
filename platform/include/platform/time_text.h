// The clock's text: the local time of day on the 12-hour dial.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <string>

namespace platform {

// "Time: HH:MM:SS" on the 12-hour dial (01..12, no AM/PM); always 14 characters.
std::string timeText(const cctz::civil_second& local);

// timeText() of the instant `when` in `zone`; fractions of a second are cut
// off (towards the past, also before 1970).
std::string timeText(std::chrono::system_clock::time_point when, const cctz::time_zone& zone);

// timeText() of the current wall-clock time in localZone(); fractions of a
// second are cut off. Thread-safe.
std::string currentTimeText();

}  // namespace platform
