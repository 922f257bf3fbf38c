// A colour as the drawing layer takes it: 8-bit red, green, blue and alpha,
// not premultiplied. The theme names its roles in it (widgets/theme.h).
#pragma once

#include <cstdint>

namespace lark::detail {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    // From 0xRRGGBBAA.
    static constexpr Color rgba(std::uint32_t v)
    {
        return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace lark::detail
