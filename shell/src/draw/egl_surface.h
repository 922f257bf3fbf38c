// The window's surface on Wayland: an EGL context of the drawing thread's
// and an EGL window surface on the shell's own content surface
// (window/wayland_content.h).
//
// Frames reach the screen by a swap that names the damage
// (EGL_KHR/EXT_swap_buffers_with_damage), which the content surface, made
// from a wl_compositor of version 4 or later, passes on to the compositor as
// damage in buffer pixels: a clock tick costs the compositor the clock's
// pixels. Only what changed since a buffer was last shown is drawn into it
// (EGL_EXT_buffer_age), but for buffers the surface cannot vouch for: any
// buffer made since the frame size last changed, or after a refused frame,
// is drawn whole, whatever age EGL tells.
//
// The compositor paces the frames: each one asks for a frame callback, and
// the next waits for it (waitUntilWanted()). A compositor that shows none of
// the window (minimised, on another workspace) sends none, and the drawing
// thread then sleeps until it does, or until the window closes.
//
// Threads: made and destroyed on the main thread; used by the drawing
// thread alone, but for interrupt(). The frame callbacks are read on an
// event queue of the surface's own, by the drawing thread.
#pragma once

#include "draw/surface.h"

#include <functional>
#include <memory>
#include <string>

struct wl_display;
struct wl_surface;
struct wp_viewport;

namespace lark::detail {

// What the drawing thread draws into: the connection, the content surface
// and its viewport (null where the compositor has no wp_viewporter: the
// buffer is then scaled by a whole buffer scale); and whether the
// compositor paces the content's frames now. While it does not (the window
// is not mapped yet, or waits for a frame of a new size), frames ask for no
// callback and wait for none: the compositor holds them back, with their
// callbacks, until the window follows. `paced` is called on the drawing
// thread; `pacingFd` (an eventfd) becomes readable when pacing stops, so
// that a wait for a callback looks again.
struct WaylandTarget {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wp_viewport* viewport = nullptr;
    std::function<bool()> paced;
    int pacingFd = -1;
};

// Makes the context and the window surface on `target` and checks that the
// context offers OpenGL 2.1; null with `error` set when it cannot.
// `committed` runs on the drawing thread after each frame was committed, at
// the size it has (the window then follows: window/wayland_content.h);
// `beforeSwap` before each swap and after a failed read, where the window
// ends the program if the connection to the compositor has failed (Mesa's
// swap on a failed connection can crash the process before the main thread
// tells why it ends). Main thread.
std::unique_ptr<Surface> makeEglSurface(const WaylandTarget& target,
                                        std::function<void(const FrameSize&)> committed,
                                        std::function<void()> beforeSwap, std::string& error);

}  // namespace lark::detail
