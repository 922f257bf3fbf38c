// The embedded faces (see fonts.S).
#pragma once

#include <cstddef>
#include <span>

extern "C" {
// A face's bytes run from its first symbol up to, but not including, its end symbol. The arrays
// have no declared size, so fontData() takes the length by subtracting the two addresses.
extern const unsigned char lark_font_regular[];
extern const unsigned char lark_font_regular_end[];
extern const unsigned char lark_font_bold[];
extern const unsigned char lark_font_bold_end[];
}

namespace lark::detail {

enum class FontStyle { Regular, Bold };

inline std::span<const unsigned char> fontData(FontStyle style)
{
    if (style == FontStyle::Bold)
        return {lark_font_bold, static_cast<std::size_t>(lark_font_bold_end - lark_font_bold)};
    return {lark_font_regular,
            static_cast<std::size_t>(lark_font_regular_end - lark_font_regular)};
}

}  // namespace lark::detail
