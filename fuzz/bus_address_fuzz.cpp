// Bus address text. For any bytes taken as a directory name:
//  - escapeAddressValue leaves only letters, digits, "-_/." and %xx escapes,
//    and unescaping gives the bytes back;
//  - "unix:path=/<dir>/<escaped>/bus" reads as an address, and sd-bus takes
//    it as one: starting the bus fails only because the socket is not there
//    (the path lies under a directory that does not exist, so no real socket
//    is ever reached) or, for a path too long for a socket, with E2BIG; never
//    with EINVAL, which would mean a bad escape.
// For the bytes taken as an address:
//  - one that reads as a usable address survives the shell syntax around it:
//    dbus-launch's output and a dbus-session file give it back, bare, quoted
//    or followed by ';'.
// For the bytes taken as the key=value fields of an address entry (what the
// bounded connection reads to find a tcp: host):
//  - each value is unescaped as the address syntax defines wherever that
//    syntax holds, and written out again with escapeAddressValue the fields
//    read back the same.
#include "address_text.h"
#include "fuzz_rule.h"
#include "platform/bus_address.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzzing::require;

// A directory that does not exist; ".." cannot climb out of a missing one.
constexpr std::string_view kMissingDirectory = "/nonexistent-brimlark-fuzz/";

// The value of a hex digit, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `text` with its %xx escapes decoded as the D-Bus address syntax defines
// them; nullopt when a '%' is not followed by two hex digits or a byte
// outside the optionally-escaped set stands bare. Written apart from the
// platform's reading on purpose: it is the oracle that reading is held to.
std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            continue;
        }
        const bool optional = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' ||
                              c == '.' || c == '\\' || c == '*';
        if (!optional)
            return std::nullopt;
        out += c;
    }
    return out;
}

// What sd-bus says to starting a connection to `address`.
int startBus(const std::string& address)
{
    sd_bus* bus = nullptr;
    require(sd_bus_new(&bus) >= 0, "sd_bus_new works");
    int r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0)
        r = sd_bus_start(bus);
    sd_bus_close_unref(bus);
    return r;
}

// Checks the escaping of `value` as part of a socket path.
void checkEscape(std::string_view value)
{
    const std::string escaped = platform::escapeAddressValue(value);
    const auto back = unescape(escaped);
    require(back.has_value(), "the escape is valid address syntax");
    require(*back == value, "unescaping gives the value back");

    const std::string address = "unix:path=" + platform::escapeAddressValue(kMissingDirectory) +
                                escaped + "/bus";
    require(platform::looksLikeAddress(address), "an escaped path makes an address");
    const int r = startBus(address);
    require(r == -ENOENT || r == -E2BIG, "sd-bus parses the escaped address");
}

// Checks that a usable address comes back out of the shell syntax around it.
void checkShellSyntax(std::string_view text)
{
    if (!platform::usableAddress(text) || !platform::looksLikeAddress(text) ||
        text.ends_with(';'))
        return;
    const std::string address(text);
    const std::string variable(platform::kAddressVariable);
    for (const std::string& line :
         {variable + address, variable + "'" + address + "';", variable + "\"" + address + "\"",
          variable + address + ";"}) {
        require(platform::parseDbusLaunchOutput("X=1\n" + line + "\nY=2\n") == address,
                "dbus-launch's output gives the address back");
        require(platform::addressFromSessionFile("# comment\n" + line + "\n") == address,
                "a dbus-session file gives the address back");
    }
    require(platform::addressFromSessionFile("\n  " + address + "\t\r\n") == address,
            "a bare address line gives the address back");
}

// Checks the reading of an entry's key=value fields.
void checkFields(std::string_view text)
{
    if (const auto strict = unescape(text))
        require(platform::unescapeAddressValue(text) == strict,
                "a valid escape is undone as the address syntax says");
    const auto fields = platform::parseAddressFields(text);
    if (!fields)
        return;
    std::string again;
    for (const platform::AddressField& field : *fields) {
        again += (again.empty() ? "" : ",") + field.key + "=" +
                 platform::escapeAddressValue(field.value);
    }
    const auto back = platform::parseAddressFields(again);
    require(back.has_value() && back->size() == fields->size(),
            "written-out fields read back");
    for (std::size_t i = 0; i < fields->size(); ++i)
        require((*back)[i].key == (*fields)[i].key && (*back)[i].value == (*fields)[i].value,
                "each field reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkEscape(text);
    checkShellSyntax(text);
    checkFields(text);
    return 0;
}
