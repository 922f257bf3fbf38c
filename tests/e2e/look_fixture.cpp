/*
 * Judges whether captured frames are in one palette's colours, and sets up the bus and portal that
 * decide which palette the client picks. look::mismatch() does the judging: it compares flat areas
 * placed from the constants and the Found rectangles, then the ink of one caption, and describes
 * the first difference. waitForLook() repeats it until a frame passes, while keepsLook() repeats
 * it until one fails. Both, like hoverShows(), use the fixture's found_, so the window must have
 * been launched and its buttons located before they are called.
 */
#include "look_fixture.h"

#include <algorithm>
#include <cstdlib>

using namespace layout;
using e2e::Image;
using e2e::Rect;

namespace {

// How far anti-aliased ink may stay from the text colour at its strongest.
constexpr int kTextTolerance = 3;

// An area that shows one colour when the look is right.
struct FlatArea {
    std::string what;
    Rect area;
    uint32_t rgb;
};

// The areas of a scale-1 frame and the colour each shows in `palette`.
std::vector<FlatArea> flatAreas(const Found& found, const Palette& palette)
{
    const uint32_t bg = palette.background;
    // Each strip stops short of what is drawn next: the gap under the toolbar covers y 40 to 43,
    // before the separator at 44, and the gap between rows covers 85 to 88, before row 2 at 89.
    std::vector<FlatArea> areas = {
        {"top inset", {0, 0, kWidth, kInset}, bg},
        {"left inset", {0, 0, kInset, kHeight}, bg},
        {"right inset", {kContentRight, 0, kWidth - kContentRight, kHeight}, bg},
        {"gap under the toolbar", {0, kToolbarTop + kRowHeight, kWidth, 4}, bg},
        {"gap between rows 1 and 2", {0, kRowTops[0] + kRowHeight, kWidth, 4}, bg},
        {"below the last row", {0, kDrawnBottom, kWidth, kHeight - kDrawnBottom}, bg},
        {"separator", {kInset, kSeparatorY, kContentRight - kInset, 1}, palette.separator},
    };
    for (size_t i = 0; i < found.toolbar.size(); ++i) {
        const Rect r = found.toolbar[i];
        const std::string button = name(static_cast<Target>(i));
        // Clear of the corner arcs (radius 5) and of the caption in the middle.
        const uint32_t fill = palette.buttonFill;
        // For a fill 36 high, the side strips are 24 high and cover offsets 6 to 29, between the
        // top strip (0 to 4) and the bottom one (31 to 35). Across, 5 pixels are left out at
        // either end.
        const int across = r.width - 10;
        const int down = r.height - 12;
        areas.push_back({button + " fill, top", {r.x + 5, r.y, across, 5}, fill});
        areas.push_back({button + " fill, bottom", {r.x + 5, r.bottom() - 5, across, 5}, fill});
        areas.push_back({button + " fill, left", {r.x, r.y + 6, 4, down}, fill});
        areas.push_back({button + " fill, right", {r.right() - 4, r.y + 6, 4, down}, fill});
    }
    for (size_t row = 0; row < found.downloadInk.size(); ++row) {
        // Two pixels clear of the caption's faintest ink, which differs a
        // little between the variants.
        const int right = found.downloadInk[row].right() + 2;
        areas.push_back({"right of Download " + std::to_string(row + 1) + "'s caption",
                         {right, kRowTops[row], kWidth - right, kRowHeight},
                         bg});
    }
    return areas;
}

// The pixel of `area` that differs most from `background`.
uint32_t strongestInk(const Image& image, Rect area, uint32_t background)
{
    const Rect r = e2e::clip(image, area);
    // Starting from the background means that an area without ink returns the background itself,
    // which the caller then reports as the wrong text colour.
    uint32_t strongest = background;
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (look::colourDistance(image.at(x, y), background) >
                look::colourDistance(strongest, background))
                strongest = image.at(x, y);
        }
    }
    return strongest;
}

}  // namespace

namespace look {

int channel(uint32_t rgb, int shift)
{
    return static_cast<int>((rgb >> shift) & 0xff);
}

int colourDistance(uint32_t a, uint32_t b)
{
    // The largest channel difference counts, not the sum: 0x171718 against 0xf3f3f3 differs by
    // 220, 220 and 219, which gives 220.
    int most = 0;
    for (const int shift : {16, 8, 0})
        most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
    return most;
}

std::string mismatch(const Image& image, const Found& found, const Palette& palette)
{
    // Comes before any pixel is read, because the areas below assume at least a full scale-1
    // frame. A larger capture passes this test.
    if (image.width() < kWidth || image.height() < kHeight)
        return "the capture is " + std::to_string(image.width()) + "x" +
               std::to_string(image.height());
    for (const FlatArea& a : flatAreas(found, palette)) {
        if (const auto bad = e2e::firstPixelNot(image, a.area, a.rgb))
            return a.what + ": pixel (" + std::to_string(bad->x) + ", " + std::to_string(bad->y) +
                   ") is " + e2e::hexColour(image.at(bad->x, bad->y)) + ", expected " +
                   e2e::hexColour(a.rgb);
    }
    const Rect ink = found.downloadInk[0];
    // One pixel wider on each side than the ink found earlier, as the faintest edge of the caption
    // may lie elsewhere in this palette.
    const Rect around{ink.x - 1, ink.y - 1, ink.width + 2, ink.height + 2};
    const uint32_t strongest = strongestInk(image, around, palette.background);
    // With dark text colour 0xf3f3f3, a strongest ink of 0xf0f0f0 is 3 away and passes; 0xefefef
    // is 4 away and fails.
    if (colourDistance(strongest, palette.text) > kTextTolerance)
        return "Download 1's caption: its strongest ink is " + e2e::hexColour(strongest) +
               ", expected the text colour " + e2e::hexColour(palette.text);
    return "";
}

}  // namespace look

e2e::AppOptions LookTest::withBus()
{
    bus_ = std::make_unique<testsupport::PrivateBus>();
    auto o = options();
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    o.helpers.push_back(bus_->pid());
    return o;
}

e2e::AppOptions LookTest::withPortal(const std::vector<std::string>& portalArgs)
{
    // The bus has to come first: the portal is started with its address, and bus_ is empty until
    // withBus() has run.
    auto o = withBus();
    portal_ = std::make_unique<testsupport::FakePortal>(bus_->address(), portalArgs);
    o.helpers.push_back(portal_->pid());
    return o;
}

void LookTest::settlePortal()
{
    ASSERT_TRUE(portal_->waitForCalls(1))
        << "the client never called the portal; its stderr: " << app().err()
        << "; the portal's: " << portal_->errors();
    // A call the client makes on an answer (Read after a failed ReadOne)
    // reaches the portal before the client's answer to the round trip.
    size_t before = 0;
    // Ends only when a round trip leaves the count unchanged. If ReadOne fails and Read follows,
    // the count goes from 1 to 2 in one pass, and a second pass must still find 2.
    do {
        before = portal_->calls().size();
        ASSERT_TRUE(portal_->sync()) << "the portal's stderr: " << portal_->errors();
    } while (portal_->calls().size() != before);
}

testing::AssertionResult LookTest::waitForLook(const Palette& palette, const std::string& what)
{
    // Overwritten for each frame, so after a timeout it describes the last frame examined, the one
    // handed to imageCheck(); after a success it is empty.
    std::string mismatch;
    const auto shown = waitForPixels(
        [&](const Image& image) {
            mismatch = look::mismatch(image, found_, palette);
            return mismatch.empty();
        },
        kPixelDeadline);
    return imageCheck(shown.met, shown.last, what) << " (" << palette.name << "): " << mismatch;
}

testing::AssertionResult LookTest::keepsLook(const Palette& palette, std::chrono::milliseconds span,
                                             const std::string& what)
{
    std::string mismatch;
    Image last;
    // The sense is reversed here: the condition is a failure, so running out the whole span is the
    // good outcome. A failed capture also counts as a change, since an unseen frame proves
    // nothing.
    const bool changed = testsupport::waitUntil(
        [&] {
            auto image = x().capture(window());
            if (!image) {
                mismatch = "the window could not be captured";
                return true;
            }
            last = std::move(*image);
            mismatch = look::mismatch(last, found_, palette);
            return !mismatch.empty();
        },
        span, std::chrono::milliseconds(10));
    return imageCheck(!changed, last, what) << " (" << palette.name << "): " << mismatch;
}

testing::AssertionResult LookTest::hoverShows(const Palette& palette, Target target)
{
    moveTo(target);
    const auto p = backgroundPoint(found_, target);
    const auto shown = waitForPixels(
        [&](const Image& image) {
            // Accepting either variant's hover fill ends the wait as soon as the hover is drawn. A
            // wrong variant is then reported with its colour instead of running into the deadline.
            const uint32_t rgb = image.at(p.x, p.y);
            return rgb == kDarkPalette.hoverFill || rgb == kLightPalette.hoverFill;
        },
        kPixelDeadline);
    parkPointer();
    // The verdict rests on the frame saved by the wait, so parking the pointer first does not
    // affect it. Without a frame there is no pixel to read, and 0 stands in.
    const uint32_t rgb = shown.last.empty() ? 0 : shown.last.at(p.x, p.y);
    return imageCheck(shown.met && rgb == palette.hoverFill, shown.last,
                      name(target) + " hovered in the " + palette.name + " look")
           << ": it shows " << e2e::hexColour(rgb) << ", expected "
           << e2e::hexColour(palette.hoverFill);
}
