// Local wall-clock time for the clock label: zone choice, time text and a
// drift-free periodic ticker. No part of this file touches the display.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Zone files larger than this are refused (real ones are a few KiB).
inline constexpr std::size_t kMaxZoneFileSize = 10u * 1024u * 1024u;

// Where the zone rules look. Tests build one by hand; the program uses
// fromEnvironment().
struct ZoneSource {
    std::optional<std::string> tz;                 // TZ; nullopt when unset
    std::string localtimePath = "/etc/localtime";  // used when TZ is unset
    std::vector<std::string> searchRoots = {       // tried in order for zone names
        "/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/",
        "/etc/zoneinfo"};

    // Reads TZ from the process environment; the paths keep their defaults.
    static ZoneSource fromEnvironment();
};

// Picks the zone by these rules, in order, and loads it:
//   TZ unset                -> the file at localtimePath
//   TZ empty                -> UTC
//   one leading ':' dropped; nothing left -> UTC
//   leading '/'             -> that file
//   exactly "UTC"           -> UTC, no file read
//   anything else           -> <root>/<name> for the first root that loads
// A file loads when it is a regular TZif file of at most kMaxZoneFileSize
// bytes. A POSIX rule string is only ever tried as a file name. When nothing
// loads the result is UTC. Never prints. Thread-safe.
cctz::time_zone chooseZone(const ZoneSource& source);

// Loads a zone from TZif data already in memory (at most kMaxZoneFileSize
// bytes); nullopt when the data is refused. Nothing is read from disk.
// Thread-safe.
std::optional<cctz::time_zone> zoneFromData(std::string_view data);

// The process's zone: chosen from the environment at the first call and kept
// for the life of the process. Thread-safe.
const cctz::time_zone& localZone();

// "Time: HH:MM:SS" on the 12-hour dial (01..12, no AM/PM); always 14 characters.
std::string timeText(const cctz::civil_second& local);

// timeText() of the instant `when` in `zone`; fractions of a second are cut
// off (towards the past, also before 1970).
std::string timeText(std::chrono::system_clock::time_point when, const cctz::time_zone& zone);

// timeText() of the current wall-clock time in localZone(); fractions of a
// second are cut off. Thread-safe.
std::string currentTimeText();

// A periodic timer on CLOCK_MONOTONIC. The n-th tick falls due at
// creation + n * period, so the schedule never drifts. Ticks that fall due
// while nobody waits are not queued: the next wait() returns at once, once,
// and the schedule goes on. Owned and used by one thread.
class Ticker {
public:
    // Throws std::invalid_argument for a period that is not positive and
    // std::system_error when the timer cannot be made.
    explicit Ticker(std::chrono::nanoseconds period);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Blocks until the next tick is due. Returns how many due times passed
    // since the previous wait (1 when on time, more when held up); 0 only when
    // the timer cannot be read. Interrupted waits are resumed.
    std::uint64_t wait();

    // The monotonic time at which the ticker was made (start of the schedule).
    std::chrono::steady_clock::time_point start() const { return start_; }

private:
    int fd_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace platform
