#include "window/wayland_globals.h"

#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

#include <algorithm>
#include <cstring>

namespace lark::detail {
namespace {

// wl_compositor 6 tells a surface's preferred buffer scale; its surfaces'
// events of later versions are not listened for.
constexpr uint32_t kCompositorVersion = 6;

// Binds `interface` at `wanted` or the compositor's version, whichever is
// lower, into `slot` unless it holds one already, and moves it to GLFW's
// queue.
template <class T>
void bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version,
          uint32_t wanted, T*& slot)
{
    if (slot)
        return;
    slot = static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(version, wanted)));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(slot), nullptr);
}

// Destroys a bound global, if any.
template <class T>
void destroy(T* proxy)
{
    if (proxy)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
}

}  // namespace

WaylandGlobals::WaylandGlobals(wl_display* display) : display_(display)
{
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    static const wl_registry_listener listener = {onGlobal, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
}

WaylandGlobals::~WaylandGlobals()
{
    // wl_compositor, wl_subcompositor's and wl_shm's versions here have no
    // destructor request: the proxies alone go.
    if (subcompositor_)
        wl_subcompositor_destroy(subcompositor_);
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    if (fractionalScale_)
        wp_fractional_scale_manager_v1_destroy(fractionalScale_);
    if (activation_)
        xdg_activation_v1_destroy(activation_);
    destroy(compositor_);
    destroy(shm_);
}

void WaylandGlobals::onGlobal(void* data, wl_registry* registry, uint32_t name,
                              const char* interface, uint32_t version)
{
    auto& self = *static_cast<WaylandGlobals*>(data);
    const auto is = [&](const wl_interface& wanted) { return std::strcmp(interface, wanted.name) == 0; };
    if (is(wl_compositor_interface))
        bind(registry, name, wl_compositor_interface, version, kCompositorVersion, self.compositor_);
    else if (is(wl_subcompositor_interface))
        bind(registry, name, wl_subcompositor_interface, version, 1, self.subcompositor_);
    else if (is(wl_shm_interface))
        bind(registry, name, wl_shm_interface, version, 1, self.shm_);
    else if (is(wp_viewporter_interface))
        bind(registry, name, wp_viewporter_interface, version, 1, self.viewporter_);
    else if (is(wp_fractional_scale_manager_v1_interface))
        bind(registry, name, wp_fractional_scale_manager_v1_interface, version, 1,
             self.fractionalScale_);
    else if (is(xdg_activation_v1_interface))
        bind(registry, name, xdg_activation_v1_interface, version, 1, self.activation_);
}

}  // namespace lark::detail
