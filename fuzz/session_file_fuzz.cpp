// The dbus-session file (/run/user/<uid>/dbus-session), in whatever shape it
// comes. For any text:
//  - an address taken from it is usable, reads as an address (no blanks,
//    quotes or control characters), and stands in the text as written;
//  - the bus discovery, reading the text from a file of that name, finds the
//    same address (text up to the 64 KiB it reads; tmpfs where there is one).
#include "address_text.h"
#include "fuzz_rule.h"
#include "platform/bus_address.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A runtime directory of the fuzzer's own, removed when the program ends.
class RuntimeDirectory {
public:
    RuntimeDirectory()
    {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                             : fs::temp_directory_path();
        std::string pattern = (base / "brimlark-session-fuzz-XXXXXX").string();
        fuzzing::require(mkdtemp(pattern.data()) != nullptr, "a runtime directory can be made");
        path_ = pattern;
    }
    ~RuntimeDirectory()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RuntimeDirectory(const RuntimeDirectory&) = delete;
    RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Makes the runtime directory at the first call.
const std::string& runtimeDirectory()
{
    static const RuntimeDirectory made;
    return made.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = platform::addressFromSessionFile(text);
    if (address) {
        require(platform::usableAddress(*address), "the address is usable");
        require(platform::looksLikeAddress(*address), "the address reads as one");
        require(text.find(*address) != std::string_view::npos, "the address stands in the text");
    }

    if (size > 64 * 1024)
        return 0;
    std::ofstream(runtimeDirectory() + "/dbus-session", std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(size));
    platform::BusEnvironment env;
    env.runtimeDir = runtimeDirectory();
    require(platform::findSessionBusAddress(env) == address,
            "the discovery reads the file as the parser does");
    return 0;
}
