// The accessibility thread: publishes a window to the desktop's assistive
// technologies (screen readers, magnifiers, UI robots) over AT-SPI2, from a
// thread of the shell's own, and passes the window's keys on to them. While
// the desktop wants none, the thread only waits on the session bus for that
// to change; it never touches the accessibility bus.
#pragma once

#include "a11y/accessible_tree.h"
#include "a11y/key_relay.h"
#include "text/text.h"
#include "widgets/scene.h"

#include "platform/bus_address.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class BusThread;
}

namespace lark::detail {

class AccessibilityThread {
public:
    // What the thread needs of the window.
    struct Window {
        std::shared_ptr<Scene> scene;
        std::shared_ptr<const TextShaper> text;
        std::string title;
        // Where it is now, whether it has the focus, and its pixels per
        // window coordinate.
        a11y::WindowPlace place;
        // Tap the button as a user does (false when the tap is refused) /
        // give it the keyboard focus. Called on the accessibility thread;
        // they must only hand the work over.
        std::function<bool(const std::shared_ptr<ButtonNode>&)> tap;
        std::function<void(const std::shared_ptr<ButtonNode>&)> focus;
        // The longest sendKeyAndWaitForVerdict waits for the controller;
        // the window keeps the relay's bound, a test may set a longer one.
        std::chrono::milliseconds keyAnswerBound = a11y::KeyRelay::kAnswerBound;
    };

    // Starts the thread; findSessionBus runs on it, first thing. Returns at
    // once.
    AccessibilityThread(Window window, platform::BusAddressSource findSessionBus);
    // Stops the thread and waits for it: promptly, except while
    // findSessionBus still runs.
    ~AccessibilityThread();
    AccessibilityThread(const AccessibilityThread&) = delete;
    AccessibilityThread& operator=(const AccessibilityThread&) = delete;

    // The window moved: its content's top-left corner is at (x, y) on the
    // screen, in window coordinates. Any thread.
    void windowMoved(int x, int y);
    // The window took or lost the input focus. Any thread.
    void windowActivated(bool active);
    // The window's framebuffer now has `pixelsPerCoordinate` pixels per
    // window coordinate (a Wayland compositor's scale; 1 on X11). Any thread.
    void windowScaled(float pixelsPerCoordinate);

    // Whether the desktop's device event controller hears the window's keys
    // now (the application is registered): one atomic load. Any thread.
    bool hearsKeys() const;
    // Passes a key press or release to the device event controller before
    // the window acts on it, and blocks the calling thread until the
    // controller's verdict comes, Window::keyAnswerBound (the relay's
    // 100 ms) at most, and not at all while an earlier key is still unanswered
    // (a11y/key_relay.h). True when a listener consumed the key: the window
    // must then ignore it. The main thread, holding no lock.
    bool sendKeyAndWaitForVerdict(a11y::KeyEvent key);

private:
    // What the thread shares with the window, and what runs on it
    // (accessibility_thread.cpp).
    struct Shared;
    class Loop;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::BusThread> thread_;  // after shared_: stopped first
};

}  // namespace lark::detail
