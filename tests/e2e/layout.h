// Where the client draws what at scale 1, and how the tests find its
// buttons in a capture.
#pragma once

#include "image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace layout {

constexpr uint32_t kBackground = 0x171718;
constexpr uint32_t kButtonFill = 0x28292e;
constexpr uint32_t kHoverFill = 0x34353a;
constexpr uint32_t kFocusFill = 0x213450;
constexpr uint32_t kSeparator = 0x000000;
constexpr uint32_t kCaption = 0xf3f3f3;

// The colours of one variant of the look, 0xRRGGBB. The tap effect starts in
// tapEffect at tapAlpha (of 255) over the button's background.
struct Palette {
    const char* name;
    uint32_t background;
    uint32_t buttonFill;
    uint32_t hoverFill;
    uint32_t focusFill;
    uint32_t separator;
    uint32_t text;
    uint32_t tapEffect;
    int tapAlpha;
};

constexpr Palette kDarkPalette{"dark",      kBackground, kButtonFill, kHoverFill, kFocusFill,
                               kSeparator, kCaption,    0xffffff,    0x66};
constexpr Palette kLightPalette{"light",  0xffffff, 0xf5f5f5, 0xe7e7e7, 0xcddff7,
                                0xe3e3e3, 0x565656, 0x000000, 0x19};

constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr int kInset = 4;
constexpr int kContentRight = 896;  // exclusive
constexpr int kToolbarTop = 4;
constexpr int kRowHeight = 36;
constexpr int kFillScanY = 10;  // inside the toolbar fills, above their captions
constexpr int kSeparatorY = 44;
constexpr std::array<int, 3> kRowTops = {49, 89, 129};
constexpr int kDrawnBottom = 165;  // nothing is drawn from this row down
constexpr int kLabelLeft = 12;

// Every button, in keyboard focus order.
enum class Target { Refresh, UpdateAll, About, Settings, Download1, Download2, Download3 };
constexpr int kTargetCount = 7;

bool isToolbar(Target target);
int rowOf(Target target);  // 0..2 for a Download button
// The line one tap on `target` writes (to stderr for the toolbar, stdout otherwise).
std::string tapLine(Target target);
std::string name(Target target);

// The buttons as found in a capture of the first frame.
struct Found {
    std::array<e2e::Rect, 4> toolbar;       // fills, scanned along kFillScanY
    std::array<e2e::Rect, 3> downloadInk;   // caption ink of each row's Download
    e2e::Rect clock;                        // between Update All and About
};

// The buttons, once the capture shows exactly four toolbar fills and a
// Download caption in each row, in `palette`'s colours; nullopt before that.
std::optional<Found> find(const e2e::Image& image, const Palette& palette = kDarkPalette);

// A point to click on `target`.
e2e::Point clickPoint(const Found& found, Target target);
// A pixel that shows `target`'s background: above the caption, inside the button.
e2e::Point backgroundPoint(const Found& found, Target target);

}  // namespace layout
