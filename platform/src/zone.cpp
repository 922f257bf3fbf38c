// Zone choice and loading. We read zone files ourselves and hand their bytes
// to cctz through its zone_info_source_factory hook; the hook serves only the
// data the calling thread registered under a one-off name, so cctz never
// opens a file on its own (TZDIR, "localtime" and the like have no effect).
// Threads: any thread may load; the handoff to the hook is thread-local
// (cctz calls the hook on the loading thread), and the name counter is
// atomic, so no lock is needed.
#include "platform/zone.h"

#include <cctz/zone_info_source.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kZoneMagic = "TZif";
// A TZif header (RFC 8536): magic, version, 15 reserved bytes, then six
// big-endian 32-bit counts.
constexpr std::size_t kTzifHeaderSize = 44;

// Zone data waiting to be picked up by the hook on this thread.
struct PendingZone {
    const std::string* name = nullptr;
    std::string_view data;
};

thread_local PendingZone pendingZone;

// Registers `data` under `name` for this thread while it lives.
class PendingZoneScope {
public:
    PendingZoneScope(const std::string& name, std::string_view data)
    {
        pendingZone = {&name, data};
    }
    ~PendingZoneScope() { pendingZone = {}; }
    PendingZoneScope(const PendingZoneScope&) = delete;
    PendingZoneScope& operator=(const PendingZoneScope&) = delete;
};

// Serves zone data from memory, like fread/fseek on a file. The data must
// outlive the source; cctz drops the source before load_time_zone returns.
class MemoryZoneSource final : public cctz::ZoneInfoSource {
public:
    explicit MemoryZoneSource(std::string_view data) : data_(data) {}

    std::size_t Read(void* ptr, std::size_t size) override
    {
        const std::size_t n = std::min(size, data_.size());
        if (n > 0)
            std::memcpy(ptr, data_.data(), n);
        data_.remove_prefix(n);
        return n;
    }

    int Skip(std::size_t offset) override
    {
        if (offset > data_.size())
            return -1;
        data_.remove_prefix(offset);
        return 0;
    }

private:
    std::string_view data_;
};

// The hook: the data registered on this thread for exactly this name, or
// nothing. Never falls back to cctz's own file reading.
std::unique_ptr<cctz::ZoneInfoSource> servePendingZone(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>&)
{
    if (pendingZone.name == nullptr || name != *pendingZone.name)
        return nullptr;
    return std::make_unique<MemoryZoneSource>(pendingZone.data);
}

// A name cctz has never seen, so its name cache cannot hand back an older zone.
// The prefix keeps clear of the names cctz handles without the hook ("UTC",
// "Fixed/...", "libc:...").
std::string oneOffZoneName()
{
    static std::atomic<std::uint64_t> counter{0};
    return "brimlark-zone-data/" + std::to_string(counter.fetch_add(1) + 1);
}

// Closes a descriptor when it goes out of scope.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// The whole content of the regular file at `path`, or nullopt when it is not
// a regular file, is larger than kMaxZoneFileSize or cannot be read.
std::optional<std::string> readZoneFile(const std::string& path)
{
    // O_NONBLOCK so that opening a FIFO named like a zone does not hang.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd == -1)
        return std::nullopt;
    const FdCloser closer(fd);

    struct stat info {};
    if (fstat(fd, &info) == -1 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxZoneFileSize)
        return std::nullopt;

    // Read up to one byte past the limit: the file may have grown since fstat.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > kMaxZoneFileSize)
                return std::nullopt;
            data.resize(std::min(data.size() * 2, kMaxZoneFileSize + 1));
        }
        const ssize_t n = read(fd, data.data() + used, data.size() - used);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return data;
}

// The zone in the file at `path`, or nullopt when the file does not load.
std::optional<cctz::time_zone> zoneFromFile(const std::string& path)
{
    const std::optional<std::string> data = readZoneFile(path);
    if (!data)
        return std::nullopt;
    return zoneFromData(*data);
}

// The big-endian 32-bit count at `at` in a TZif header.
std::uint64_t headerCount(std::string_view header, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(header[at + i]);
    return value;
}

// The length of the data block that a TZif header announces, for times of
// `timeSize` bytes (4 in the first block, 8 in the second).
std::uint64_t announcedBlock(std::string_view header, std::uint64_t timeSize)
{
    const std::uint64_t isutcnt = headerCount(header, 20);
    const std::uint64_t isstdcnt = headerCount(header, 24);
    const std::uint64_t leapcnt = headerCount(header, 28);
    const std::uint64_t timecnt = headerCount(header, 32);
    const std::uint64_t typecnt = headerCount(header, 36);
    const std::uint64_t charcnt = headerCount(header, 40);
    return timecnt * (timeSize + 1) + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) +
           isstdcnt + isutcnt;
}

// Whether `data` holds every header and data block that its TZif headers
// announce (the second pair only from version 2 on). cctz sets aside room for
// a whole block before it reads any of it, so a few bytes whose counts claim
// gigabytes would otherwise cost gigabytes and seconds, or end the program.
bool announcedDataPresent(std::string_view data)
{
    if (data.size() < kTzifHeaderSize)
        return false;
    std::uint64_t end = kTzifHeaderSize + announcedBlock(data, 4);
    if (data[4] != '\0') {
        if (end + kTzifHeaderSize > data.size())
            return false;
        const std::string_view second = data.substr(static_cast<std::size_t>(end));
        end += kTzifHeaderSize + announcedBlock(second, 8);
    }
    return end <= data.size();
}

// `root` and `name` joined by exactly one '/'.
std::string joinZonePath(std::string_view root, std::string_view name)
{
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    std::string path(root);
    path += '/';
    path += name;
    return path;
}

}  // namespace

std::optional<cctz::time_zone> zoneFromData(std::string_view data)
{
    if (data.size() > kMaxZoneFileSize || data.substr(0, kZoneMagic.size()) != kZoneMagic ||
        !announcedDataPresent(data))
        return std::nullopt;
    const std::string name = oneOffZoneName();
    const PendingZoneScope pending(name, data);
    cctz::time_zone zone;
    if (!cctz::load_time_zone(name, &zone))
        return std::nullopt;
    return zone;
}

ZoneSource ZoneSource::fromEnvironment()
{
    ZoneSource source;
    if (const char* tz = std::getenv("TZ"))
        source.tz = tz;
    return source;
}

cctz::time_zone chooseZone(const ZoneSource& source)
{
    const cctz::time_zone utc = cctz::utc_time_zone();
    if (!source.tz)
        return zoneFromFile(source.localtimePath).value_or(utc);

    std::string_view name = *source.tz;
    if (!name.empty() && name.front() == ':')
        name.remove_prefix(1);
    if (name.empty())
        return utc;
    if (name.front() == '/')
        return zoneFromFile(std::string(name)).value_or(utc);
    if (name == "UTC")
        return utc;

    for (const std::string& root : source.searchRoots) {
        if (root.empty())
            continue;  // would turn the name into an absolute path
        if (std::optional<cctz::time_zone> zone = zoneFromFile(joinZonePath(root, name)))
            return *zone;
    }
    return utc;
}

const cctz::time_zone& localZone()
{
    static const cctz::time_zone zone = chooseZone(ZoneSource::fromEnvironment());
    return zone;
}

}  // namespace platform

// Replaces the weak default in libcctz: cctz gets zone data only from us.
namespace cctz_extension {
ZoneInfoSourceFactory zone_info_source_factory = platform::servePendingZone;
}  // namespace cctz_extension
