#include "window/wayland_seat.h"

#include "window/wayland_pointer.h"
#include "window/wayland_touch.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace lark::detail {
namespace {

// wl_seat version 5 has release requests for the seat, the pointer and the
// touch; the events of later versions (the pointer's axis_value120 and
// axis_relative_direction, the touch's shape and orientation) never come,
// so the listeners leave them out.
constexpr uint32_t kSeatVersion = 5;

struct SeatSearch {
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
};

// Binds the first wl_seat the compositor lists, as GLFW does.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version)
{
    auto& search = *static_cast<SeatSearch*>(data);
    if (search.seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    search.seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
}

// Ignores a global that goes away: a seat that goes takes its devices along.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

WaylandSeat::WaylandSeat(GLFWwindow* window, Handlers handlers)
    : surface_(glfwGetWaylandWindow(window)), handlers_(std::move(handlers))
{
    wl_display* display = glfwGetWaylandDisplay();
    if (!display)
        return;
    // The seat is found on a queue of this object's own, so that waiting
    // for the compositor's answers dispatches none of GLFW's events; the
    // seat then moves to GLFW's queue.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    SeatSearch search;
    search.registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(search.registry, &kRegistryListener, &search);
    wl_display_roundtrip_queue(display, queue);
    seat_ = search.seat;
    if (seat_) {
        static const wl_seat_listener seatListener = {
            onCapabilities, [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(seat_, &seatListener, this);
        // The capabilities come now, and from here on on GLFW's queue.
        wl_display_roundtrip_queue(display, queue);
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(seat_), nullptr);
    }
    wl_registry_destroy(search.registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
}

WaylandSeat::~WaylandSeat()
{
    pointer_.reset();
    touch_.reset();
    if (seat_) {
        if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat_);
        else
            wl_seat_destroy(seat_);
    }
}

void WaylandSeat::onCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto& self = *static_cast<WaylandSeat*>(data);
    const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool hasTouch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
    // The devices are made on GLFW's queue from the start, so that no event
    // for them can be read onto this object's own queue, which is gone once
    // the seat is found.
    auto* onGlfwQueue = static_cast<wl_seat*>(wl_proxy_create_wrapper(seat));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onGlfwQueue), nullptr);
    if (hasPointer && !self.pointer_) {
        self.pointer_ = std::make_unique<WaylandPointerEnter>(onGlfwQueue, self.surface_,
                                                              self.handlers_.pointerEntered);
    } else if (!hasPointer) {
        self.pointer_.reset();
    }
    if (hasTouch && !self.touch_) {
        self.touch_ =
            std::make_unique<WaylandTouch>(onGlfwQueue, self.surface_, self.handlers_.touched);
    } else if (!hasTouch && self.touch_) {
        // A touch point that was down when the device went never comes up:
        // the window must not wait for it.
        self.touch_.reset();
        self.handlers_.touched(TouchEvent{TouchEvent::Kind::Cancel});
    }
    wl_proxy_wrapper_destroy(onGlfwQueue);
}

}  // namespace lark::detail
