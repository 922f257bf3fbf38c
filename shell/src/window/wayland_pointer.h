// Where the pointer enters the window on Wayland. GLFW 3.4 drops the
// position that wl_pointer.enter carries and reports the pointer's place only
// with the next motion, so a click right after the pointer came in, without
// a move, would hit nothing. The shell keeps a wl_pointer of its own on
// GLFW's seat for that one event. Built only with a GLFW that has Wayland
// (LARK_WAYLAND).
#pragma once

#include <cstdint>
#include <functional>

struct GLFWwindow;
struct wl_pointer;
struct wl_seat;
struct wl_surface;

namespace lark::detail {

class WaylandPointerEnter {
public:
    // Calls `entered` with the position, in window coordinates, each time the
    // pointer enters `window`'s own surface (not its decorations). Its
    // events are read on GLFW's event queue, so `entered` runs on the main
    // thread inside glfwWaitEvents, in order with GLFW's own callbacks:
    // before the press that follows. Main thread; nothing happens where the
    // compositor has no seat or no pointer.
    WaylandPointerEnter(GLFWwindow* window, std::function<void(double x, double y)> entered);
    ~WaylandPointerEnter();  // main thread, while GLFW is up
    WaylandPointerEnter(const WaylandPointerEnter&) = delete;
    WaylandPointerEnter& operator=(const WaylandPointerEnter&) = delete;

private:
    // Makes the pointer when the seat has one, drops it when it goes.
    static void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    // Passes the position on when the pointer enters the window's own surface.
    static void onEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                        int32_t x, int32_t y);
    // Gives the pointer back to the compositor.
    void releasePointer();

    GLFWwindow* window_;
    std::function<void(double, double)> entered_;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
};

}  // namespace lark::detail
