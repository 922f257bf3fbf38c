// The dbus-session file (/run/user/<uid>/dbus-session), in whatever shape it
// comes. For any text:
//  - an address taken from it is usable, reads as an address (no blanks,
//    quotes or control characters), and stands in the text as written;
//  - the bus discovery, reading the text from a file of that name, finds the
//    same address (text up to the 64 KiB it reads; tmpfs where there is one).
#include "address_text.h"
#include "fuzz_rule.h"
#include "platform/bus_address.h"
#include "temp_dir.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// A runtime directory of the fuzzer's own, made at the first call (in
// memory where /dev/shm is there) and removed when the program ends.
const std::string& runtimeDirectory()
{
    static const testsupport::TempDir made(fuzzing::scratchBase());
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
