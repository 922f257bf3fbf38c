/*
 * Recognises, extracts, escapes and splits D-Bus address text without touching files, processes or
 * shared state. Text from a session file or a launch command goes line by line through trimming,
 * then stripping of the assignment's shell syntax, and is returned only if it passes both the
 * placeholder check and the shape check. Escaping and unescaping are inverses, and field parsing
 * unescapes each value only after the separators have been found.
 */
#include "address_text.h"

#include <cstdio>

namespace platform {

bool usableAddress(std::string_view address)
{
    return !address.empty() && address != "autolaunch:";
}

bool looksLikeAddress(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    // The cast matters where char is signed: a byte from 0x80 up would be negative there, compare
    // below the space and be refused.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\'' || c == '"' || c == 0x7f)
            return false;
    }
    return text.find('=', colon) != std::string_view::npos;
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view addressValue(std::string_view line)
{
    // The line must start with kAddressVariable, since its length is cut off unchecked;
    // addressFromAssignment() tests that first.
    std::string_view value = trim(line.substr(kAddressVariable.size()));
    // The semicolon goes before the quotes because it stands outside them: 'unix:path=/x'; loses
    // the ';' first, then the pair.
    if (!value.empty() && value.back() == ';')
        value = trim(value.substr(0, value.size() - 1));
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::string> addressFromAssignment(std::string_view line)
{
    if (!line.starts_with(kAddressVariable))
        return std::nullopt;
    const std::string_view value = addressValue(line);
    if (!usableAddress(value) || !looksLikeAddress(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> addressFromSessionFile(std::string_view text)
{
    return firstAddress(text, [](std::string_view line) -> std::optional<std::string> {
        if (line.empty() || line.front() == '#')
            return std::nullopt;
        if (line.starts_with(kAddressVariable))
            return addressFromAssignment(line);
        if (usableAddress(line) && looksLikeAddress(line))
            return std::string(line);
        return std::nullopt;
    });
}

std::string escapeAddressValue(std::string_view value)
{
    std::string out;
    for (const char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' ||
                           c == '.';
        if (plain) {
            out += c;
        } else {
            char hex[4];
            // Without the cast a negative char would widen to a large unsigned number and print
            // more than two digits. A ',' comes out as %2c.
            std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

namespace {

// The value of a hex digit; -1 when `c` is none.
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

}  // namespace

std::optional<std::string> unescapeAddressValue(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A digit past the end counts as invalid, so text ending in "%2" is refused rather than
        // read out of bounds.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%2c" this is 2 * 16 + 12 = 44, a comma.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::vector<AddressField>> parseAddressFields(std::string_view text)
{
    std::vector<AddressField> fields;
    while (!text.empty()) {
        // Splitting comes before unescaping, so a comma written as %2c stays inside its value.
        // Empty text gives an empty list and one trailing comma is accepted, but an empty field
        // before a comma fails for want of '='.
        const auto comma = text.find(',');
        const std::string_view field = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const auto eq = field.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        auto value = unescapeAddressValue(field.substr(eq + 1));
        if (!value)
            return std::nullopt;
        fields.push_back({std::string(field.substr(0, eq)), std::move(*value)});
    }
    return fields;
}

}  // namespace platform
