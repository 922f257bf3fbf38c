// The window's surface on X11: a GLX context of the drawing thread's own,
// on an X connection of its own.
//
// The drawing thread does not share GLFW's connection: each frame a software
// renderer makes X round trips (the shared-memory image is synchronised),
// and every reply on the connection the main thread waits on would wake the
// main thread for nothing. On its own connection only the drawing thread
// waits for them. The window itself stays GLFW's; GLX draws into it by its
// id, with a framebuffer configuration of the window's visual.
//
// Frames reach the screen, in order of preference, by
//   GLX_MESA_copy_sub_buffer  only the damage is copied from the back buffer,
//                             which keeps the whole frame (Mesa's drivers,
//                             llvmpipe included);
//   GLX_EXT_buffer_age        a swap, after drawing only what changed since
//                             the buffer was last shown;
//   a plain swap              after drawing everything.
#pragma once

#include "draw/surface.h"

#include <memory>
#include <string>

namespace lark::detail {

// Makes the context for the X window `window` on a new connection to the
// display `displayName` and checks that it offers OpenGL 2.1. Main thread,
// before other threads use Xlib's error handler. On failure returns nullptr
// and sets `error` to the cause ("GLX: ...").
std::unique_ptr<Surface> makeGlxSurface(const std::string& displayName, unsigned long window,
                                        std::string& error);

}  // namespace lark::detail
