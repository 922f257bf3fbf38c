/*
 * Hands the place of each wl_pointer.enter on the window's surface to the owner's function. The
 * constructor gives libwayland `this` as the listener's data, from which onEnter finds the object
 * again, so the proxy must go no later than the object does.
 */
#include "window/wayland_pointer.h"

#include <wayland-client.h>

namespace lark::detail {

WaylandPointerEnter::WaylandPointerEnter(wl_seat* seat, wl_surface* surface,
                                         std::function<void(double x, double y)> entered)
    : surface_(surface), entered_(std::move(entered)), pointer_(wl_seat_get_pointer(seat))
{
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
    // libwayland keeps the listener's address, not a copy, so it has to be static. Its null
    // entries need a seat bound below version 8: an event that meets a null entry aborts the
    // program.
    wl_pointer_add_listener(pointer_, &listener, this);
}

WaylandPointerEnter::~WaylandPointerEnter()
{
    // An older compositor does not know the release request, and sending it would be a protocol
    // error that ends the whole connection.
    if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer_);
    else
        wl_pointer_destroy(pointer_);
}

void WaylandPointerEnter::onEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface,
                                  wl_fixed_t x, wl_fixed_t y)
{
    auto& self = *static_cast<WaylandPointerEnter*>(data);
    // The surface is null when the client destroyed it while the event was on its way.
    if (surface && surface == self.surface_)
        self.entered_(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

}  // namespace lark::detail
