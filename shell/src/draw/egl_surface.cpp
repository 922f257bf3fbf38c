#include "draw/egl_surface.h"

#include "draw/extension_list.h"
#include "draw/renderer_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include "viewporter-client-protocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace lark::detail {
namespace {

// What the surface takes over from its making.
struct EglParts {
    WaylandTarget target;
    bool surfaceless = false;  // the context may be current without a surface
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    wl_egl_window* window = nullptr;
};

class EglSurface final : public Surface {
public:
    EglSurface(const EglParts& parts, std::function<void(const FrameSize&)> committed,
               std::function<void()> beforeSwap)
        : target_(parts.target), surfaceless_(parts.surfaceless), display_(parts.display),
          context_(parts.context),
          surface_(parts.surface), window_(parts.window), committed_(std::move(committed)),
          beforeSwap_(std::move(beforeSwap)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
        bufferAge_ = hasExtension(extensions, "EGL_EXT_buffer_age");
        for (const char* name : {"eglSwapBuffersWithDamageKHR", "eglSwapBuffersWithDamageEXT"}) {
            const char* extension = std::strcmp(name, "eglSwapBuffersWithDamageKHR") == 0
                                        ? "EGL_KHR_swap_buffers_with_damage"
                                        : "EGL_EXT_swap_buffers_with_damage";
            if (!swapWithDamage_ && hasExtension(extensions, extension))
                swapWithDamage_ = reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(
                    eglGetProcAddress(name));
        }
        // Frame callbacks come on a queue of their own, which only the
        // drawing thread reads: GLFW's main loop never dispatches them, and
        // waiting for them dispatches none of GLFW's events.
        queue_ = wl_display_create_queue(target_.display);
        surfaceOnQueue_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(target_.surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surfaceOnQueue_), queue_);
    }

    ~EglSurface() override
    {
        if (frameCallback_)
            wl_callback_destroy(frameCallback_);
        eglDestroySurface(display_, surface_);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
        wl_egl_window_destroy(window_);
        wl_proxy_wrapper_destroy(surfaceOnQueue_);
        wl_event_queue_destroy(queue_);
        if (wake_ >= 0)
            close(wake_);
    }

    EglSurface(const EglSurface&) = delete;
    EglSurface& operator=(const EglSurface&) = delete;

    void makeCurrent() override
    {
        // The API is the calling thread's: EGL starts each thread on OpenGL ES.
        eglBindAPI(EGL_OPENGL_API);
        // Without the window surface where it can: the driver takes a back
        // buffer as soon as the surface is bound, and a size given to the
        // window after that reaches its buffers only a frame later. The
        // first frame binds it, at its size (beginFrame()).
        if (surfaceless_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
        else
            bindSurface();
    }

    void release() override
    {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }

    bool waitUntilWanted() override
    {
        wl_display* display = target_.display;
        for (;;) {
            if (interrupted_)
                return false;
            if (wl_display_dispatch_queue_pending(display, queue_) < 0)
                return failed();
            if (!frameCallback_ || !target_.paced())
                return true;
            // Reads the connection alongside GLFW's main loop, which reads
            // it the same way: whichever thread reads gives each event to
            // its queue.
            while (wl_display_prepare_read_queue(display, queue_) != 0) {
                if (wl_display_dispatch_queue_pending(display, queue_) < 0)
                    return failed();
            }
            if (!frameCallback_) {
                wl_display_cancel_read(display);
                return true;
            }
            wl_display_flush(display);
            pollfd fds[3] = {{wl_display_get_fd(display), POLLIN, 0},
                             {wake_, POLLIN, 0},
                             {target_.pacingFd, POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) {
                wl_display_cancel_read(display);
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (fds[1].revents) {
                wl_display_cancel_read(display);
                return false;
            }
            if (fds[2].revents) {
                wl_display_cancel_read(display);
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = read(target_.pacingFd, &count, sizeof count);
                continue;
            }
            if (!(fds[0].revents & POLLIN)) {
                wl_display_cancel_read(display);
                if (fds[0].revents & (POLLERR | POLLHUP))
                    return failed();
                continue;
            }
            if (wl_display_read_events(display) < 0)
                return failed();
        }
    }

    void interrupt() override
    {
        interrupted_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    }

    int beginFrame(const FrameSize& size) override
    {
        if (size.width != width_ || size.height != height_) {
            // Between a swap and the next frame's first drawing the driver
            // holds no back buffer, and takes the new size at once; none of
            // its buffers holds a frame of this size yet.
            wl_egl_window_resize(window_, size.width, size.height, 0, 0);
            width_ = size.width;
            height_ = size.height;
            trustedFrom_ = presented_ + 1;
            if (!bound_)
                bindSurface();
            return 0;
        }
        if (!bound_)
            bindSurface();
        EGLint age = 0;
        if (!bufferAge_ || !eglQuerySurface(display_, surface_, EGL_BUFFER_AGE_EXT, &age))
            return 0;
        // The buffer holds frame number presented_ + 1 - age; one drawn
        // before the size last changed, or before a refused frame, is not
        // trusted, whatever the driver says of its age.
        if (age <= 0 || presented_ + 1 - age < trustedFrom_)
            return 0;
        return age;
    }

    bool present(const Region& damage, const FrameSize& size) override
    {
        beforeSwap_();
        // The driver's buffers may still have an older size than the frame's
        // (a back buffer taken before the window's size reached it): such a
        // frame is shown, and drawn and shown whole again at once.
        EGLint bufferWidth = 0, bufferHeight = 0;
        eglQuerySurface(display_, surface_, EGL_WIDTH, &bufferWidth);
        eglQuerySurface(display_, surface_, EGL_HEIGHT, &bufferHeight);
        const bool sized = bufferWidth == size.width && bufferHeight == size.height;
        if (size.surfaceWidth != surfaceWidth_ || size.surfaceHeight != surfaceHeight_) {
            surfaceWidth_ = size.surfaceWidth;
            surfaceHeight_ = size.surfaceHeight;
            if (target_.viewport)
                wp_viewport_set_destination(target_.viewport, surfaceWidth_, surfaceHeight_);
            else if (surfaceWidth_ > 0)
                wl_surface_set_buffer_scale(target_.surface, std::max(1, size.width / surfaceWidth_));
        }
        // The compositor calls back when it wants the next frame; the
        // request is committed with this one.
        if (frameCallback_)
            wl_callback_destroy(frameCallback_);
        frameCallback_ = nullptr;
        if (target_.paced()) {
            frameCallback_ = wl_surface_frame(surfaceOnQueue_);
            static const wl_callback_listener listener = {onFrameDone};
            wl_callback_add_listener(frameCallback_, &listener, this);
        }

        bool ok = false;
        if (swapWithDamage_) {
            // x, y, width, height per rectangle, rows counted from the bottom.
            rects_.clear();
            for (const PixelRect& r : damage.rects()) {
                const PixelRect up = r.fromBottom(size.height);
                rects_.insert(rects_.end(), {up.x0, up.y0, up.width(), up.height()});
            }
            ok = swapWithDamage_(display_, surface_, rects_.data(),
                                 static_cast<EGLint>(damage.rects().size())) == EGL_TRUE;
        } else {
            ok = eglSwapBuffers(display_, surface_) == EGL_TRUE;
        }
        ++presented_;
        if (ok && !sized) {
            trustedFrom_ = presented_ + 1;
            return false;
        }
        if (!ok) {
            // Nothing was committed: no callback will come, and no buffer
            // is to be trusted.
            if (frameCallback_)
                wl_callback_destroy(frameCallback_);
            frameCallback_ = nullptr;
            trustedFrom_ = presented_ + 1;
            return false;
        }
        committed_(size);
        return true;
    }

    const char* presentation() const override
    {
        if (swapWithDamage_)
            return bufferAge_ ? "buffer-age, swap-with-damage, frame callbacks"
                              : "swap-with-damage, frame callbacks";
        return bufferAge_ ? "buffer-age, frame callbacks" : "swap, frame callbacks";
    }

private:
    // The compositor wants the next frame.
    static void onFrameDone(void* data, wl_callback* callback, uint32_t)
    {
        auto& self = *static_cast<EglSurface*>(data);
        if (self.frameCallback_ == callback)
            self.frameCallback_ = nullptr;
        wl_callback_destroy(callback);
    }

    // Binds the window surface to the context on the calling thread.
    void bindSurface()
    {
        eglMakeCurrent(display_, surface_, surface_, context_);
        // The compositor paces the frames through their callbacks
        // (waitUntilWanted()); a swap never waits.
        eglSwapInterval(display_, 0);
        bound_ = true;
    }

    // A read or dispatch failed: the connection is gone. Ends the program
    // where it is (beforeSwap_), else stops the drawing.
    bool failed()
    {
        beforeSwap_();
        return false;
    }

    WaylandTarget target_;
    const bool surfaceless_;
    bool bound_ = false;  // the window surface is bound on the drawing thread
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface surface_;
    wl_egl_window* window_;
    std::function<void(const FrameSize&)> committed_;
    std::function<void()> beforeSwap_;
    bool bufferAge_ = false;
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC swapWithDamage_ = nullptr;
    std::vector<EGLint> rects_;

    wl_event_queue* queue_ = nullptr;
    wl_surface* surfaceOnQueue_ = nullptr;  // the content surface, on queue_
    wl_callback* frameCallback_ = nullptr;  // the last frame's, until it is done
    const int wake_;                        // an eventfd that interrupt() writes
    std::atomic<bool> interrupted_{false};

    int width_ = 0, height_ = 0;                // the buffers' size
    int surfaceWidth_ = 0, surfaceHeight_ = 0;  // the viewport's
    unsigned long presented_ = 0;               // frames swapped
    unsigned long trustedFrom_ = 1;             // the first frame a buffer may hold
};

// The first configuration that draws OpenGL into windows with 8-bit red,
// green, blue and alpha and no depth or stencil buffer, else the first at
// all; none when there is none. With alpha, as the X11 window's has: Mesa's
// software renderer blends into a format without alpha with other rounding
// (a level off at anti-aliased edges). The renderer keeps the alpha opaque,
// and the content surface says it is opaque.
std::optional<EGLConfig> chooseConfig(EGLDisplay display)
{
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count <= 0)
        return std::nullopt;
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(display, wanted, configs.data(), count, &count);
    configs.resize(static_cast<std::size_t>(count));
    for (EGLConfig config : configs) {
        EGLint alpha = 0, depth = 0, stencil = 0;
        eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &alpha);
        eglGetConfigAttrib(display, config, EGL_DEPTH_SIZE, &depth);
        eglGetConfigAttrib(display, config, EGL_STENCIL_SIZE, &stencil);
        if (alpha == 8 && depth == 0 && stencil == 0)
            return config;
    }
    return configs.empty() ? std::nullopt : std::optional(configs.front());
}

// Undoes what makeEglSurface made so far.
void discard(EglParts& parts)
{
    if (parts.surface != EGL_NO_SURFACE)
        eglDestroySurface(parts.display, parts.surface);
    if (parts.context != EGL_NO_CONTEXT)
        eglDestroyContext(parts.display, parts.context);
    if (parts.display != EGL_NO_DISPLAY)
        eglTerminate(parts.display);
    if (parts.window)
        wl_egl_window_destroy(parts.window);
}

}  // namespace

std::unique_ptr<Surface> makeEglSurface(const WaylandTarget& target,
                                        std::function<void(const FrameSize&)> committed,
                                        std::function<void()> beforeSwap, std::string& error)
{
    EglParts parts;
    parts.target = target;
    const auto fail = [&](const char* what) -> std::unique_ptr<Surface> {
        error = what;
        discard(parts);
        return nullptr;
    };
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    parts.display = getPlatformDisplay
                        ? getPlatformDisplay(EGL_PLATFORM_WAYLAND_EXT, target.display, nullptr)
                        : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(target.display));
    EGLint major = 0, minor = 0;
    if (parts.display == EGL_NO_DISPLAY || !eglInitialize(parts.display, &major, &minor)) {
        parts.display = EGL_NO_DISPLAY;
        return fail("EGL: Failed to initialize EGL");
    }
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL: Failed to bind OpenGL");
    const auto config = chooseConfig(parts.display);
    if (!config)
        return fail("EGL: Failed to find a suitable EGLConfig");
    const char* extensions = eglQueryString(parts.display, EGL_EXTENSIONS);
    std::vector<EGLint> attributes;
    if (major > 1 || minor >= 5 || hasExtension(extensions, "EGL_KHR_create_context"))
        attributes = {EGL_CONTEXT_MAJOR_VERSION_KHR, 2, EGL_CONTEXT_MINOR_VERSION_KHR, 1};
    attributes.push_back(EGL_NONE);
    parts.context = eglCreateContext(parts.display, *config, EGL_NO_CONTEXT, attributes.data());
    if (parts.context == EGL_NO_CONTEXT)
        return fail("EGL: Failed to create context");
    // The buffers get their size with the first frame.
    parts.window = wl_egl_window_create(target.surface, 1, 1);
    if (!parts.window)
        return fail("EGL: Failed to create the window surface");
    parts.surface = eglCreateWindowSurface(parts.display, *config,
                                           reinterpret_cast<EGLNativeWindowType>(parts.window), nullptr);
    if (parts.surface == EGL_NO_SURFACE)
        return fail("EGL: Failed to create the window surface");
    // Bound once here, so that a driver that cannot serve the window fails
    // its creation rather than its first frame; without the window surface
    // where the driver allows it, which would take a back buffer of the
    // window's size now.
    parts.surfaceless = hasExtension(extensions, "EGL_KHR_surfaceless_context");
    const EGLSurface checked = parts.surfaceless ? EGL_NO_SURFACE : parts.surface;
    if (!eglMakeCurrent(parts.display, checked, checked, parts.context))
        return fail("EGL: Failed to create context");
    const bool offers = glOffers(2, 1);
    eglMakeCurrent(parts.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!offers)
        return fail("EGL: Failed to create context: OpenGL 2.1 is not available");
    return std::make_unique<EglSurface>(parts, std::move(committed), std::move(beforeSwap));
}

}  // namespace lark::detail
