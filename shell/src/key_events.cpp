#include "key_events.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <ctime>

namespace lark::detail {
namespace {

// Appends code point `c` to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns the character `keysym` types; 0 for a keysym that types none (or
// one of the legacy national sets, which are named instead).
char32_t characterOf(std::uint32_t keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return keysym;  // Latin-1 keysyms are their code points
    if (keysym >= 0x1000100 && keysym <= 0x110FFFF)
        return keysym - 0x1000000;  // Unicode keysyms
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9)
        return U'0' + (keysym - 0xFFB0);  // KP_0 .. KP_9
    switch (keysym) {
    case 0xFF80: return U' ';  // KP_Space
    case 0xFFAA: return U'*';  // KP_Multiply
    case 0xFFAB: return U'+';  // KP_Add
    case 0xFFAC: return U',';  // KP_Separator
    case 0xFFAD: return U'-';  // KP_Subtract
    case 0xFFAE: return U'.';  // KP_Decimal
    case 0xFFAF: return U'/';  // KP_Divide
    case 0xFFBD: return U'=';  // KP_Equal
    }
    return 0;
}

// Reads CLOCK_MONOTONIC in milliseconds, wrapping as X's timestamps do.
std::int32_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

}  // namespace

KeyText keyText(std::uint32_t keysym)
{
    KeyText out;
    if (const char32_t c = characterOf(keysym)) {
        appendUtf8(out.text, c);
        out.isText = true;
        return out;
    }
    if (const char* name = XKeysymToString(keysym))
        out.text = name;
    return out;
}

a11y::DeviceEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed)
{
    a11y::DeviceEvent e;
    e.pressed = pressed;
    e.keycode = keycode;
    e.modifiers = state;
    e.timestamp = nowMs();
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    if (display && XkbLookupKeySym(display, static_cast<KeyCode>(keycode), state, &consumed, &keysym) &&
        keysym != NoSymbol) {
        e.keysym = static_cast<std::int32_t>(keysym);
        const KeyText text = keyText(static_cast<std::uint32_t>(keysym));
        e.text = text.text;
        e.isText = text.isText;
    }
    return e;
}

}  // namespace lark::detail
