// The local time zone: chosen once from the environment by fixed rules and
// loaded from TZif data. No part of this file touches the display.
#pragma once

#include <cctz/time_zone.h>

#include <cstddef>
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
// bytes that holds all its headers announce. A POSIX rule string is only ever
// tried as a file name. When nothing loads the result is UTC. Never prints.
// Thread-safe.
cctz::time_zone chooseZone(const ZoneSource& source);

// Loads a zone from TZif data already in memory (at most kMaxZoneFileSize
// bytes, holding every block its headers announce); nullopt when the data is
// refused. Nothing is read from disk. Thread-safe.
std::optional<cctz::time_zone> zoneFromData(std::string_view data);

// The process's zone: chosen from the environment at the first call and kept
// for the life of the process. Thread-safe.
const cctz::time_zone& localZone();

}  // namespace platform
