// The compositor's globals that the shell binds for itself on GLFW's
// connection, beside GLFW's own: GLFW 3.4 binds wl_compositor at version 3,
// which cannot name damage in buffer pixels, and keeps its other globals to
// itself. Built only with a GLFW that has Wayland (LARK_WAYLAND).
//
// Threads: made and destroyed on the main thread. The globals' own events
// (wl_shm's formats) are read on GLFW's queue and pass by; the objects made
// from them start on that queue too, so their events reach the main thread
// inside glfwWaitEvents unless their maker moves them.
#pragma once

#include <cstdint>

struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_activation_v1;

namespace lark::detail {

class WaylandGlobals {
public:
    // Binds what the compositor offers of the globals below; those it lacks
    // stay null. One roundtrip, on a queue of its own, so that waiting for
    // the compositor's answer dispatches none of GLFW's events.
    explicit WaylandGlobals(wl_display* display);
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    wl_display* display() const { return display_; }
    // Version 4 or later names damage in buffer pixels; bound up to 6
    // (preferred_buffer_scale).
    wl_compositor* compositor() const { return compositor_; }
    wl_subcompositor* subcompositor() const { return subcompositor_; }
    wl_shm* shm() const { return shm_; }
    wp_viewporter* viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* fractionalScale() const { return fractionalScale_; }
    xdg_activation_v1* activation() const { return activation_; }

private:
    static void onGlobal(void* data, wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version);

    wl_display* display_;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
    xdg_activation_v1* activation_ = nullptr;
};

}  // namespace lark::detail
