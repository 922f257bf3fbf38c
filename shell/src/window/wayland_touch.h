// Touch on the window on Wayland. GLFW 3.4 asks the seat for no wl_touch
// (GLFW has no touch at all), and a Wayland compositor turns no touch into
// pointer events, so the shell's own seat (window/wayland_seat.h) keeps a
// wl_touch and passes its events on as they come. What a touch does is the
// scene's (Scene::touchDown and after); this file only translates. Built
// only with a GLFW that has Wayland (LARK_WAYLAND).
//
// Supported: down, motion, up and cancel of every touch point that goes
// down on the window's own surface. Left out: touch points that go down on
// other surfaces (the decorations' own, which libdecor serves), the frame
// grouping (events pass on one by one, in order), and shape and orientation
// (wl_touch version 6; the seat is bound at 5).
#pragma once

#include <cstdint>
#include <functional>

struct wl_seat;
struct wl_surface;
struct wl_touch;

namespace lark::detail {

// A touch point's event, in window coordinates. A point is known by `id`
// from its down to its up; the up has no position (the last motion's
// holds). A cancel ends every point, with no id or position.
struct TouchEvent {
    enum class Kind { Down, Motion, Up, Cancel };
    Kind kind = Kind::Cancel;
    std::int32_t id = 0;
    double x = 0, y = 0;  // Down and Motion only
};

class WaylandTouch {
public:
    // Asks `seat` (a proxy on GLFW's queue) for its touch and calls
    // `touched` for each event of a touch point that went down on
    // `surface`; ups and motions pass on by id, whatever the surface, and
    // the receiver leaves alone the ids whose down it never heard (the
    // protocol names no surface there). Its events are read on GLFW's queue,
    // so `touched` runs on the main thread inside glfwWaitEvents, in order
    // with GLFW's own callbacks. Main thread.
    WaylandTouch(wl_seat* seat, wl_surface* surface,
                 std::function<void(const TouchEvent&)> touched);
    ~WaylandTouch();  // gives the touch back; main thread, while GLFW is up
    WaylandTouch(const WaylandTouch&) = delete;
    WaylandTouch& operator=(const WaylandTouch&) = delete;

private:
    // Passes a touch point's down on when it is on the window's own surface.
    static void onDown(void* data, wl_touch* touch, uint32_t serial, uint32_t time,
                       wl_surface* surface, int32_t id, int32_t x, int32_t y);
    // Passes a touch point's up on.
    static void onUp(void* data, wl_touch* touch, uint32_t serial, uint32_t time, int32_t id);
    // Passes a touch point's motion on.
    static void onMotion(void* data, wl_touch* touch, uint32_t time, int32_t id, int32_t x,
                         int32_t y);
    // Passes the compositor's cancel of every touch point on.
    static void onCancel(void* data, wl_touch* touch);

    wl_surface* surface_;
    std::function<void(const TouchEvent&)> touched_;
    wl_touch* touch_ = nullptr;
};

}  // namespace lark::detail
