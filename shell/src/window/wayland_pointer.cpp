#include "window/wayland_pointer.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace lark::detail {
namespace {

// wl_seat version 5 has release requests for the seat and the pointer; the
// pointer events of later versions (axis_value120, axis_relative_direction)
// never come, so the pointer's listener leaves them out.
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

// Ignores a global that goes away: a seat that goes takes its pointer along.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

WaylandPointerEnter::WaylandPointerEnter(GLFWwindow* window,
                                         std::function<void(double x, double y)> entered)
    : window_(window), entered_(std::move(entered))
{
    wl_display* display = glfwGetWaylandDisplay();
    if (!display)
        return;
    // The seat is found on a queue of this object's own, so that waiting
    // for the compositor's answers dispatches none of GLFW's events; the
    // seat then moves to GLFW's queue, and its pointer is made there.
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

WaylandPointerEnter::~WaylandPointerEnter()
{
    releasePointer();
    if (seat_) {
        if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat_);
        else
            wl_seat_destroy(seat_);
    }
}

void WaylandPointerEnter::releasePointer()
{
    if (!pointer_)
        return;
    if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer_);
    else
        wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
}

void WaylandPointerEnter::onCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto& self = *static_cast<WaylandPointerEnter*>(data);
    const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasPointer && !self.pointer_) {
        // Only the entry matters; the pointer's other events pass by.
        static const wl_pointer_listener listener = {
            .enter = onEnter,
            .leave = [](void*, wl_pointer*, uint32_t, wl_surface*) {},
            .motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {},
            .button = [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {},
            .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
            .frame = [](void*, wl_pointer*) {},
            .axis_source = [](void*, wl_pointer*, uint32_t) {},
            .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
            .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
            .axis_value120 = nullptr,
            .axis_relative_direction = nullptr,
        };
        // Made on GLFW's queue from the start, so that no event for it can
        // be read onto this object's own queue, which is gone once the seat
        // is found.
        auto* onGlfwQueue = static_cast<wl_seat*>(wl_proxy_create_wrapper(seat));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onGlfwQueue), nullptr);
        self.pointer_ = wl_seat_get_pointer(onGlfwQueue);
        wl_proxy_wrapper_destroy(onGlfwQueue);
        wl_pointer_add_listener(self.pointer_, &listener, &self);
    } else if (!hasPointer) {
        self.releasePointer();
    }
}

void WaylandPointerEnter::onEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface,
                                  wl_fixed_t x, wl_fixed_t y)
{
    auto& self = *static_cast<WaylandPointerEnter*>(data);
    if (surface && surface == glfwGetWaylandWindow(self.window_))
        self.entered_(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

}  // namespace lark::detail
