// The runner's eyes on the X server: it finds the window the program under
// test maps, gives it the keyboard focus as a window manager would, hears
// every change to its contents through XDamage and can capture those
// contents. One X connection, used by one thread (XInput sends input on it).
#pragma once

#include "frame_match.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class WindowWatch {
public:
    using Clock = std::chrono::steady_clock;

    // One damage notification on the watched window.
    struct Change {
        Clock::time_point at;  // when it reached the runner
        // It was read while a capture was waiting for its reply, so `at` is
        // only an upper bound (the end of the capture).
        bool duringCapture = false;
        // The contents right after this change, when captured; a capture
        // belongs to the last change the server made before it.
        std::shared_ptr<const Image> image;
        unsigned long serial = 0;  // of the event: orders it against our requests
    };

    // Connects to the display and watches the root window for new windows;
    // throws std::runtime_error without a display or XDamage.
    explicit WindowWatch(const std::string& displayName);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Milliseconds from a to b.
    static double msBetween(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }

    // Stops watching early once it returns true for the changes so far.
    using Done = std::function<bool(const std::vector<Change>&)>;

    Display* display() const { return display_; }
    // The watched window; 0 before one is mapped.
    Window watched() const { return watched_; }

    // Forgets the previous program's window: the next top-level window that
    // is mapped becomes the watched one, and gets the keyboard focus.
    void forget();
    // Handles events until a window is watched or `deadline`; true when one
    // is. Changes that come with it go to `out` as in watch().
    bool waitForWindow(Clock::time_point deadline, bool capture, std::vector<Change>& out);
    // Handles events until `until`, adding each change of the watched window
    // to `out`; with `capture` every change is followed by a capture. Returns
    // early once `done` holds for `out`.
    void watch(Clock::time_point until, bool capture, std::vector<Change>& out, const Done& done = {});
    // The watched window's contents now; null when it cannot be read.
    std::shared_ptr<const Image> captureNow() { return captureWindow(); }
    // True once the watched window has been destroyed.
    bool windowGone() const { return gone_; }

private:
    struct Known {
        Damage damage = 0;
        int width = 0, height = 0;
    };
    void handle(const XEvent& event, Clock::time_point at, bool capture, bool duringCapture,
                std::vector<Change>& out);
    // Captures the window for the last change in `out`, and again while
    // changes come in during a capture.
    void captureAfter(std::vector<Change>& out);
    std::shared_ptr<const Image> captureWindow();

    Display* display_ = nullptr;
    int damageEventBase_ = 0;
    std::map<Window, Known> windows_;  // top-level windows with a damage object
    Window watched_ = 0;
    bool gone_ = false;
};

}  // namespace bench
