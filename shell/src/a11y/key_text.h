// What a key says to a screen reader: the character its keysym types, or
// else the keysym's name ("Tab", "KP_Up", "Shift_L"), as screen readers
// echo keys and match their commands by it.
#pragma once

#include <cstdint>
#include <string>

namespace lark::detail {

struct KeyText {
    std::string text;
    bool isText = false;  // text is the character typed
    friend bool operator==(const KeyText&, const KeyText&) = default;
};

// The printable character `keysym` types, as UTF-8; for a keysym that types
// none, or only a control character (Tab, Return, Escape, Delete), its name;
// "" for a keysym that has no name. Any thread; needs no display.
KeyText keyText(std::uint32_t keysym);

}  // namespace lark::detail
