// The desktop's accessibility and appearance preferences as a user sees
// them, through the stand-in portal (each key at start, and switched live
// and back) and the real one (GNOME's settings through gsettings): high
// contrast measured on screen with WCAG's contrast ratio, a tap without
// movement under reduced motion, the focus colour's hue following an accent
// and an accent out of range ignored, larger text growing the window's
// minimum size, and the shell's own settings winning over the desktop.
#include "frame_trace.h"
#include "look_fixture.h"
#include "real_portal.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace layout;
using namespace std::chrono_literals;
using e2e::Image;
using e2e::Rect;

namespace {

constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnomeA11y = "org.gnome.desktop.a11y.interface";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

// WCAG 2's relative luminance of 0xRRGGBB and the contrast ratio of two,
// measured here, apart from the shell's own arithmetic.
double luminance(uint32_t rgb)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(look::channel(rgb, 16)) + 0.7152 * linear(look::channel(rgb, 8)) +
           0.0722 * linear(look::channel(rgb, 0));
}

double ratio(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The hue of 0xRRGGBB in degrees.
double hue(uint32_t rgb)
{
    const double r = look::channel(rgb, 16), g = look::channel(rgb, 8), b = look::channel(rgb, 0);
    return std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
}

double hueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// The pixel of `area` that stands out most from `behind`: the strongest ink.
uint32_t strongestInk(const Image& image, Rect area, uint32_t behind)
{
    uint32_t best = behind;
    const Rect r = e2e::clip(image, area);
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x)
            if (ratio(image.at(x, y), behind) > ratio(best, behind))
                best = image.at(x, y);
    return best;
}

// A high-contrast frame's parts, found from the frame itself: the toolbar's
// fills (inside their outlines) on the row above the captions, and each
// Download button's outline in its row.
struct HighContrastFrame {
    uint32_t background = 0;
    std::vector<e2e::Run> toolbar;       // fills at kFillScanY
    std::array<Rect, 3> downloads{};     // whole buttons, outline included
};

std::optional<HighContrastFrame> findHighContrast(const Image& image)
{
    HighContrastFrame f;
    f.background = image.at(1, 1);
    const uint32_t fill = image.at(kInset + 5, kFillScanY);  // inside Refresh
    f.toolbar = e2e::runsOf(image, kFillScanY, fill);
    if (f.toolbar.size() != 4 || fill == f.background)
        return std::nullopt;
    // Edged: the specified look's fills meet the background directly.
    for (const e2e::Run& run : f.toolbar) {
        if (image.at(run.begin - 1, kFillScanY) == f.background)
            return std::nullopt;
    }
    for (int row = 0; row < 3; ++row) {
        const Rect area{kWidth / 2, kRowTops[static_cast<size_t>(row)], kContentRight - kWidth / 2,
                        kRowHeight};
        f.downloads[static_cast<size_t>(row)] = e2e::inkBounds(image, area, f.background);
        if (f.downloads[static_cast<size_t>(row)].empty())
            return std::nullopt;
    }
    return f;
}

// Every contrast the high-contrast look promises, measured on `plain` (no
// focus) and `focused` (Refresh focused); one line per shortfall.
std::vector<std::string> highContrastShortfalls(const HighContrastFrame& f, const Image& plain,
                                                const Image& focused)
{
    std::vector<std::string> out;
    const auto need = [&](const std::string& what, uint32_t a, uint32_t b, double atLeast) {
        const double r = ratio(a, b);
        if (r < atLeast)
            out.push_back(what + ": " + e2e::hexColour(a) + " on " + e2e::hexColour(b) + " is " +
                          std::to_string(r) + ":1, under " + std::to_string(atLeast) + ":1");
    };
    const uint32_t bg = f.background;
    const int mid = kToolbarTop + kRowHeight / 2;
    for (std::size_t i = 0; i < 4; ++i) {
        const e2e::Run& run = f.toolbar[i];
        const std::string name = layout::name(static_cast<Target>(i));
        const uint32_t fill = plain.at(run.begin + 2, kFillScanY);
        need(name + "'s caption", strongestInk(plain, {run.begin + 2, kToolbarTop + 8, run.end - run.begin - 4, kRowHeight - 16}, fill), fill, 7);
        need(name + "'s outline", plain.at(run.begin - 1, mid), bg, 3);
    }
    for (std::size_t row = 0; row < 3; ++row) {
        const Rect& d = f.downloads[row];
        need("Download " + std::to_string(row + 1) + "'s outline", plain.at(d.x, d.y + d.height / 2), bg, 3);
        need("Download " + std::to_string(row + 1) + "'s caption",
             strongestInk(plain, {d.x + 3, d.y + 3, d.width - 6, d.height - 6}, bg), bg, 7);
        need("name " + std::to_string(row + 1),
             strongestInk(plain, {kLabelLeft - 2, kRowTops[row], 200, kRowHeight}, bg), bg, 7);
    }
    const int clockLeft = f.toolbar[1].end + 2;
    need("the clock", strongestInk(plain, {clockLeft, kToolbarTop, f.toolbar[2].begin - clockLeft - 2, kRowHeight}, bg), bg, 7);
    need("the separator", plain.at(kWidth / 2, kSeparatorY), bg, 3);

    // The focus ring on Refresh: at least two whole pixels of one colour at
    // its edge, standing out from what was there before and from what is
    // beside it on either side.
    const int edge = f.toolbar[0].begin - 1;  // the outline's column
    const uint32_t ring = focused.at(edge, mid);
    int thickness = 0;
    while (focused.at(edge + thickness, mid) == ring && thickness < 10)
        ++thickness;
    if (thickness < 2)
        out.push_back("the focus ring is " + std::to_string(thickness) + " pixel(s) thick");
    for (int i = 0; i < std::max(thickness, 2); ++i)
        need("the ring against the unfocused look, column " + std::to_string(i), focused.at(edge + i, mid),
             plain.at(edge + i, mid), 3);
    need("the ring against the window beside it", ring, focused.at(edge - 2, mid), 3);
    need("the ring against the fill inside it", ring, focused.at(edge + thickness + 1, kFillScanY), 3);
    return out;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += "\n  " + l;
    return out;
}

class PreferencesTest : public LookTest {
protected:
    // Waits for a frame in the high-contrast look; fills `frame_`.
    testing::AssertionResult waitForHighContrast(const std::string& what)
    {
        const auto shown = waitForPixels(
            [&](const Image& image) {
                auto found = findHighContrast(image);
                if (!found)
                    return false;
                frame_ = *found;
                return true;
            },
            kPixelDeadline);
        return imageCheck(shown.met, shown.last, what);
    }

    // Measures the high-contrast look now shown: plain, then with Refresh
    // focused, and takes the focus away again with a click on nothing.
    void expectHighContrastKept(const std::string& what)
    {
        parkPointer();
        const Image plain = capture();
        const int mid = kToolbarTop + kRowHeight / 2;
        const int edge = frame_.toolbar[0].begin - 1;
        x().tapKey(XK_Tab);
        const auto focused = waitForPixels(
            [&](const Image& image) { return image.at(edge + 1, mid) != plain.at(edge + 1, mid); },
            kPixelDeadline);
        ASSERT_TRUE(imageCheck(focused.met, focused.last, what + ": Refresh focused"));
        const auto shortfalls = highContrastShortfalls(frame_, plain, focused.last);
        EXPECT_TRUE(imageCheck(shortfalls.empty(), focused.last, what)) << joined(shortfalls);
        // The pointer over Update All still shows.
        x().movePointer(window(), (frame_.toolbar[1].begin + frame_.toolbar[1].end) / 2, mid);
        const auto hovered = waitForPixels(
            [&](const Image& image) {
                return image.at(frame_.toolbar[1].begin + 2, kFillScanY) !=
                       plain.at(frame_.toolbar[1].begin + 2, kFillScanY);
            },
            kPixelDeadline);
        EXPECT_TRUE(imageCheck(hovered.met, hovered.last, what + ": Update All hovered"));
        // A click on empty background drops the focus again.
        x().click(window(), kWidth / 2, kHeight - 20);
        parkPointer();
        // As it was, but for the clock, which may have ticked.
        const Rect clock{frame_.toolbar[1].end + 1, 0, frame_.toolbar[2].begin - frame_.toolbar[1].end - 2,
                         kToolbarTop + kRowHeight};
        const auto asBefore = [&](const Image& image) {
            if (image.width() != plain.width() || image.height() != plain.height())
                return false;
            for (int y = 0; y < image.height(); ++y)
                for (int px = 0; px < image.width(); ++px)
                    if (!(px >= clock.x && px < clock.right() && y < clock.bottom()) &&
                        image.at(px, y) != plain.at(px, y))
                        return false;
            return true;
        };
        const auto back = waitForPixels(asBefore, kPixelDeadline);
        EXPECT_TRUE(imageCheck(back.met, back.last, what + ": the focus taken away again"));
    }

    // Taps `button` (a toolbar button's fill run) with the pointer resting
    // on it and watches every frame of the tap: under reduced motion one
    // frame shows the highlight over the whole button and one takes it
    // away, nothing in between, and every capture of the fill's row through
    // the effect shows it whole or not at all. Needs LARK_TRACE.
    //
    // The frames are told apart by their numbers in the trace, never by
    // when their lines are read: a frame's pixels are on screen before its
    // line is written, so the hover's frame is waited for in the trace
    // before the press, and the count is closed by a frame traced after the
    // effect's last one.
    void expectStillTap(const e2e::Run& button)
    {
        const int mid = kToolbarTop + kRowHeight / 2;
        const int cx = (button.begin + button.end) / 2;
        const auto alone = [&](const e2e::TraceFrame& f) { return redrewAlone(f, button); };
        const auto framesAfter = [&](unsigned long after) {
            std::vector<e2e::TraceFrame> out;
            for (const auto& f : e2e::traceFrames(app().err()))
                if (f.number > after && alone(f))
                    out.push_back(f);
            return out;
        };
        const uint32_t before = capture().at(cx, kFillScanY);
        const unsigned long beforeHover = e2e::lastTraceFrame(app().err());
        x().movePointer(window(), cx, mid);
        const auto hovered =
            waitForPixels([&](const Image& image) { return image.at(cx, kFillScanY) != before; }, kPixelDeadline);
        ASSERT_TRUE(imageCheck(hovered.met, hovered.last, "hovered before the tap"));
        const uint32_t hover = hovered.last.at(cx, kFillScanY);
        const auto hoverFrame = e2e::waitForTraceFrame(app(), beforeHover, alone, kPixelDeadline);
        ASSERT_TRUE(hoverFrame) << "no frame of the hover in the trace:\n" << app().err();
        x().pressButton(1);
        x().releaseButton(1);
        // Capture the fill's row until the effect's second frame, its end,
        // is traced.
        int highlighted = 0, partial = 0;
        const Rect row{button.begin + 4, kFillScanY, button.end - button.begin - 8, 1};
        const auto start = std::chrono::steady_clock::now();
        Image frame = hovered.last;
        while (framesAfter(hoverFrame->number).size() < 2 &&
               std::chrono::steady_clock::now() - start < kPixelDeadline) {
            ASSERT_TRUE(x().captureArea(window(), row, frame));
            const uint32_t first = frame.at(row.x, row.y);
            bool uniform = true;
            for (int px = row.x; px < row.right(); ++px)
                uniform = uniform && frame.at(px, row.y) == first;
            partial += uniform ? 0 : 1;
            highlighted += uniform && first != hover ? 1 : 0;
        }
        EXPECT_EQ(partial, 0) << "captures showed the tap effect over part of the button only";
        EXPECT_GT(highlighted, 0) << "no capture showed the still highlight";
        // Every frame of the button after the hover's, up to one traced after
        // the effect's end (the clock's next tick): the highlight, its end.
        const auto tapFrames = framesAfter(hoverFrame->number);
        ASSERT_GE(tapFrames.size(), 2u) << "the tap effect never ended; frames:\n" << app().err();
        ASSERT_TRUE(e2e::waitForTraceFrame(app(), tapFrames[1].number,
                                           [](const e2e::TraceFrame&) { return true; }, kPixelDeadline))
            << "no frame after the tap effect's end:\n" << app().err();
        EXPECT_EQ(framesAfter(hoverFrame->number).size(), 2u)
            << "frames of the button after the hover's (" << hoverFrame->number << "):\n" << app().err();
        parkPointer();
    }

    // Whether frame `f` redrew `button` by itself: one of its rectangles
    // starts at the button's edge (its fill's, or an outline's pixel before
    // it) and is no wider than the button with its edges. A change of the
    // whole look redraws the toolbar as one wider rectangle.
    static bool redrewAlone(const e2e::TraceFrame& f, const e2e::Run& button)
    {
        const int width = button.end - button.begin;
        for (const Rect& r : f.rects())
            if ((r.x == button.begin - 1 || r.x == button.begin) && r.width <= width + 4)
                return true;
        return false;
    }

    // Ends the client with SIGTERM: status 0, nothing on stdout, and on
    // stderr `err` besides the frame trace.
    void expectCleanEndBesideTrace(const std::string& err)
    {
        const auto status = session().end(SIGTERM, kExitDeadline);
        ASSERT_TRUE(status) << "the client did not end on SIGTERM";
        EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
        EXPECT_EQ(app().out(), "");
        std::string own;
        std::istringstream lines(app().err());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("lark: ", 0) != 0)
                own += line + "\n";
        EXPECT_EQ(own, err);
    }

    // The fill of Refresh with the keyboard focus on it, in `image`.
    uint32_t focusFill(const Image& image) const { return image.at(backgroundPoint(found_, Target::Refresh).x, kFillScanY); }

    // Tabs to Refresh and waits until its fill is no longer `unfocused`; the
    // focus fill.
    std::optional<uint32_t> focusRefresh(uint32_t unfocused)
    {
        x().tapKey(XK_Tab);
        const auto shown = waitForPixels([&](const Image& image) { return focusFill(image) != unfocused; },
                                         kPixelDeadline);
        if (!shown.met)
            return std::nullopt;
        return focusFill(shown.last);
    }

    HighContrastFrame frame_;
};

// ---- high contrast ----

struct ContrastCase {
    const char* name;
    std::vector<std::string> portalArgs;  // the portal at start
    const char* offNamespace;             // what the live switch puts back
    const char* offKey;
    const char* offSignature;
    const char* offValue;
    const Palette* specified;             // the look when it is off
};

void PrintTo(const ContrastCase& c, std::ostream* os) { *os << c.name; }

class HighContrastTest : public PreferencesTest, public testing::WithParamInterface<ContrastCase> {};

TEST_P(HighContrastTest, MeetsItsRatiosOnScreenAtStartAndLive)
{
    const ContrastCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithWindow(withPortal(c.portalArgs), "Brimlark "));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    ASSERT_TRUE(waitForHighContrast("high contrast at start"));
    const bool dark = c.specified == &kDarkPalette;
    EXPECT_EQ(luminance(frame_.background) < 0.05, dark) << e2e::hexColour(frame_.background);
    ASSERT_NO_FATAL_FAILURE(expectHighContrastKept("at start"));

    // Off live: the specified look, exactly; on again: high contrast.
    ASSERT_TRUE(portal_->put(c.offNamespace, c.offKey, c.offSignature, c.offValue)) << portal_->errors();
    const auto specified = waitForPixels(
        [&](const Image& image) {
            const auto f = layout::find(image, *c.specified);
            return f && look::mismatch(image, *f, *c.specified).empty();
        },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(specified.met, specified.last, "the specified look once it is off"));
    const std::string on = std::string(c.offSignature) == "b" ? "true" : "1";
    ASSERT_TRUE(portal_->put(c.offNamespace, c.offKey, c.offSignature, on)) << portal_->errors();
    ASSERT_TRUE(waitForHighContrast("high contrast again"));
    ASSERT_NO_FATAL_FAILURE(expectHighContrastKept("on again"));
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HighContrastTest,
    testing::Values(
        ContrastCase{"DarkByTheStandardKey",
                     {"--value", "1", "--setting", kAppearance, "contrast", "u", "1"},
                     kAppearance, "contrast", "u", "0", &kDarkPalette},
        ContrastCase{"LightByTheStandardKey",
                     {"--value", "2", "--setting", kAppearance, "contrast", "u", "1"},
                     kAppearance, "contrast", "u", "0", &kLightPalette},
        // An old portal: no ReadOne, GNOME's key through Read.
        ContrastCase{"DarkByGnomesKeyOnAnOldPortal",
                     {"--no-readone", "--value", "1", "--setting", kGnomeA11y, "high-contrast", "b", "true"},
                     kGnomeA11y, "high-contrast", "b", "false", &kDarkPalette},
        ContrastCase{"LightByGnomesKeyOnAnOldPortal",
                     {"--no-readone", "--value", "0", "--setting", kGnomeA11y, "high-contrast", "b", "true"},
                     kGnomeA11y, "high-contrast", "b", "false", &kLightPalette}),
    [](const testing::TestParamInfo<ContrastCase>& c) { return std::string(c.param.name); });

// ---- reduced motion ----

struct MotionCase {
    const char* name;
    std::vector<std::string> portalArgs;
    std::map<std::string, std::optional<std::string>> env;
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class ReducedMotionTest : public PreferencesTest, public testing::WithParamInterface<MotionCase> {};

TEST_P(ReducedMotionTest, TapShowsAStillHighlightAndNoGrowingBand)
{
    auto o = withPortal(GetParam().portalArgs);
    for (const auto& [name, value] : GetParam().env)
        o.env[name] = value;
    o.env["LARK_TRACE"] = "1";
    ASSERT_NO_FATAL_FAILURE(launch(o));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    const Rect refresh = found_.toolbar[0];
    ASSERT_NO_FATAL_FAILURE(expectStillTap({refresh.x, refresh.right()}));
    expectCleanEndBesideTrace("Refresh\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReducedMotionTest,
    testing::Values(MotionCase{"StandardKey", {"--value", "1", "--setting", kAppearance, "reduced-motion", "u", "1"}, {}},
                    MotionCase{"GnomesAnimationsOff",
                               {"--no-readone", "--value", "1", "--setting", kGnomeInterface,
                                "enable-animations", "b", "false"},
                               {}},
                    MotionCase{"OwnSettingOverThePortal",
                               {"--value", "1", "--setting", kAppearance, "reduced-motion", "u", "0"},
                               {{"LARK_ANIMATIONS", "off"}}}),
    [](const testing::TestParamInfo<MotionCase>& c) { return std::string(c.param.name); });

// ---- accent colour ----

TEST_F(PreferencesTest, FocusFollowsTheAccentInBothVariantsAndIgnoresOneOutOfRange)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "1", "--setting", kAppearance, "accent-color",
                                               "(ddd)", "0.88 0.11 0.14"})));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    const auto red = focusRefresh(kDarkPalette.buttonFill);
    ASSERT_TRUE(red);
    EXPECT_LT(hueDistance(hue(*red), hue(0xe01c24)), 10) << e2e::hexColour(*red);
    EXPECT_NE(*red, kDarkPalette.focusFill);

    // Live, a green accent; then light; then a component out of range,
    // which counts as no accent: the specified focus fill.
    ASSERT_TRUE(portal_->put(kAppearance, "accent-color", "(ddd)", "0.18 0.76 0.49"));
    auto shown = waitForPixels([&](const Image& i) { return hueDistance(hue(focusFill(i)), hue(0x2ec27e)) < 10; },
                               kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last, "green focus in dark")) << e2e::hexColour(focusFill(shown.last));
    ASSERT_TRUE(portal_->set(2));
    shown = waitForPixels(
        [&](const Image& i) {
            const uint32_t f = focusFill(i);
            return luminance(f) > 0.5 && hueDistance(hue(f), hue(0x2ec27e)) < 10;
        },
        kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last, "a light green tint in light"))
        << e2e::hexColour(focusFill(shown.last));
    ASSERT_TRUE(portal_->put(kAppearance, "accent-color", "(ddd)", "1.2 0.1 0.1"));
    shown = waitForPixels([&](const Image& i) { return focusFill(i) == kLightPalette.focusFill; }, kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last, "the specified focus fill for an accent out of range"))
        << e2e::hexColour(focusFill(shown.last));
    expectCleanEnd("", "");
}

// ---- larger text ----

TEST_F(PreferencesTest, LargerTextGrowsTheWindowsMinimumSizeLive)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "1"})));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    const auto base = x().sizeHints(window());
    ASSERT_TRUE(base.hasMin);
    const auto minimumAfter = [&](const char* factor, const std::function<bool(int, int)>& wanted) {
        EXPECT_TRUE(portal_->put(kGnomeInterface, "text-scaling-factor", "d", factor));
        struct {
            int width = 0, height = 0;
        } hints;
        testsupport::waitUntil(
            [&] {
                const auto h = x().sizeHints(window());
                hints = {h.minWidth, h.minHeight};
                return h.hasMin && wanted(h.minWidth, h.minHeight);
            },
            kPixelDeadline, 20ms);
        return hints;
    };
    const auto large = minimumAfter("1.25", [&](int w, int h) { return w > base.minWidth * 1.15 && h > base.minHeight; });
    EXPECT_GT(large.width, base.minWidth * 1.15) << "GNOME's Large Text";
    EXPECT_GT(large.height, base.minHeight);
    // So large that the window no longer holds its content: it grows.
    const auto huge = minimumAfter("3.0", [&](int w, int) { return w > kWidth; });
    ASSERT_GT(huge.width, kWidth);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const auto g = x().geometry(window());
            return g && g->width >= huge.width && g->height >= huge.height;
        },
        kPixelDeadline, 20ms))
        << "the window stayed smaller than its content's new minimum";
    const auto back = minimumAfter("1.0", [&](int w, int h) { return w == base.minWidth && h == base.minHeight; });
    EXPECT_EQ(back.width, base.minWidth);
    EXPECT_EQ(back.height, base.minHeight);
    expectCleanEnd("", "");
}

// ---- the shell's own settings ----

TEST_F(PreferencesTest, OwnSettingsWinOverThePortal)
{
    auto o = withPortal({"--value", "1", "--setting", kAppearance, "contrast", "u", "1", "--setting",
                         kAppearance, "accent-color", "(ddd)", "0.88 0.11 0.14"});
    o.env["LARK_VARIANT"] = "light";
    o.env["LARK_CONTRAST"] = "normal";
    o.env["LARK_ACCENT"] = "#2ec27e";
    ASSERT_NO_FATAL_FAILURE(launch(o, kLightPalette));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    // Light and in the specified contrast though the portal says dark and
    // high; focus green though it says red.
    const auto focus = focusRefresh(kLightPalette.buttonFill);
    ASSERT_TRUE(focus);
    EXPECT_LT(hueDistance(hue(*focus), hue(0x2ec27e)), 10) << e2e::hexColour(*focus);
    x().click(window(), kWidth / 2, kHeight - 20);
    parkPointer();
    EXPECT_TRUE(waitForLook(kLightPalette, "the specified light look"));
    // A live change of the portal's changes nothing the shell's settings fix.
    ASSERT_TRUE(portal_->set(1));
    ASSERT_TRUE(portal_->put(kAppearance, "contrast", "u", "1"));
    EXPECT_TRUE(keepsLook(kLightPalette, 300ms, "still light and normal"));
    expectCleanEnd("", "");
}

TEST_F(PreferencesTest, OwnHighContrastWithoutAPortal)
{
    auto o = options();
    o.env["LARK_CONTRAST"] = "high";
    o.env["LARK_VARIANT"] = "light";
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    ASSERT_TRUE(waitForHighContrast("high contrast from LARK_CONTRAST"));
    EXPECT_EQ(frame_.background, 0xffffffu) << "LARK_VARIANT=light";
    ASSERT_NO_FATAL_FAILURE(expectHighContrastKept("LARK_CONTRAST=high"));
    expectCleanEnd("", "");
}

// ---- the desktop's real portal ----

class RealPortalPreferencesTest : public PreferencesTest {
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        if (IsSkipped())
            return;
        if (const std::string missing = testsupport::RealPortal::missing(); !missing.empty())
            GTEST_SKIP() << missing;
    }

    // The client on a bus with the real portal, GNOME's `key` set first.
    e2e::AppOptions withRealPortal()
    {
        auto o = withBus();
        real_ = std::make_unique<testsupport::RealPortal>(bus_->address());
        for (pid_t pid : real_->pids())
            o.helpers.push_back(pid);
        o.env["LARK_TRACE"] = "1";
        return o;
    }

    void TearDown() override
    {
        PreferencesTest::TearDown();
        real_.reset();
    }

    std::unique_ptr<testsupport::RealPortal> real_;
};

TEST_F(RealPortalPreferencesTest, GnomesHighContrastAndAnimationsOff)
{
    auto o = withRealPortal();
    ASSERT_TRUE(real_->set(kGnomeA11y, "high-contrast", "true")) << real_->errors();
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    ASSERT_TRUE(waitForHighContrast("GNOME's high contrast at start")) << real_->errors();
    ASSERT_NO_FATAL_FAILURE(expectHighContrastKept("GNOME's high contrast"));

    // Turned off in GNOME's settings: the specified look (GNOME's default
    // colour scheme is no preference: light).
    ASSERT_TRUE(real_->reset(kGnomeA11y, "high-contrast")) << real_->errors();
    const auto specified = waitForPixels(
        [&](const Image& image) {
            const auto f = layout::find(image, kLightPalette);
            return f && look::mismatch(image, *f, kLightPalette).empty();
        },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(specified.met, specified.last, "the specified light look"));

    // Animations off, then high contrast on again: the portal signals both
    // in that order on one connection, so once high contrast shows, the
    // client has taken the animations' change too.
    ASSERT_TRUE(real_->set(kGnomeInterface, "enable-animations", "false")) << real_->errors();
    ASSERT_TRUE(real_->set(kGnomeA11y, "high-contrast", "true")) << real_->errors();
    ASSERT_TRUE(waitForHighContrast("GNOME's high contrast again"));
    ASSERT_NO_FATAL_FAILURE(expectStillTap(frame_.toolbar[0]));
    expectCleanEndBesideTrace("Refresh\n");
}

}  // namespace
