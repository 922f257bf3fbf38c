// Bus address text: what counts as an address, escaping a value for one, and
// finding the address in dbus-launch's output or a dbus-session file. Pure
// functions of their arguments; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kAddressVariable = "DBUS_SESSION_BUS_ADDRESS=";

// An address the bus library can use: not empty and not the autolaunch
// placeholder, which only libdbus itself knows how to resolve.
bool usableAddress(std::string_view address);

// Whether `text` reads as a bus address, "transport:key=value[,...]" with no
// blanks, quotes or control characters.
bool looksLikeAddress(std::string_view text);

// `text` without leading and trailing blanks (spaces, tabs, CR).
std::string_view trim(std::string_view text);

// The value of a "DBUS_SESSION_BUS_ADDRESS=..." line with one trailing ';'
// and one pair of surrounding quotes removed (shell syntax allows both).
std::string_view addressValue(std::string_view line);

// Calls `take` on each line of `text`, trimmed, until it returns an address.
template <typename Take>
std::optional<std::string> firstAddress(std::string_view text, Take take)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto address = take(line))
            return address;
    }
    return std::nullopt;
}

// The address on a "DBUS_SESSION_BUS_ADDRESS=..." line, if it is one.
std::optional<std::string> addressFromAssignment(std::string_view line);

// The first address in a dbus-session file: an assignment line as
// dbus-launch prints it, or a line that is an address and nothing else.
// Blank lines, '#' comments and other variables are skipped.
std::optional<std::string> addressFromSessionFile(std::string_view text);

// `value` escaped for use inside a bus address: every byte but letters,
// digits and "-_/." becomes %XX, so a ',', ';' or '=' in a value (a
// directory name, an IPv6 host's colons) cannot end it or add a key.
std::string escapeAddressValue(std::string_view value);

// `text` with its %XX escapes undone; nullopt when one is malformed.
std::optional<std::string> unescapeAddressValue(std::string_view text);

// One "key=value" of an address entry, the value unescaped.
struct AddressField {
    std::string key;
    std::string value;
};

// The key=value fields of an entry's part after "transport:"; nullopt when
// a field has no '=' or a malformed escape.
std::optional<std::vector<AddressField>> parseAddressFields(std::string_view text);

}  // namespace platform
