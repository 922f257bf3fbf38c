// The TZ value and the zone-name rules: chooseZone over a ZoneSource whose
// paths all lie in a fixture tree of the fuzzer's own. For any TZ value:
//  - the files opened are, in order, a prefix of those the rules name (TZ
//    unset: the localtime path; empty, ":" or "UTC": none; "/...": that file;
//    any other name: <root>/<name> for each non-empty root), and nothing is
//    read any other way (cctz itself opens nothing);
//  - the result is UTC exactly when every named file was tried and none
//    loaded.
// Input: the TZ value up to the first NUL byte, as getenv() would give it; a
// NUL first byte means TZ is unset. "$F" stands for the fixture tree's path,
// so that inputs can name its files absolutely.
//
// Every open() and fopen() of the program passes the wrappers below. While a
// choice runs on this thread they record the path, and open only paths inside
// the fixture tree, resolved beneath it (RESOLVE_BENEATH: neither ".." nor a
// symbolic link leads out), so fuzzed absolute paths never touch the
// machine's own files.

// The wrappers below define open() and fopen(); the fortified inline versions
// of the C library's headers would clash with them.
#undef _FORTIFY_SOURCE

#include "fuzz_rule.h"
#include "platform/zone.h"
#include "temp_dir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fuzzing::require;

// The paths opened on this thread while a choice runs; null otherwise.
thread_local std::vector<std::string>* opened = nullptr;

// The fixture tree, built by the constructor and removed by the destructor:
//   localtime                the localtime path (UTC-7)
//   outside                  a zone beside the roots, reachable by "../"
//   one/Test/Slim            root 1 (given with a trailing '/')
//   one/Fifo, one/Dir/, one/Text, one/Empty   files that must not load
//   two/Fixed/Plus0530, two/Test/Slim         root 3 (root 2 is empty)
//   two/UTC                  a zone named UTC, which the rules never read
//   two/Huge                 one byte over the size limit
//   two/Link                 an absolute symbolic link out of the tree
// It lies under /dev/shm where there is one.
class Fixtures {
public:
    Fixtures();
    ~Fixtures();
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;

    testsupport::TempDir dir{fuzzing::scratchBase()};  // removed with everything in it
    std::string root = dir.path();                     // its path
    int fd = -1;  // the directory, to open files beneath it
};

// The fixture tree, built at the first call.
const Fixtures& fixtures()
{
    static const Fixtures made;
    return made;
}

// Opens `path` only when it lies inside the fixture tree; ENOENT otherwise.
int openInsideFixtures(const char* path, int flags)
{
    const Fixtures& f = fixtures();
    const std::string_view p = path;
    if (!p.starts_with(f.root + "/")) {
        errno = ENOENT;
        return -1;
    }
    const std::string inside(p.substr(f.root.size() + 1));
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags) & ~static_cast<std::uint64_t>(O_CREAT);
    how.resolve = RESOLVE_BENEATH;
    return static_cast<int>(syscall(SYS_openat2, f.fd, inside.c_str(), &how, sizeof how));
}

// The next definition of `name` after this program's own (the C library's,
// or a sanitizer's interceptor).
template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Copies `from` to `to`, making the directories on the way.
void copyFile(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Writes `text` to a new file at `to`.
void writeFile(const fs::path& to, const std::string& text)
{
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << text;
}

Fixtures::Fixtures()
{
    const fs::path tree = root;
    const fs::path zones = BRIMLARK_ZONE_FIXTURES;
    copyFile(zones / "Fixed/Minus0700", tree / "localtime");
    copyFile(zones / "Fixed/Plus0530", tree / "outside");
    copyFile(zones / "Test/Slim", tree / "one/Test/Slim");
    require(mkfifo((tree / "one/Fifo").c_str(), 0600) == 0, "the FIFO can be made");
    fs::create_directories(tree / "one/Dir");
    writeFile(tree / "one/Text", "not a zone\n");
    writeFile(tree / "one/Empty", "");
    copyFile(zones / "Fixed/Plus0530", tree / "two/Fixed/Plus0530");
    copyFile(zones / "Test/Slim", tree / "two/Test/Slim");
    copyFile(zones / "Fixed/Plus0530", tree / "two/UTC");
    copyFile(zones / "Test/Slim", tree / "two/Huge");
    fs::resize_file(tree / "two/Huge", platform::kMaxZoneFileSize + 1);
    fs::create_symlink("/etc/localtime", tree / "two/Link");
    fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    require(fd >= 0, "the fixture tree can be opened");
}

Fixtures::~Fixtures()
{
    close(fd);
}

// `text` with every "$F" replaced by the fixture tree's path.
std::string expandFixtures(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "$F") {
            out += fixtures().root;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The files the rules name for `source`, in the order they are tried.
std::vector<std::string> namedFiles(const platform::ZoneSource& source)
{
    if (!source.tz)
        return {source.localtimePath};
    std::string_view name = *source.tz;
    if (name.starts_with(':'))
        name.remove_prefix(1);
    if (name.empty() || name == "UTC")
        return {};
    if (name.front() == '/')
        return {std::string(name)};
    std::vector<std::string> files;
    for (std::string_view root : source.searchRoots) {
        if (root.empty())
            continue;
        while (root.ends_with('/'))
            root.remove_suffix(1);
        files.push_back(std::string(root) + "/" + std::string(name));
    }
    return files;
}

// Whether `a` is where `b` begins.
bool isPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

// The wrappers every open() and fopen() of the program goes through.
extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    if (opened) {
        opened->push_back(path);
        return openInsideFixtures(path, flags);
    }
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" FILE* fopen(const char* path, const char* mode)
{
    if (opened) {
        opened->push_back(std::string("fopen ") + path);
        errno = ENOENT;
        return nullptr;
    }
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Fixtures& f = fixtures();
    platform::ZoneSource source;
    source.localtimePath = f.root + "/localtime";
    source.searchRoots = {f.root + "/one/", "", f.root + "/two"};
    if (input.empty() || input.front() != '\0')
        source.tz = expandFixtures(input.substr(0, input.find('\0')));

    std::vector<std::string> paths;
    opened = &paths;
    const cctz::time_zone zone = platform::chooseZone(source);
    opened = nullptr;

    const std::vector<std::string> named = namedFiles(source);
    require(isPrefix(paths, named), "only the files the rules name are opened, in order");
    if (zone == cctz::utc_time_zone())
        require(paths == named, "UTC only after every named file was tried");
    else
        require(!paths.empty(), "a zone other than UTC comes from a file");
    return 0;
}
