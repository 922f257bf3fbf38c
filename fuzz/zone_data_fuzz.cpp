// Zone data from outside (the file TZ names, /etc/localtime): the bytes that
// are handed to cctz. For any bytes:
//  - zoneFromData loads nothing that does not start with "TZif", and nothing
//    larger than kMaxZoneFileSize;
//  - the same bytes read from a file (TZ=/path) give the same zone, or UTC
//    where zoneFromData refuses them; the file one byte over the limit is
//    refused;
//  - a zone that loads answers lookups of instants, civil times and
//    transitions.
// The file is a memfd reached through /proc/self/fd, so no disk is touched.
#include "fuzz_rule.h"
#include "platform/zone.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzzing::require;

// The scratch file the bytes are written to, and the path that names it.
struct MemoryFile {
    int fd = -1;
    std::string path;
};

// Makes the scratch file once.
const MemoryFile& scratchFile()
{
    static const MemoryFile file = [] {
        MemoryFile made;
        made.fd = memfd_create("zone-data", MFD_CLOEXEC);
        require(made.fd >= 0, "memfd_create works");
        made.path = "/proc/self/fd/" + std::to_string(made.fd);
        return made;
    }();
    return file;
}

// Replaces the scratch file's content with `bytes`.
void writeScratch(std::string_view bytes)
{
    const MemoryFile& file = scratchFile();
    require(ftruncate(file.fd, 0) == 0, "the scratch file can be emptied");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
        require(n > 0, "the scratch file can be written");
        done += static_cast<std::size_t>(n);
    }
}

cctz::time_zone fromFile(const std::string& path)
{
    platform::ZoneSource source;
    source.tz = path;
    return platform::chooseZone(source);
}

using Instant = cctz::time_point<cctz::seconds>;

// Instants from 1901 to 2603, around the ends of 32-bit time.
constexpr std::int64_t kInstants[] = {-2147483648LL, -1000000000LL, 0, 1000000000LL,
                                      2147483647LL, 4000000000LL, 20000000000LL};

Instant instant(std::int64_t seconds)
{
    return Instant(cctz::seconds(seconds));
}

// Whether `a` and `b` agree at every probe instant and civil time.
bool sameZone(const cctz::time_zone& a, const cctz::time_zone& b)
{
    for (const std::int64_t s : kInstants) {
        const auto x = a.lookup(instant(s));
        const auto y = b.lookup(instant(s));
        if (x.offset != y.offset || x.is_dst != y.is_dst || std::string(x.abbr) != y.abbr)
            return false;
        const cctz::civil_second civil = x.cs;
        const auto p = a.lookup(civil);
        const auto q = b.lookup(civil);
        if (p.kind != q.kind || p.pre != q.pre || p.post != q.post)
            return false;
    }
    return true;
}

// Asks a loaded zone everything the clock could ask it, and where its
// transitions lie: none of it may fail or crash.
void probe(const cctz::time_zone& zone)
{
    cctz::time_zone::civil_transition transition;
    for (const std::int64_t s : kInstants) {
        const auto at = zone.lookup(instant(s));
        require(at.abbr != nullptr, "a looked-up instant has an abbreviation");
        zone.lookup(cctz::civil_second(at.cs.year(), at.cs.month(), at.cs.day(), 2, 30, 0));
        zone.next_transition(instant(s), &transition);
        zone.prev_transition(instant(s), &transition);
    }
    zone.next_transition(Instant::min(), &transition);
    zone.prev_transition(Instant::max(), &transition);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cctz::time_zone utc = cctz::utc_time_zone();

    const auto fromData = platform::zoneFromData(bytes);
    if (!bytes.starts_with("TZif"))
        require(!fromData, "only data that starts with TZif loads");

    writeScratch(bytes);
    const cctz::time_zone read = fromFile(scratchFile().path);
    if (fromData) {
        require(read != utc, "a file loads when its bytes load");
        require(sameZone(*fromData, read), "a file gives the zone its bytes give");
        probe(*fromData);
    } else {
        require(read == utc, "a file whose bytes are refused gives UTC");
    }

    // The same bytes followed by zeros up to one byte over the limit.
    require(ftruncate(scratchFile().fd, static_cast<off_t>(platform::kMaxZoneFileSize + 1)) == 0,
            "the scratch file can grow");
    require(fromFile(scratchFile().path) == utc, "a file over the limit is refused");
    static std::string oversize(platform::kMaxZoneFileSize + 1, '\0');
    std::copy(bytes.begin(), bytes.end(), oversize.begin());
    require(!platform::zoneFromData(oversize), "data over the limit is refused");
    return 0;
}
