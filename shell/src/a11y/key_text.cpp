#include "a11y/key_text.h"

#include <xkbcommon/xkbcommon.h>

namespace lark::detail {

KeyText keyText(std::uint32_t keysym)
{
    KeyText out;
    const std::uint32_t c = xkb_keysym_to_utf32(keysym);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    char buffer[64];
    if (c != 0 && !control && xkb_keysym_to_utf8(keysym, buffer, sizeof buffer) > 0) {
        out.text = buffer;
        out.isText = true;
        return out;
    }
    // A keysym that has no name is written as its number; it says nothing.
    if (xkb_keysym_get_name(keysym, buffer, sizeof buffer) > 0 && buffer[0] != '0')
        out.text = buffer;
    return out;
}

}  // namespace lark::detail
