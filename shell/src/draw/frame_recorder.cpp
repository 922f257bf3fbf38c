/*
 * Lays out and records under one hold of the UI lock, so both steps see the same scene.
 */
#include "draw/frame_recorder.h"

#include <mutex>

namespace lark::detail {

RecordedFrame recordFrame(Scene& scene, FrameRequests& requests, bool layout, DrawList& out,
                          SteadyClock::time_point now)
{
    RecordedFrame frame;
    const std::lock_guard<std::mutex> hold(scene.uiLock());
    // takeLayout() comes first because `||` would skip it when `layout` is set, leaving the
    // request behind for another layout.
    if (requests.takeLayout() || layout)
        frame.minSize = scene.layout();
    frame.due = scene.record(out, now);
    return frame;
}

}  // namespace lark::detail
