/*
 * Runs the client under a compositor of the tested kind, finds the client's window in the output's
 * pixels and compares it with an X11 rendering of the same state. startDesktop() comes first and
 * launch() second, since the later calls use the compositor, the capture objects and the client
 * they create. expectWindowShows() then polls windowPixels(), which cuts the rectangle given by
 * windowArea() out of the image given by outputPixels(). Those rectangles are scaled by
 * outputScale_, so a test that changes the scale of a running output has to update that field
 * itself.
 */
#include "compositor_fixture.h"

#include "display_config.h"
#include "kwin_output_config.h"
#include "x11_reference.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// The bounding box of the pixels of `rgb` in `image`; empty when there are none.
Rect boundsOfColour(const Image& image, uint32_t rgb)
{
    // The edges start inverted, so the first match sets all four; right stays at -1 if nothing
    // matches, which is how an empty result is told below.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.at(x, y) != rgb)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    // Both edges are inclusive, hence the + 1: a single match at (5, 7) gives {5, 7, 1, 1}.
    return {left, top, right - left + 1, bottom - top + 1};
}

// The window's size in window coordinates as the frame trace `err` last
// told it shown ("window mapped at WxH", "window resized at WxH"); the
// layout's before that.
std::pair<int, int> shownSize(const std::string& err)
{
    std::pair<int, int> size{layout::kWidth, layout::kHeight};
    // The message that stands later in the trace wins, whichever of the two it is: a mapping at
    // offset 100 and a resize at offset 900 give the resize's size. npos is the largest size_t, so
    // "none found yet" needs its own test; `at > last` alone would never be true.
    size_t last = std::string::npos;
    for (const char* told : {"lark: window mapped at ", "lark: window resized at "}) {
        const size_t at = err.rfind(told);
        if (at != std::string::npos && (last == std::string::npos || at > last)) {
            last = at;
            std::sscanf(err.c_str() + at + std::strlen(told), "%dx%d", &size.first, &size.second);
        }
    }
    return size;
}

// Whether the program at `path` is there to run.
bool installed(const char* path)
{
    return access(path, X_OK) == 0;
}

}  // namespace

std::string kindName(CompositorKind kind)
{
    // There is no default case, so the compiler can warn of a kind that was added but not named; a
    // value outside the enum ends at "unknown". The test suites use these names as parameter
    // suffixes, so they must stay unique and free of punctuation.
    switch (kind) {
    case CompositorKind::Sway: return "sway";
    case CompositorKind::Mutter: return "mutter";
    case CompositorKind::Weston: return "weston";
    case CompositorKind::KWin: return "kwin";
    }
    return "unknown";
}

void CompositorTest::SetUp()
{
    WaylandTest::SetUp();
}

// Takes things down in reverse dependency: the client while its compositor still runs, then
// captures before the monitors they read, then input and scripting, and last the compositor,
// PipeWire and the bus that these were connected to. Any of the pointers may be null, as
// startDesktop() fills only those of one kind and can stop halfway.
void CompositorTest::TearDown()
{
    client_.reset();
    fakeInput_.reset();
    virtualCapture_.reset();
    virtualMonitor_.reset();
    capture_.reset();
    desktop_.reset();
    kwin_.reset();
    input_.reset();
    // The log is read through the object, so it has to be printed before the reset; a passing test
    // prints nothing.
    if (compositor_ && HasFailure())
        std::cerr << "the compositor wrote:\n" << compositor_->log() << "\n";
    compositor_.reset();
    if (pipewire_ && HasFailure())
        std::cerr << "pipewire wrote:\n" << pipewire_->log() << "\n";
    pipewire_.reset();
    bus_.reset();
}

void CompositorTest::startDesktop(double scale, int outputs)
{
    // Kept for windowArea(), which turns window coordinates into output pixels with it.
    outputScale_ = scale;
    CompositorOptions options;
    options.kind = kind();
    options.scale = scale;
    options.outputs = outputs;
    options.width = outputWidth_;
    options.height = outputHeight_;
    switch (kind()) {
    case CompositorKind::Sway:
        ASSERT_NO_THROW(startCompositor(options));
        // The input connects to the compositor's own socket, so the compositor must already be
        // running.
        ASSERT_NO_THROW(input_ = std::make_unique<VirtualInput>(compositor_->runtimeDir() + "/" +
                                                                compositor_->display()));
        // grim shows the pointer: it waits in the far corner, off the window.
        input_->movePointer(outputWidth_ - 1, outputHeight_ - 1, outputWidth_, outputHeight_);
        break;
    case CompositorKind::Mutter:
        if (!installed("/usr/bin/mutter") || !PipeWireDaemon::available())
            GTEST_SKIP() << "mutter or pipewire is not installed";
        // Each step needs the one before: the bus address goes into the compositor's options,
        // PipeWire runs in the compositor's runtime directory, the remote desktop is reached over
        // the bus, and the capture reads the stream node that the remote desktop provides.
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        options.sessionBus = bus_->address();
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(pipewire_ = std::make_unique<PipeWireDaemon>(compositor_->runtimeDir(), kDeadline));
        ASSERT_NO_THROW(desktop_ = std::make_unique<RemoteDesktop>(bus_->address(), kDeadline, true));
        ASSERT_NO_THROW(capture_ = std::make_unique<PipeWireCapture>(compositor_->runtimeDir(),
                                                                     desktop_->streamNode()));
        ASSERT_TRUE(capture_->waitForFrame(0, kDeadline)) << "no frame of mutter's monitor: "
                                                          << capture_->error();
        // Its monitor starts at scale 1; another comes from its display
        // settings.
        if (scale != 1) {
            ASSERT_NO_THROW(setMutterMonitorScale(bus_->address(), scale));
        }
        // Mutter makes its keyboard with the first key, which reaches no
        // window; the pointer waits in the corner.
        desktop_->movePointerTo(0, 0);
        desktop_->tapKey(KEY_LEFTSHIFT);
        break;
    case CompositorKind::KWin:
        if (!installed("/usr/bin/kwin_wayland"))
            GTEST_SKIP() << "kwin_wayland is not installed";
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        options.sessionBus = bus_->address();
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(kwin_ = std::make_unique<KWinScript>(bus_->address(), kDeadline));
        ASSERT_NO_THROW(fakeInput_ = std::make_unique<FakeInput>(compositor_->runtimeDir() + "/" +
                                                                 compositor_->display()));
        // --scale makes its output windows that much larger, but its
        // outputs keep the scale of its output configuration (1): the
        // scale comes as its display settings set it.
        if (scale != 1) {
            ASSERT_NO_THROW(setKWinOutputScale(compositor_->runtimeDir() + "/" + compositor_->display(),
                                               scale, kDeadline));
        }
        // KWin's pointer starts in the output's middle, where the window
        // comes: it waits in the corner, so that nothing shows a hover.
        fakeInput_->movePointer(0, 0);
        break;
    case CompositorKind::Weston:
        FAIL() << "weston has no seat to drive";
    }
}

bool CompositorTest::showsWindow(const Image& pixels)
{
    // One pixel of exactly the background colour is enough, so a true result does not mean that
    // the whole window is visible.
    return !boundsOfColour(pixels, layout::kBackground).empty();
}

void CompositorTest::addVirtualMonitor(int width, int height)
{
    ASSERT_EQ(kind(), CompositorKind::Mutter);
    // The monitor comes first because the capture reads its node. onVirtualMonitor_ is left as it
    // was: the test sets it once it has sent the window there.
    ASSERT_NO_THROW(virtualMonitor_ = std::make_unique<VirtualMonitor>(bus_->address(), kDeadline));
    ASSERT_NO_THROW(virtualCapture_ = std::make_unique<PipeWireCapture>(
                        compositor_->runtimeDir(), virtualMonitor_->node(),
                        std::make_pair(width, height)));
    ASSERT_TRUE(virtualCapture_->waitForFrame(0, kDeadline))
        << "no frame of the virtual monitor: " << virtualCapture_->error();
}

void CompositorTest::launch(const Env& env)
{
    // Entries of `env` replace these defaults of the same name. The wait below depends on the
    // frame trace, so a test that overrides LARK_TRACE must keep it on.
    Env all = {{"WAYLAND_DEBUG", "client"}, {"LARK_TRACE", "1"}};
    for (const auto& [name, value] : env)
        all[name] = value;
    startClient(all);
    const bool shown = testsupport::waitUntil(
        [&] {
            // The space after the 1 keeps "frame 10" from matching. The trace tells that the
            // client drew, windowArea() that the compositor has a place for the window; either may
            // come first.
            return client_->err().find("lark: frame 1 ") != std::string::npos &&
                   windowArea().has_value();
        },
        kDeadline, 50ms);
    ASSERT_TRUE(shown) << "no window with a first frame under " << kindName(kind())
                       << "; the client wrote: " << ownErr();
}

Image CompositorTest::outputPixels()
{
    switch (kind()) {
    case CompositorKind::Mutter:
        // Both are needed: the flag says where the test sent the window, and the capture exists
        // only after addVirtualMonitor().
        return onVirtualMonitor_ && virtualCapture_ ? virtualCapture_->latest() : capture_->latest();
    case CompositorKind::KWin: {
        // The window's output is looked up on every call, as a test may move the window or close
        // its output. If the script gives no answer or lists no window of the client, the
        // compositor's plain capture is used instead.
        const auto windows = kwin_->windows();
        if (windows) {
            for (const KWinWindow& w : *windows) {
                if (w.appId == kAppId)
                    return compositor_->captureOutput(w.output);
            }
        }
        return compositor_->capture();
    }
    default:
        return compositor_->capture();
    }
}

std::optional<Rect> CompositorTest::windowArea()
{
    // Each value is rounded on its own to the nearest pixel: at scale 1.5, 24 units become 36
    // pixels and 25 units (37.5) become 38.
    const auto px = [&](int units) { return static_cast<int>(std::lround(units * outputScale_)); };
    switch (kind()) {
    case CompositorKind::Sway:
        if (!findWindow())
            return std::nullopt;
        return Rect{px(window_.content.x), px(window_.content.y), px(window_.content.width),
                    px(window_.content.height)};
    case CompositorKind::KWin: {
        const auto windows = kwin_->windows();
        if (!windows)
            return std::nullopt;
        for (const KWinWindow& w : *windows) {
            if (w.appId != kAppId || w.content.empty())
                continue;
            // Where KWin draws no decoration (frame and client alike: it has
            // no decoration theme here), libdecor's title bar is part of the
            // client's geometry, above the content.
            const int titleBar = w.frame.height == w.content.height ? kTitleBar : 0;
            // KWin's positions span all outputs, while outputPixels() captures just the window's
            // own, so that output's origin is subtracted. With the content at the output's top,
            // 624 units high, a 24 unit title bar and scale 1.5, the result starts at pixel 36 and
            // is 900 high.
            return Rect{px(w.content.x - w.outputArea.x), px(w.content.y + titleBar - w.outputArea.y),
                        px(w.content.width), px(w.content.height - titleBar)};
        }
        return std::nullopt;
    }
    case CompositorKind::Mutter: {
        // Mutter tells no one where windows are: the content is where the
        // window's background is, its insets all round, at the size the
        // client last showed; before the client drew its first frame, where
        // mutter centres a new window.
        const Image output = outputPixels();
        const std::string err = client_->err();
        if (output.empty() || err.find("lark: frame 1 ") == std::string::npos)
            return std::nullopt;
        const auto [width, height] = shownSize(err);
        const Rect found = boundsOfColour(output, layout::kBackground);
        // One pixel of slack allows for rounding. A box of another size means the window is partly
        // covered, still resizing or not on screen yet, and the computed place below is returned
        // instead.
        if (std::abs(found.width - px(width)) <= 1 && std::abs(found.height - px(height)) <= 1)
            return found;
        // Title bar and content are centred together, then the bar is skipped: on an output 1024
        // high at scale 1, a content of 600 gives (1024 - 600 - 24) / 2 = 200 for the frame and
        // 224 for the content. This uses the layout's opening size, not the one last shown.
        const int frameTop = (output.height() - px(layout::kHeight) - px(kTitleBar)) / 2;
        return Rect{(output.width() - px(layout::kWidth)) / 2, frameTop + px(kTitleBar),
                    px(layout::kWidth), px(layout::kHeight)};
    }
    case CompositorKind::Weston:
        break;
    }
    return std::nullopt;
}

Image CompositorTest::windowPixels()
{
    const auto area = windowArea();
    if (!area)
        return {};
    const Image output = outputPixels();
    // The area and the pixels are fetched one after the other, so they can disagree while the
    // window moves. An area that reaches past the output is refused whole rather than cropped: 800
    // wide at x = 600 on a 1280 wide output has only 680 columns to read.
    if (output.empty() || clip(output, *area).width != area->width ||
        clip(output, *area).height != area->height)
        return {};
    Image window(area->width, area->height);
    for (int y = 0; y < area->height; ++y) {
        for (int x = 0; x < area->width; ++x)
            window.set(x, y, output.at(area->x + x, area->y + y));
    }
    return window;
}

Image CompositorTest::reference(double scale, std::optional<std::pair<int, int>> size)
{
    ReferenceOptions options;
    options.program = program();
    options.scale = scale;
    options.size = size;
    // As the Wayland window is now, by the frame trace's last word on it.
    const std::string err = client_ ? client_->err() : std::string();
    const auto in = err.rfind("lark: keyboard focus in\n");
    const auto out = err.rfind("lark: keyboard focus out\n");
    // Focused if the last focus message is "in": no message gives false, "in" alone true, "in"
    // then "out" false. This is the state at the time of the call, so a reference kept for later
    // does not follow a focus change.
    options.focused = in != std::string::npos && (out == std::string::npos || out < in);
    try {
        return x11Reference(options);
    } catch (const std::exception& e) {
        // The exception becomes a failure that does not end the test, and the empty image makes
        // expectWindowShows() stop at its first check.
        ADD_FAILURE() << "the X11 reference: " << e.what();
        return {};
    }
}

void CompositorTest::expectWindowShows(const Image& expected, double scale, const std::string& what)
{
    ASSERT_FALSE(expected.empty()) << what << ": no reference";
    // The clock's place is worked out from the reference and masked in both images, so `scale`
    // must be the one the reference was drawn at.
    Rect mask = clockArea(expected, scale);
    Image last;
    std::string difference = "no capture of the window";
    const bool same = testsupport::waitUntil(
        [&] {
            last = windowPixels();
            if (last.empty())
                return false;
            // Keeps the outcome of the latest comparison for the report; a poll that finds no
            // window leaves it unchanged.
            difference = differences(expected, last, mask);
            return difference.empty();
        },
        kDeadline, 100ms);
    if (same)
        return;
    // Taken anew after the deadline, so the whole output and the window's place may be slightly
    // later than the window image in `last`.
    const Image output = outputPixels();
    const auto area = windowArea();
    std::string where = "the window not found";
    if (area)
        where = "the window at " + std::to_string(area->width) + "x" + std::to_string(area->height) +
                "+" + std::to_string(area->x) + "+" + std::to_string(area->y) + " of " +
                std::to_string(output.width()) + "x" + std::to_string(output.height());
    ADD_FAILURE() << what << " under " << kindName(kind()) << ": " << difference << "; " << where
                  << "; expected " << saveImage(expected, "expected") << ", shown "
                  << (last.empty() ? std::string("nothing") : saveImage(last, "window"))
                  << ", the whole output " << saveImage(output, "output")
                  << " (the clock masked: " << mask.width << "x" << mask.height << "+" << mask.x
                  << "+" << mask.y << ")";
}

}  // namespace e2e
