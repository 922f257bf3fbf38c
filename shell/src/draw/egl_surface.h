// The window's surface on Wayland: GLFW's EGL context and window surface.
// Frames reach the screen by a swap that names the damage
// (EGL_KHR/EXT_swap_buffers_with_damage) where the driver has it, so that
// the compositor copies and composites only that, after drawing only what
// changed since the buffer was last shown (EGL_EXT_buffer_age); else by a
// plain swap after drawing everything.
#pragma once

#include "draw/surface.h"

#include <functional>
#include <memory>

namespace lark::detail {

// `display` and `surface` are the window's EGLDisplay and EGLSurface;
// `makeCurrent` and `release` bind and unbind its context on the calling
// thread (GLFW's, with no swap interval); `beforeSwap` runs on the drawing
// thread before each swap, where the window ends the program if the
// connection to the compositor has failed: Mesa's swap on a failed
// connection can crash the process before the main thread tells why it
// ends. Main thread.
std::unique_ptr<Surface> makeEglSurface(void* display, void* surface,
                                        std::function<void()> makeCurrent,
                                        std::function<void()> release,
                                        std::function<void()> beforeSwap);

}  // namespace lark::detail
