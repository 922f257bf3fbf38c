// The drawing thread: turns the scene into frames on the screen, only when
// something changed and at most 60 times a second.
#pragma once

#include "draw/frame_requests.h"
#include "widgets/scene.h"

#include <functional>
#include <memory>
#include <thread>

namespace lark::detail {

class DrawThread {
public:
    // What the thread needs of the windowing system; called on the drawing
    // thread.
    struct Surface {
        std::function<void()> makeCurrent;  // the window's GL context, this thread
        std::function<void()> present;      // swap buffers
        std::function<void()> release;      // no context current on this thread
    };
    // Called on the drawing thread when a layout finds a minimum window size
    // (units) other than the one known before.
    using MinSizeChanged = std::function<void(Size)>;

    DrawThread(std::shared_ptr<Scene> scene, std::shared_ptr<FrameRequests> requests,
               Surface surface, Size knownMinSize, MinSizeChanged minSizeChanged);
    // Closes the requests and waits for the thread to finish its frame.
    ~DrawThread();
    DrawThread(const DrawThread&) = delete;
    DrawThread& operator=(const DrawThread&) = delete;

    static constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 / 60};

private:
    void run();

    std::shared_ptr<Scene> scene_;
    std::shared_ptr<FrameRequests> requests_;
    Surface surface_;
    MinSizeChanged minSizeChanged_;
    Size knownMinSize_;
    std::thread thread_;
};

}  // namespace lark::detail
