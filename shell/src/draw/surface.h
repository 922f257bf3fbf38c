// What the drawing thread draws into and shows: the window's GL context and
// its buffers, and how a frame reaches the screen. Made on the main thread
// with the window (so that a context that cannot be had fails the window's
// creation); from then on used by the drawing thread alone.
#pragma once

#include "draw/damage.h"

#include <memory>

namespace lark::detail {

class Surface {
public:
    virtual ~Surface() = default;

    // Makes the context current on the calling thread, the drawing thread.
    virtual void makeCurrent() = 0;
    // Leaves no context current on the calling thread.
    virtual void release() = 0;

    // Readies the back buffer for a frame of width x height pixels and says
    // what it holds now: the frame presented `age` frames ago (1: the last
    // one), or 0 when its content is unknown and all of it must be drawn.
    virtual int beginFrame(int width, int height) = 0;
    // Shows the back buffer, in which `damage` (window pixels, y down) has
    // changed since the frame last shown; `height` is the framebuffer's.
    // The rest of the window keeps what it shows, or is shown again as it
    // was. False when the frame may not have reached the screen (the window
    // system refused it in the middle of a resize): the next frame must be
    // drawn and shown whole.
    virtual bool present(const Region& damage, int height) = 0;

    // How frames reach the screen, for traces: "copy-sub-buffer",
    // "swap-with-damage", "buffer-age", "swap".
    virtual const char* presentation() const = 0;
};

}  // namespace lark::detail
