// dbus-launch's output, whatever the command on PATH prints. For any text,
// an address taken from it is usable, reads as an address (no blanks, quotes
// or control characters), and comes from a line that starts with
// DBUS_SESSION_BUS_ADDRESS=.
#include "address_text.h"
#include "fuzz_rule.h"
#include "platform/bus_address.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzzing::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = platform::parseDbusLaunchOutput(text);
    if (!address)
        return 0;
    require(platform::usableAddress(*address), "the address is usable");
    require(platform::looksLikeAddress(*address), "the address reads as one");
    bool found = false;
    std::string_view rest = text;
    while (!found && !rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = platform::trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        found = line.starts_with(platform::kAddressVariable) &&
                line.find(*address, platform::kAddressVariable.size()) != std::string_view::npos;
    }
    require(found, "the address comes from a DBUS_SESSION_BUS_ADDRESS= line");
    return 0;
}
