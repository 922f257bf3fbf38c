// The drawing thread's inbox: any thread asks for a new layout or a repaint
// here; the drawing thread takes the requests when it builds the next frame.
// Guarded by its own mutex, which is a leaf: nothing else is locked while it
// is held (the lock order: widgets/scene.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace lark::detail {

class FrameRequests {
public:
    using Clock = std::chrono::steady_clock;

    struct Work {
        bool layout = false;
        bool paint = false;
        bool whole = false;  // draw and show the whole window, changed or not
        bool closed = false;
        std::optional<Clock::time_point> since;  // when the oldest request came
    };

    // Any thread.
    void requestLayout();
    void requestPaint();
    // A repaint of the whole window, whatever changed: the window system
    // lost what it showed (an expose).
    void requestWholeFrame();
    // Wakes the drawing thread for good; later requests are dropped.
    void close();
    // Whether the window system shows the window (it is not minimised).
    // While it does not, requests wait and nothing is drawn; once it shows
    // the window again, all of it is drawn anew. Any thread.
    void setShown(bool shown);

    // Drawing thread, under the scene's UI lock: whether a new layout was
    // asked for since the work was taken (a size, scale or text change that
    // came in between, which the frame being recorded must follow); the
    // request is taken.
    bool takeLayout();

    // Drawing thread: waits until something is requested, the inbox is closed
    // or `until` has passed, and takes what was requested. While the window
    // is not shown it waits, whatever `until`, until it is shown again or
    // the inbox is closed.
    Work take(std::optional<Clock::time_point> until);
    // Drawing thread: waits until `until` or until closed; true when closed.
    bool waitClosed(Clock::time_point until);

private:
    void request(bool layout, bool whole = false);

    std::mutex lock_;
    std::condition_variable wake_;
    Work pending_;
    bool shown_ = true;
};

}  // namespace lark::detail
