/*
 * Translates wl_touch events into TouchEvents and hands them straight to the owner's function. No
 * touch point is remembered between events, so sorting them by id is the receiver's work.
 */
#include "window/wayland_touch.h"

#include <wayland-client.h>

namespace lark::detail {

WaylandTouch::WaylandTouch(wl_seat* seat, wl_surface* surface,
                           std::function<void(const TouchEvent&)> touched)
    : surface_(surface), touched_(std::move(touched)), touch_(wl_seat_get_touch(seat))
{
    static const wl_touch_listener listener = {
        .down = onDown,
        .up = onUp,
        .motion = onMotion,
        .frame = [](void*, wl_touch*) {},
        .cancel = onCancel,
        .shape = nullptr,
        .orientation = nullptr,
    };
    // The two null entries belong to events of version 6, so the seat must stay bound below that.
    wl_touch_add_listener(touch_, &listener, this);
}

WaylandTouch::~WaylandTouch()
{
    // The release request exists from version 3 on; below it only the client's proxy can go.
    if (wl_touch_get_version(touch_) >= WL_TOUCH_RELEASE_SINCE_VERSION)
        wl_touch_release(touch_);
    else
        wl_touch_destroy(touch_);
}

void WaylandTouch::onDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface* surface,
                          int32_t id, wl_fixed_t x, wl_fixed_t y)
{
    auto& self = *static_cast<WaylandTouch*>(data);
    if (surface && surface == self.surface_)
        self.touched_({TouchEvent::Kind::Down, id, wl_fixed_to_double(x), wl_fixed_to_double(y)});
}

void WaylandTouch::onUp(void* data, wl_touch*, uint32_t, uint32_t, int32_t id)
{
    static_cast<WaylandTouch*>(data)->touched_({TouchEvent::Kind::Up, id, 0, 0});
}

void WaylandTouch::onMotion(void* data, wl_touch*, uint32_t, int32_t id, wl_fixed_t x,
                            wl_fixed_t y)
{
    // wl_fixed_t counts in 256ths: 2688 becomes 10.5.
    static_cast<WaylandTouch*>(data)->touched_(
        {TouchEvent::Kind::Motion, id, wl_fixed_to_double(x), wl_fixed_to_double(y)});
}

void WaylandTouch::onCancel(void* data, wl_touch*)
{
    // The zeros are fillers. 0 is also a valid id for a real point, so the receiver has to go by
    // the kind.
    static_cast<WaylandTouch*>(data)->touched_({TouchEvent::Kind::Cancel, 0, 0, 0});
}

}  // namespace lark::detail
