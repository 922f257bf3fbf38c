// The fixture of the client's end-to-end tests on Wayland: a headless
// compositor of the test's own, the client started as a Wayland session's
// terminal would start it, its window found through the compositor (sway's
// tree) and its pixels through grim, input through the compositor's own
// protocols or services, and what it wrote and its exit status checked.
#pragma once

#include "compositor.h"
#include "image.h"
#include "layout.h"
#include "process.h"
#include "virtual_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace e2e {

// A window in sway's tree: its app_id, title and content (without sway's
// borders and title bar) in layout coordinates.
struct SwayWindow {
    std::string appId;
    std::string title;
    Rect content;
    bool floating = false;  // placed as floating: at its own size, centred
};

// The first window in sway's tree (get_tree's JSON), floating ones included;
// nullopt when there is none or the text is no tree.
std::optional<SwayWindow> firstSwayWindow(const std::string& treeJson);

class WaylandTest : public testing::Test {
protected:
    static constexpr auto kDeadline = std::chrono::milliseconds(15000);
    using Env = std::map<std::string, std::optional<std::string>>;

    // Skips the test while the client has not been built.
    void SetUp() override;
    void TearDown() override;

    // The client's path: BRIMLARK_E2E_PROGRAM when set, else the build's.
    static std::string program();

    void startCompositor(const CompositorOptions& options);
    // Starts the client as from a terminal of the compositor's session
    // (XDG_RUNTIME_DIR, WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, TZ=UTC, no
    // session bus), with `env` on top: a value sets, nullopt removes.
    void startClient(const Env& env = {});

    // sway: starts it with the tests' keyboard and pointer on its seat, then
    // the client, and waits for the client's window and, at scale 1, for a
    // first frame in which the buttons can be found. Wrap in
    // ASSERT_NO_FATAL_FAILURE.
    void launchOnSway(double scale = 1, const Env& env = {});
    // sway: the client's window content as captured now, in output pixels,
    // where sway's tree says it is now.
    Image captureWindow();
    // sway: captures until `condition` holds or the deadline passes; the
    // capture that met it.
    std::optional<Image> waitForWindowPixels(const std::function<bool(const Image&)>& condition);

    // sway: reads where the client's window is into window_; false while it
    // has none, or none placed as floating yet.
    bool findWindow();
    // The window's point for `target`, in layout coordinates (sway).
    Point layoutPoint(layout::Target target) const;

    // Waits until the client wrote at least `lines` lines to stdout /
    // stderr; what it wrote.
    std::string outLines(size_t lines);
    std::string errLines(size_t lines);
    // The client's own lines on stderr so far: those of the shell's trace
    // (LARK_TRACE), which start with "lark: ", and of libwayland's
    // (WAYLAND_DEBUG) left out.
    std::string ownErr() const;
    // Waits until the client wrote at least `lines` own lines to stderr;
    // its own lines.
    std::string ownErrLines(size_t lines);
    // Waits for the client to end by itself; its status or nullopt.
    std::optional<testsupport::ExitStatus> waitExit();
    // Ends the client with SIGTERM and expects status 0 and exactly `out`
    // and `err` on its streams (`err` its own lines when `traced`).
    void expectCleanEnd(const std::string& out, const std::string& err, bool traced = false);

    // Writes `image` into the working directory under the test's name and
    // `tag`; the path.
    std::string saveImage(const Image& image, const std::string& tag);

    std::unique_ptr<Compositor> compositor_;
    std::unique_ptr<VirtualInput> input_;  // sway
    std::unique_ptr<testsupport::Process> client_;
    SwayWindow window_;
    double scale_ = 1;
    layout::Found found_;
};

}  // namespace e2e
