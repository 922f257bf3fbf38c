// The shell's own wl_seat on GLFW's Wayland connection, beside GLFW's. GLFW
// 3.4 keeps its seat to itself and asks it for no wl_touch, and drops the
// position of the pointer's entry; a seat object takes one listener, so the
// shell binds one of its own and makes from it what GLFW leaves out: a
// pointer for the entry (window/wayland_pointer.h) and the touch
// (window/wayland_touch.h), each while the seat has that capability. Built
// only with a GLFW that has Wayland (LARK_WAYLAND).
//
// Threads: made and destroyed on the main thread, while GLFW is up. Its
// events, and those of the pointer and touch it makes, are read on GLFW's
// event queue, so the handlers run on the main thread inside
// glfwWaitEvents, in order with GLFW's own callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct GLFWwindow;
struct wl_seat;
struct wl_surface;

namespace lark::detail {

class WaylandPointerEnter;
class WaylandTouch;
struct TouchEvent;

class WaylandSeat {
public:
    struct Handlers {
        // The pointer entered the window's own surface here, window
        // coordinates.
        std::function<void(double x, double y)> pointerEntered;
        // A touch event on the window's own surface (window/wayland_touch.h);
        // a cancel also when the touch device goes while a touch may be down.
        std::function<void(const TouchEvent&)> touched;
    };

    // Binds the compositor's first seat, as GLFW does. Nothing happens where
    // the compositor has no seat.
    WaylandSeat(GLFWwindow* window, Handlers handlers);
    ~WaylandSeat();
    WaylandSeat(const WaylandSeat&) = delete;
    WaylandSeat& operator=(const WaylandSeat&) = delete;

private:
    // Makes the pointer and the touch when the seat has them, drops them
    // when they go.
    static void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities);

    wl_surface* surface_;  // GLFW's window surface, which takes the window's input
    Handlers handlers_;
    wl_seat* seat_ = nullptr;
    std::unique_ptr<WaylandPointerEnter> pointer_;
    std::unique_ptr<WaylandTouch> touch_;
};

}  // namespace lark::detail
