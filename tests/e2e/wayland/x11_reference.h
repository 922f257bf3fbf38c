// What the window should show on Wayland, as the same program draws it on
// X11: the client started on an Xvfb of its own, with no window manager, at
// LARK_SCALE = the Wayland output's scale (on Wayland the window is drawn at
// the output's scale times LARK_SCALE) and the same look (LARK_VARIANT and
// the rest, as the test passes them), its window given the asked size, and
// its pixels read once its frames are done, the keyboard focus given where
// the Wayland window has it. The clock differs between two
// runs; compare with differences() and its mask.
#pragma once

#include "image.h"

#include <map>
#include <optional>
#include <string>

namespace e2e {

struct ReferenceOptions {
    std::string program;  // the client's path
    // The Wayland output's scale. X11 rounds the scale to tenths: a scale
    // of other steps (1.25) has no X11 window to compare with.
    double scale = 1;
    // The window's size in pixels; unset, the size it opens at.
    std::optional<std::pair<int, int>> size;
    // Whether the window has the keyboard focus: a window without it is
    // drawn in its inactive look.
    bool focused = false;
    // Environment on top of the X11 session's (a value sets, nullopt removes).
    std::map<std::string, std::optional<std::string>> env;
};

// The window's pixels on X11; throws std::runtime_error with what went
// wrong when the client or its window did not come, or its frames did not
// settle.
Image x11Reference(const ReferenceOptions& options);

// The clock's area in a capture of the dark look at any scale: the toolbar
// row between Update All's fill and About's; empty when the capture shows no
// four toolbar fills.
Rect clockArea(const Image& image, double scale);

// Where `actual` differs from `expected` outside `mask`: empty when nowhere,
// else the first differing pixel, both colours, and how many differ (a size
// that differs is said as such).
std::string differences(const Image& expected, const Image& actual, Rect mask);

}  // namespace e2e
