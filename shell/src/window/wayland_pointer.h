// Where the pointer enters the window on Wayland. GLFW 3.4 drops the
// position that wl_pointer.enter carries and reports the pointer's place only
// with the next motion, so a click right after the pointer came in, without
// a move, would hit nothing. The shell's own seat (window/wayland_seat.h)
// keeps a wl_pointer for that one event. Built only with a GLFW that has
// Wayland (LARK_WAYLAND).
#pragma once

#include <cstdint>
#include <functional>

struct wl_pointer;
struct wl_seat;
struct wl_surface;

namespace lark::detail {

class WaylandPointerEnter {
public:
    // Asks `seat` (a proxy on GLFW's queue) for a pointer, and calls
    // `entered` with the position, in window coordinates, each time the
    // pointer enters `surface` (not the window's decorations). Its events
    // are read on GLFW's event queue, so `entered` runs on the main thread
    // inside glfwWaitEvents, in order with GLFW's own callbacks: before the
    // press that follows. Main thread.
    WaylandPointerEnter(wl_seat* seat, wl_surface* surface,
                        std::function<void(double x, double y)> entered);
    ~WaylandPointerEnter();  // gives the pointer back; main thread, while GLFW is up
    WaylandPointerEnter(const WaylandPointerEnter&) = delete;
    WaylandPointerEnter& operator=(const WaylandPointerEnter&) = delete;

private:
    // Passes the position on when the pointer enters the window's own surface.
    static void onEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                        int32_t x, int32_t y);

    wl_surface* surface_;
    std::function<void(double, double)> entered_;
    wl_pointer* pointer_ = nullptr;
};

}  // namespace lark::detail
