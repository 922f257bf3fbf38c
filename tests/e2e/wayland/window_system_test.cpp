// Where the window goes on a Wayland session whose XWayland is an Xvfb: the
// LARK_PLATFORM switch, the session's WAYLAND_DISPLAY, and a compositor that
// cannot serve a window (weston headless, which has no seat).
#include "wayland_fixture.h"
#include "x_client.h"
#include "xvfb.h"

#include <unistd.h>

using namespace e2e;

namespace {

// Where a case expects the client's window. With Nowhere the client has to end by itself with
// status 1.
enum class Where { Sway, X11, Nowhere };

// One row of the table at the end: what the client is told through its environment, which
// compositor runs, and what must come of it. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits.
struct SystemCase {
    std::string name;
    const char* request;        // LARK_PLATFORM, or nullptr
    bool waylandDisplay;        // WAYLAND_DISPLAY names the compositor
    CompositorKind compositor;
    bool display;               // DISPLAY names the Xvfb
    Where where;
    std::string err;            // all of stderr
};

// Compared with the whole of stderr, so the closing newline counts and any further line fails the
// case.
const std::string kNoSeat = "brimlark: the Wayland compositor offers no seat (no pointer or keyboard)\n";

}  // namespace

class WindowSystemTest : public WaylandTest, public testing::WithParamInterface<SystemCase> {};

TEST_P(WindowSystemTest, OpensWhereAskedOrSaysWhyNot)
{
    const SystemCase& c = GetParam();
    CompositorOptions options;
    options.kind = c.compositor;
    ASSERT_NO_THROW(startCompositor(options));
    // The session's socket also as libwayland's default name, as GNOME
    // names it: without WAYLAND_DISPLAY, the default would still reach it.
    ASSERT_EQ(symlink(compositor_->display().c_str(),
                      (compositor_->runtimeDir() + "/wayland-0").c_str()), 0);
    // Started in every case, even where DISPLAY is then removed, so that such a case differs from
    // the others only in what the client is told.
    std::unique_ptr<testsupport::Xvfb> xvfb;
    ASSERT_NO_THROW(xvfb = std::make_unique<testsupport::Xvfb>());

    Env env;
    // The nullopt matters: it removes a LARK_PLATFORM that may be set where the tests run, which
    // would otherwise decide the case.
    env["LARK_PLATFORM"] = c.request ? std::optional<std::string>(c.request) : std::nullopt;
    // Only the removal needs an entry, since startClient() sets WAYLAND_DISPLAY to the
    // compositor's socket by itself.
    if (!c.waylandDisplay)
        env["WAYLAND_DISPLAY"] = std::nullopt;
    env["DISPLAY"] = c.display ? std::optional(xvfb->displayName()) : std::nullopt;
    startClient(env);

    // Returns before expectCleanEnd(), which would send SIGTERM and expect status 0 from a client
    // that has already ended with 1.
    if (c.where == Where::Nowhere) {
        const auto status = waitExit();
        ASSERT_TRUE(status) << "the client did not end";
        EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
        EXPECT_EQ(client_->err(), c.err);
        return;
    }
    if (c.where == Where::X11) {
        XClient x(xvfb->displayName());
        EXPECT_TRUE(x.findWindow("Brimlark ", kDeadline)) << "no window on X11: " << client_->err();
    } else {
        const bool shown = testsupport::waitUntil(
            [&] {
                // No answer from swaymsg counts as no window yet, so the wait goes on until the
                // deadline.
                const auto tree = compositor_->swaymsg({"-t", "get_tree", "-r"});
                return tree && firstSwayWindow(*tree);
            },
            kDeadline);
        EXPECT_TRUE(shown) << "no window on sway: " << client_->err();
    }
    // Catches a window on the wrong side too: in an X11 case on sway the tree must be empty. It
    // comes after the wait above, when the client has already had time to open its window. Weston
    // is left out because the tree is read through swaymsg.
    if (c.compositor == CompositorKind::Sway) {
        const auto tree = compositor_->swaymsg({"-t", "get_tree", "-r"});
        ASSERT_TRUE(tree);
        EXPECT_EQ(firstSwayWindow(*tree).has_value(), c.where == Where::Sway);
    }
    expectCleanEnd("", c.err);
}

// The three Weston rows belong together. With no request and a DISPLAY the client goes to X11 and
// writes nothing; without DISPLAY, or when Wayland was asked for by name, it writes kNoSeat and
// ends. Each of the two sway rows without WAYLAND_DISPLAY has the wayland-0 link in reach, but
// only the one that asks for Wayland may use it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSystemTest,
    testing::Values(
        SystemCase{"sessionOnWayland", nullptr, true, CompositorKind::Sway, true, Where::Sway, ""},
        SystemCase{"noWaylandDisplayMeansX11", nullptr, false, CompositorKind::Sway, true,
                   Where::X11, ""},
        SystemCase{"askedX11", "x11", true, CompositorKind::Sway, true, Where::X11, ""},
        SystemCase{"askedWaylandAtTheDefaultSocket", "wayland", false, CompositorKind::Sway, true,
                   Where::Sway, ""},
        SystemCase{"seatlessFallsBackToX11", nullptr, true, CompositorKind::Weston, true,
                   Where::X11, ""},
        SystemCase{"seatlessWithoutX11", nullptr, true, CompositorKind::Weston, false,
                   Where::Nowhere, kNoSeat},
        SystemCase{"askedWaylandSeatless", "wayland", true, CompositorKind::Weston, true,
                   Where::Nowhere, kNoSeat}),
    [](const testing::TestParamInfo<SystemCase>& systemCase) { return systemCase.param.name; });
