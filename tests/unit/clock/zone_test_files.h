// Files for the zone tests: the committed fixture zones, a scratch directory
// and the instants the tests look at.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zonetest {

namespace fs = std::filesystem;

// The directory holding the compiled test zones (Test/Slim, Fixed/...).
inline std::string fixtureDir()
{
    return BRIMLARK_ZONE_FIXTURES;
}

inline std::string fixture(const std::string& name)
{
    return fixtureDir() + "/" + name;
}

// Where tzdata keeps the real zones; tests needing one skip without it.
inline constexpr const char* kSystemZoneDir = "/usr/share/zoneinfo/";

inline bool haveSystemZone(const std::string& name)
{
    return fs::is_regular_file(kSystemZoneDir + name);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brimlark-zone-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The instant of a UTC civil time.
inline cctz::time_point<cctz::seconds> utcInstant(int y, int mo, int d, int h, int mi, int s)
{
    return cctz::convert(cctz::civil_second(y, mo, d, h, mi, s), cctz::utc_time_zone());
}

}  // namespace zonetest
