// What the drawing thread draws into and shows: the window's GL context and
// its buffers, and how a frame reaches the screen. Made on the main thread
// with the window (so that a context that cannot be had fails the window's
// creation); from then on used by the drawing thread alone, but for
// interrupt().
#pragma once

#include "draw/damage.h"

#include <memory>

namespace lark::detail {

// A frame's size: its pixels, and the window's size in the window system's
// coordinates, in which the compositor shows it (the same on X11; on Wayland
// the pixels are these times the compositor's scale).
struct FrameSize {
    int width = 0, height = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

class Surface {
public:
    virtual ~Surface() = default;

    // Makes the context current on the calling thread, the drawing thread.
    virtual void makeCurrent() = 0;
    // Leaves no context current on the calling thread.
    virtual void release() = 0;

    // Waits until the window system wants another frame: at once where it
    // paces nothing, else until the compositor asked for one (it does not
    // while it shows none of the window). False when interrupt() was called.
    virtual bool waitUntilWanted() { return true; }
    // Makes a waitUntilWanted() in progress, and every later one, return
    // false at once. Any thread.
    virtual void interrupt() {}

    // Readies the back buffer for a frame of this size and says what it
    // holds now: the frame presented `age` frames ago (1: the last one), or 0
    // when its content is unknown and all of it must be drawn. A buffer the
    // surface cannot vouch for (made since, or for another size) counts 0.
    virtual int beginFrame(const FrameSize& size) = 0;
    // Shows the back buffer, in which `damage` (frame pixels, y down) has
    // changed since the frame last shown. The rest of the window keeps what
    // it shows, or is shown again as it was. False when the frame may not
    // have reached the screen (the window system refused it in the middle
    // of a resize): the next frame must be drawn and shown whole.
    virtual bool present(const Region& damage, const FrameSize& size) = 0;

    // How frames reach the screen, for traces: "copy-sub-buffer",
    // "swap-with-damage", "buffer-age", "swap".
    virtual const char* presentation() const = 0;
};

}  // namespace lark::detail
