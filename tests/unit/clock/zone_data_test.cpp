// Loading zone data through our hook into cctz: data from memory, nothing
// read by cctz itself, and no stale zones from cctz's name cache.
#include "platform/zone.h"
#include "zone_test_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::chooseZone;
using platform::zoneFromData;
using platform::ZoneSource;
using zonetest::fixture;

// Appends `value` big-endian in `bytes` bytes.
void putBigEndian(std::string& out, std::int64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
}

// A TZif v2 zone with one fixed offset and no transitions, built in memory.
std::string fixedOffsetZoneData(int offsetSeconds, const std::string& abbr,
                                const std::string& footer)
{
    std::string header = "TZif2";
    header += std::string(15, '\0');
    for (const int count : {0, 0, 0, 0, 1, static_cast<int>(abbr.size() + 1)})
        putBigEndian(header, count, 4);  // isut, isstd, leap, time, type, char counts
    std::string body;
    putBigEndian(body, offsetSeconds, 4);
    body += '\0';  // not daylight time
    body += '\0';  // abbreviation index
    body += abbr;
    body += '\0';
    return header + body + header + body + "\n" + footer + "\n";
}

std::optional<std::string> getEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name), saved_(getEnv(name))
    {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

const auto kProbe = zonetest::utcInstant(2026, 1, 15, 12, 0, 0);

// Works only if our hook replaced the weak one in libcctz: these bytes exist
// nowhere on disk, so cctz's own file reading could not have found them.
TEST(ZoneData, LoadsFromBytesInMemory)
{
    const std::string data = fixedOffsetZoneData(3 * 3600 + 45 * 60, "XQT", "XQT-3:45");
    const std::optional<cctz::time_zone> zone = zoneFromData(data);
    ASSERT_TRUE(zone.has_value());
    const auto seen = zone->lookup(kProbe);
    EXPECT_EQ(seen.offset, 3 * 3600 + 45 * 60);
    EXPECT_STREQ(seen.abbr, "XQT");
    EXPECT_EQ(seen.cs, cctz::civil_second(2026, 1, 15, 15, 45, 0));
}

TEST(ZoneData, RefusesDataThatIsNotAZone)
{
    const std::string good = zonetest::readFile(fixture("Fixed/Plus0530"));
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string oversize = good;
    oversize.resize(platform::kMaxZoneFileSize + 1, '\0');
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"magic only", "TZif"},
        {"text", "Europe/Paris\n"},
        {"wrong magic", badMagic},
        {"truncated", good.substr(0, good.size() / 2)},
        {"no footer end", good.substr(0, good.size() - 1)},
        {"over the size limit", oversize},
    };
    for (const auto& [label, data] : cases)
        EXPECT_FALSE(zoneFromData(data).has_value()) << label;
    EXPECT_TRUE(zoneFromData(good).has_value());
}

// A TZif header of `version` announcing `counts`: isut, isstd, leap, time,
// type and char counts.
std::string tzifHeader(char version, const std::array<std::uint32_t, 6>& counts)
{
    std::string header = "TZif";
    header += version;
    header += std::string(15, '\0');
    for (const std::uint32_t count : counts)
        putBigEndian(header, count, 4);
    return header;
}

// The largest this process has been, in bytes.
std::uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// cctz sets aside room for a whole data block, as the header counts it,
// before it reads a byte of it: each of these few bytes would cost a
// gigabyte or more, and seconds, unless it is refused first.
TEST(ZoneData, RefusesHeadersThatAnnounceMoreThanFollows)
{
    const std::string emptyV2 = tzifHeader('2', {0, 0, 0, 0, 0, 0});
    const std::pair<const char*, std::string> cases[] = {
        {"version 1 announcing 1.2 GB of abbreviations",
         tzifHeader('\0', {0, 0, 0, 65536, 262144, 1297612800}) + "XST"},
        {"version 1 announcing 30 GB",
         tzifHeader('\0', {0x7fffffff, 0x7fffffff, 0, 0x7fffffff, 0x7fffffff, 0x7fffffff})},
        {"version 2 whose second header announces 1.5 GB of types",
         emptyV2 + tzifHeader('2', {0, 0, 0, 0, 0x10000000, 4}) + "XST"},
        {"version 2 announcing a first block past the end",
         tzifHeader('2', {0, 0, 0, 0x10000000, 1, 4}) + emptyV2},
        {"version 2 without its second header", emptyV2 + "TZif2"},
    };
    for (const auto& [label, data] : cases) {
        const std::uint64_t before = peakResidentBytes();
        EXPECT_FALSE(zoneFromData(data).has_value()) << label;
        EXPECT_LT(peakResidentBytes() - before, 64u << 20) << label << ": memory was set aside";
    }
    EXPECT_TRUE(zoneFromData(fixedOffsetZoneData(3600, "XOT", "XOT-1")).has_value())
        << "a whole zone still loads";
}

// cctz must not read a file we did not choose, whatever name it is given.
TEST(ZoneData, CctzReadsNoFilesOfItsOwn)
{
    const ScopedEnv tzdir("TZDIR", zonetest::fixtureDir());
    const ScopedEnv tz("TZ", "Fixed/Plus0530");
    const std::string names[] = {
        "Fixed/Plus0530", fixture("Fixed/Plus0530"), "localtime", "Europe/Paris",
        "/usr/share/zoneinfo/Europe/Paris", "/etc/localtime",
    };
    for (const std::string& name : names) {
        cctz::time_zone zone;
        EXPECT_FALSE(cctz::load_time_zone(name, &zone)) << name;
        EXPECT_EQ(zone, cctz::utc_time_zone()) << name;
    }
    EXPECT_EQ(cctz::local_time_zone(), cctz::utc_time_zone());
}

TEST(ZoneData, TzdirDoesNotAddARoot)
{
    zonetest::ScratchDir empty;
    const ScopedEnv tzdir("TZDIR", zonetest::fixtureDir());
    ZoneSource source;
    source.tz = "Fixed/Plus0530";
    source.searchRoots = {empty.path()};
    EXPECT_EQ(chooseZone(source), cctz::utc_time_zone());
}

// The same path with new contents gives the new zone, and the old one stays as it was.
TEST(ZoneData, SamePathWithNewContentsIsLoadedAfresh)
{
    zonetest::ScratchDir tmp;
    const std::string path = tmp / "Zone";
    ZoneSource source;
    source.tz = path;

    zonetest::writeFile(path, zonetest::readFile(fixture("Fixed/Plus0530")));
    const cctz::time_zone first = chooseZone(source);
    zonetest::writeFile(path, zonetest::readFile(fixture("Fixed/Minus0700")));
    const cctz::time_zone second = chooseZone(source);
    zonetest::writeFile(path, "garbage");
    const cctz::time_zone third = chooseZone(source);

    EXPECT_EQ(first.lookup(kProbe).offset, 5 * 3600 + 30 * 60);
    EXPECT_EQ(second.lookup(kProbe).offset, -7 * 3600);
    EXPECT_EQ(third, cctz::utc_time_zone());

    source.tz = "Zone";
    source.searchRoots = {tmp.path()};
    zonetest::writeFile(path, zonetest::readFile(fixture("Fixed/Plus0530")));
    EXPECT_EQ(chooseZone(source).lookup(kProbe).offset, 5 * 3600 + 30 * 60);
}

TEST(ZoneData, ThreadsLoadingAtOnceEachGetTheirOwnZone)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            const bool plus = t % 2 == 0;
            const std::string data =
                zonetest::readFile(fixture(plus ? "Fixed/Plus0530" : "Fixed/Minus0700"));
            const int expected = plus ? 5 * 3600 + 30 * 60 : -7 * 3600;
            for (int round = 0; round < kRounds; ++round) {
                const auto zone = zoneFromData(data);
                if (!zone || zone->lookup(kProbe).offset != expected)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
