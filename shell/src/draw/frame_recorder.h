// The drawing thread's step under the scene's UI lock: lay the scene out if
// a layout was asked for, up to the moment the lock is held, and record the
// frame. Apart from the thread so that it can be tested without a display.
#pragma once

#include "draw/draw_list.h"
#include "draw/frame_requests.h"
#include "widgets/geometry.h"
#include "widgets/scene.h"

#include <optional>

namespace lark::detail {

struct RecordedFrame {
    // The content's minimum window size (units), when the frame laid the
    // scene out.
    std::optional<Size> minSize;
    // When the frame changes by itself next (Scene::record()).
    std::optional<SteadyClock::time_point> due;
};

// Records the scene's frame at `now` into `out`, laid out anew first when
// `layout` or when `requests` was asked for a layout since the work was
// taken (read under the lock, so that a size, scale or text change that came
// in between is never drawn in the old arrangement). Takes the UI lock.
// Drawing thread.
RecordedFrame recordFrame(Scene& scene, FrameRequests& requests, bool layout, DrawList& out,
                          SteadyClock::time_point now);

}  // namespace lark::detail
