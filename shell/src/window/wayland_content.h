// The window's content on Wayland: a surface of the shell's own, a
// subsurface of GLFW's window surface, that the drawing thread draws into
// (draw/egl_surface.h). GLFW 3.4 makes its surfaces from a wl_compositor of
// version 3, which cannot tell the compositor what changed in a buffer:
// every frame drawn there costs the compositor the whole window. The
// content surface comes from the shell's own wl_compositor binding, so each
// frame's damage reaches the compositor as it is.
//
// GLFW's surface stays the window: its role, its size, its input (the
// content takes none: its input region is empty, so that every pointer and
// touch event stays GLFW's). It shows a backdrop of one pixel stretched to
// the window's size, under the content. The window follows the content's
// frames, so that it is never seen with content of another size:
//
//   the window           what comes                   then
//   unmapped             a frame of its size          mapped, with the frame
//   mapped               a new size (configure)       the content held back
//                                                     (synchronized), waiting
//   waiting              a frame of the new size      both shown at once, in
//                                                     one commit of the window
//   waiting              a frame of another size      still waiting
//
// Both surfaces have the window's size in window coordinates; the content's
// buffer has the compositor's scale for the content (fractional where the
// compositor says so), shown through a viewport.
//
// Built only with a GLFW that has Wayland (LARK_WAYLAND). Threads: made,
// used and destroyed on the main thread; the events of its objects are read
// on GLFW's queue, so `scaleChanged` runs on the main thread inside
// glfwWaitEvents. The drawing thread uses target()'s objects and
// frameNeedsFollowing(), which reads only the atomic awaited_.
#pragma once

#include "draw/egl_surface.h"
#include "window/wayland_globals.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct GLFWwindow;
struct wl_buffer;
struct wl_subsurface;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;

namespace lark::detail {

class WaylandContent {
public:
    // Makes the content surface under `window`'s surface. `scaleChanged`
    // gets the compositor's scale for the content whenever it tells a new
    // one: its fractional scale for the content surface, or, while it has
    // told none for that, for the window's surface (compositors differ in
    // which they tell, and when); where it has no fractional scales, the
    // content surface's preferred buffer scale. Null with `error` set when
    // the compositor lacks what it takes (wl_subcompositor). Main thread, before the window is shown.
    static std::unique_ptr<WaylandContent> make(GLFWwindow* window,
                                                std::function<void(float)> scaleChanged,
                                                std::string& error);
    ~WaylandContent();
    WaylandContent(const WaylandContent&) = delete;
    WaylandContent& operator=(const WaylandContent&) = delete;

    WaylandTarget target() const
    {
        return {globals_->display(), content_, contentViewport_,
                [this] { return awaited_ == 0; }, pacingFd_};
    }
    const WaylandGlobals& globals() const { return *globals_; }

    // The window's size in window coordinates changed: from now on the
    // content's frames are held back until one of this size comes
    // (followFrame()), which GLFW's surface then shows with the backdrop at
    // this size; that commit also completes the compositor's configure that
    // GLFW acknowledged.
    void setSize(int width, int height);
    // Whether the window must follow a frame of the content committed at
    // width x height (window coordinates): the first frame, or the first of
    // a new size. Any thread: the drawing thread, after each frame.
    bool frameNeedsFollowing(int width, int height) const;
    // The content committed a frame of width x height: the window is mapped
    // with it, or shows it at its new size, if that is the size it waits
    // for.
    void followFrame(int width, int height);
    // Commits GLFW's surface with what is pending there: after a configure
    // that changed only the window's state (activated), which the
    // compositor applies at the next commit. Nothing while the window waits
    // for a frame of a new size, whose commit carries it.
    void commit();

private:
    WaylandContent() = default;
    // Attaches a backdrop buffer of the window's size, where there is no
    // viewport to stretch one pixel.
    void attachBackdrop();
    static void onPreferredScale(void* data, wp_fractional_scale_v1* scale, uint32_t numerator);
    static void onPreferredBufferScale(void* data, wl_surface*, int32_t factor);
    // Passes the scale on when it differs from the last one passed.
    void tellScale(float scale);

    std::unique_ptr<WaylandGlobals> globals_;
    std::function<void(float)> scaleChanged_;
    wl_surface* window_ = nullptr;  // GLFW's
    wl_surface* content_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* contentViewport_ = nullptr;
    wp_viewport* windowViewport_ = nullptr;
    wp_fractional_scale_v1* windowScale_ = nullptr;
    wp_fractional_scale_v1* contentScale_ = nullptr;
    bool contentScaleTold_ = false;  // the compositor told contentScale_'s
    float told_ = 0;                 // the last scale passed on
    wl_buffer* backdrop_ = nullptr;
    int width_ = 0, height_ = 0;
    int backdropWidth_ = 0, backdropHeight_ = 0;
    bool mapped_ = false;
    // The size, packed (width << 32 | height), whose frame the window waits
    // for; kAnySize while it is unmapped, 0 when it waits for none.
    static constexpr uint64_t kAnySize = ~uint64_t{0};
    std::atomic<uint64_t> awaited_{kAnySize};
    int pacingFd_ = -1;  // an eventfd, written when the window starts waiting
};

}  // namespace lark::detail
