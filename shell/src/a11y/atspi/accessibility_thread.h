// Publishes a window to the desktop's assistive technologies (screen
// readers, magnifiers, UI robots) over AT-SPI2, from a thread of the shell's
// own. While the desktop wants none, the thread only waits on the session
// bus for that to change; it never touches the accessibility bus.
#pragma once

#include "a11y/accessible_tree.h"
#include "a11y/atspi/device_event_controller.h"
#include "text/text.h"
#include "widgets/scene.h"

#include "platform/bus_address.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class BusThread;
}

namespace lark::detail {

class Accessibility {
public:
    // What the thread needs of the window.
    struct Window {
        std::shared_ptr<Scene> scene;
        std::shared_ptr<const TextShaper> text;
        std::string title;
        a11y::WindowPlace place;  // where it is now, and whether it has the focus
        // Tap the button as a user does (false when the tap is refused) /
        // give it the keyboard focus. Called on the accessibility thread;
        // they must only hand the work over.
        std::function<bool(const std::shared_ptr<ButtonNode>&)> tap;
        std::function<void(const std::shared_ptr<ButtonNode>&)> focus;
    };

    // Starts the thread; findSessionBus runs on it, first thing. Returns at
    // once.
    Accessibility(Window window, platform::BusAddressSource findSessionBus);
    // Stops the thread and waits for it: promptly, except while
    // findSessionBus still runs.
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // The window moved: its content's top-left corner is at (x, y) on the
    // screen. Any thread.
    void windowMoved(int x, int y);
    // The window took or lost the input focus. Any thread.
    void windowActivated(bool active);

    // Whether the desktop's device event controller hears the window's keys
    // now (the application is registered): one atomic load. Any thread.
    bool hearsKeys() const;
    // Passes a key press or release to the device event controller before
    // the window acts on it, waiting for its answer a short bound at most
    // (device_event_controller.h); true when a listener consumed it, and the
    // window must then ignore the key. The main thread.
    bool keyConsumed(a11y::DeviceEvent key);

    // What the thread shares with the window (accessibility_thread.cpp).
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::BusThread> thread_;  // after shared_: stopped first
};

}  // namespace lark::detail
