// The key events' states handed from the thread that reads GLFW's display to
// the main thread, on a real X server: GLFW's window with the focus, keys
// typed through XTest, and another thread that reads the display meanwhile,
// as glfwPostEmptyEvent did before GLFW 3.3.7 (a client message to the
// window, then a flush, in which Xlib reads and converts what the server
// sent). Every key GLFW reports takes its own event's state; under
// ThreadSanitizer the hand-over shows no race.
#include "window/x11_key_events.h"

#include "process.h"
#include "xvfb.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None and Bool as macros.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// GLFW's own declarations, from glfw3native.h, which would also want the
// headers of every X extension GLFW uses.
extern "C" Display* glfwGetX11Display(void);
extern "C" ::Window glfwGetX11Window(GLFWwindow* window);

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kTaps = 60;  // of A, every other one with Shift held

// What the key callback saw: each press of A, and the state it took.
struct Seen {
    X11KeyStates* states = nullptr;
    unsigned a = 0;
    std::vector<std::optional<std::uint32_t>> pressesOfA;
};

// Takes the state of every key GLFW reports, as the window does. The pause
// before it stands for a key handler's own work on the main thread, while
// the other thread goes on reading the display.
void onKey(GLFWwindow* window, int, int scancode, int action, int)
{
    auto& seen = *static_cast<Seen*>(glfwGetWindowUserPointer(window));
    std::this_thread::sleep_for(200us);
    const auto state = seen.states->take(static_cast<unsigned>(scancode), action != GLFW_RELEASE);
    if (action == GLFW_PRESS && static_cast<unsigned>(scancode) == seen.a)
        seen.pressesOfA.push_back(state);
}

TEST(X11KeyHandover, EachKeyTakesItsOwnStateWhileAnotherThreadReadsTheDisplay)
{
    std::unique_ptr<testsupport::Xvfb> server;
    ASSERT_NO_THROW(server = std::make_unique<testsupport::Xvfb>());
    setenv("DISPLAY", server->displayName().c_str(), 1);
#ifdef GLFW_PLATFORM
    // GLFW 3.4 would try Wayland first, and find any compositor another
    // test left listening in the runtime directory.
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    glfwSetErrorCallback([](int, const char* description) { ADD_FAILURE() << "GLFW: " << description; });
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(200, 100, "keys", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Display* display = glfwGetX11Display();
    const ::Window xWindow = glfwGetX11Window(window);

    // The typist: a connection of its own, as the user's keyboard is.
    Display* keyboard = XOpenDisplay(server->displayName().c_str());
    ASSERT_NE(keyboard, nullptr);
    Seen seen;
    seen.a = XKeysymToKeycode(keyboard, XK_a);
    const unsigned shift = XKeysymToKeycode(keyboard, XK_Shift_L);
    glfwSetWindowUserPointer(window, &seen);
    glfwSetKeyCallback(window, onKey);
    glfwShowWindow(window);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            glfwPollEvents();
            XWindowAttributes attributes{};
            return XGetWindowAttributes(keyboard, xWindow, &attributes) && attributes.map_state == IsViewable;
        },
        10s));
    XSetInputFocus(keyboard, xWindow, RevertToParent, CurrentTime);
    XSync(keyboard, False);

    auto states = std::make_unique<X11KeyStates>(display);
    seen.states = states.get();

    std::atomic<bool> done{false};
    std::thread reader([&] {
        XEvent empty{};
        empty.xclient.type = ClientMessage;
        empty.xclient.window = xWindow;
        empty.xclient.format = 32;
        empty.xclient.message_type = XInternAtom(display, "NULL", False);
        while (!done) {
            XSendEvent(display, xWindow, False, 0, &empty);
            XFlush(display);
            std::this_thread::sleep_for(50us);
        }
    });
    std::thread typist([&] {
        for (std::size_t i = 0; i < kTaps; ++i) {
            const bool shifted = i % 2 == 1;
            if (shifted)
                XTestFakeKeyEvent(keyboard, shift, True, CurrentTime);
            // Apart in the server's time: with an input method, GLFW drops
            // a press stamped as the last of the same key, as XIM's double.
            XTestFakeKeyEvent(keyboard, seen.a, True, 2);
            XTestFakeKeyEvent(keyboard, seen.a, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent(keyboard, shift, False, CurrentTime);
            XFlush(keyboard);
            std::this_thread::sleep_for(2ms);
        }
        XSync(keyboard, False);
    });

    const bool all = testsupport::waitUntil(
        [&] {
            glfwWaitEventsTimeout(0.01);
            return seen.pressesOfA.size() == kTaps;
        },
        20s, 0ms);
    typist.join();
    done = true;
    reader.join();
    states.reset();

    EXPECT_TRUE(all) << seen.pressesOfA.size() << " of " << kTaps << " presses of A were reported";
    for (std::size_t i = 0; i < seen.pressesOfA.size(); ++i) {
        const auto& state = seen.pressesOfA[i];
        ASSERT_TRUE(state) << "press " << i << " took no state";
        EXPECT_EQ(*state & kShiftMask, i % 2 == 1 ? kShiftMask : 0u) << "press " << i;
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    XCloseDisplay(keyboard);
}

}  // namespace
}  // namespace lark::detail
