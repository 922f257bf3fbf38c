// The drawing thread: turns the scene into frames on the screen, only when
// something changed, at most 60 times a second, and only where it changed.
#pragma once

#include "draw/frame_requests.h"
#include "draw/surface.h"
#include "widgets/scene.h"

#include <functional>
#include <memory>
#include <thread>

namespace lark::detail {

class DrawThread {
public:
    // Called on the drawing thread when a layout finds a minimum window size
    // (units) other than the one known before.
    using MinSizeChanged = std::function<void(Size)>;

    // Starts the thread, which takes the surface over. Main thread.
    DrawThread(std::shared_ptr<Scene> scene, std::shared_ptr<FrameRequests> requests,
               std::unique_ptr<Surface> surface, Size knownMinSize, MinSizeChanged minSizeChanged);
    // Closes the requests and waits for the thread to finish its frame; the
    // surface goes with it. Main thread.
    ~DrawThread();
    DrawThread(const DrawThread&) = delete;
    DrawThread& operator=(const DrawThread&) = delete;

    static constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 / 60};

private:
    void run();

    std::shared_ptr<Scene> scene_;
    std::shared_ptr<FrameRequests> requests_;
    std::unique_ptr<Surface> surface_;
    MinSizeChanged minSizeChanged_;
    Size knownMinSize_;
    std::thread thread_;
};

}  // namespace lark::detail
