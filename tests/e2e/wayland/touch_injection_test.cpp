// Touch injected into mutter (its remote desktop, placed on the screen
// cast's stream) and KWin (its fake input) reaches a Wayland client as
// wl_touch down, motion and up on its surface. The client is weston's touch
// demo, whose libwayland trace (WAYLAND_DEBUG=client) shows the events; the
// tests of the window's own touch use the same injection.
#include "compositor_fixture.h"

#include <regex>

using namespace e2e;

namespace {

class TouchInjectionTest : public CompositorTest {
protected:
    // Puts a finger down, moves it and lifts it at the output's centre.
    void touch(double dx)
    {
        const double x = 640, y = 512;
        if (kind() == CompositorKind::Mutter) {
            desktop_->touchDown(0, x, y);
            desktop_->touchMotion(0, x + dx, y);
            desktop_->touchUp(0);
        } else {
            fakeInput_->touchDown(0, x, y);
            fakeInput_->touchMotion(0, x + dx, y);
            fakeInput_->touchUp(0);
        }
    }
};

TEST_P(TouchInjectionTest, DownMotionAndUpReachTheClient)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    testsupport::SpawnOptions spawn;
    spawn.argv = {"/usr/bin/weston-simple-touch"};
    spawn.env = compositor_->clientEnv();
    spawn.env["WAYLAND_DEBUG"] = "client";
    testsupport::Process demo(spawn);
    // Its surface has a buffer once it committed one after attaching.
    ASSERT_TRUE(demo.waitForErr(
        [](const std::string& err) {
            return std::regex_search(err, std::regex(R"(-> wl_surface#\d+\.attach\(wl_buffer)"));
        },
        kDeadline))
        << demo.err();
    // Mutter adds its touchscreen to the seat with the first touch; the
    // client asks for wl_touch then. Touches go on until one reaches it.
    const std::regex down(R"(wl_touch#\d+\.down\(\d+, \d+, wl_surface#\d+, \d+, )");
    const std::regex up(R"(wl_touch#\d+\.up\(\d+, \d+, \d+\))");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            touch(20);
            return demo.waitForErr(
                [&](const std::string& err) {
                    return std::regex_search(err, down) && std::regex_search(err, up);
                },
                std::chrono::milliseconds(300));
        },
        kDeadline))
        << "no wl_touch.down reached the client under " << kindName(kind()) << ":\n"
        << demo.err().substr(demo.err().size() > 4000 ? demo.err().size() - 4000 : 0);
    const std::string err = demo.err();
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(wl_touch#\d+\.motion\(\d+, \d+, )"))) << err;
}

INSTANTIATE_TEST_SUITE_P(Compositors, TouchInjectionTest,
                         testing::Values(CompositorKind::Mutter, CompositorKind::KWin),
                         [](const testing::TestParamInfo<CompositorKind>& kind) {
                             return kindName(kind.param);
                         });

}  // namespace
