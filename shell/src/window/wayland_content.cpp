#include "window/wayland_content.h"

#include "draw/trace.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lark::detail {
namespace {

// The backdrop's colour, seen only where the content lags behind a resize
// for a frame: the dark look's background, which the window has until the
// desktop's preference is known.
constexpr uint32_t kBackdrop = 0xff171718;

// The fractional scale's denominator (wp_fractional_scale_v1).
constexpr float kScaleDenominator = 120;

// Makes an opaque buffer of width x height pixels of one colour in shared
// memory; null when the memory cannot be had.
wl_buffer* makeBuffer(wl_shm* shm, int width, int height, uint32_t pixel)
{
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const int fd = memfd_create("lark-backdrop", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            auto* pixels = static_cast<uint32_t*>(memory);
            std::fill(pixels, pixels + size / 4, pixel);
            munmap(memory, size);
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
            buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride,
                                               WL_SHM_FORMAT_XRGB8888);
            wl_shm_pool_destroy(pool);
        }
    }
    close(fd);
    return buffer;
}

}  // namespace

std::unique_ptr<WaylandContent> WaylandContent::make(GLFWwindow* window,
                                                     std::function<void(float)> scaleChanged,
                                                     std::string& error)
{
    std::unique_ptr<WaylandContent> self(new WaylandContent);
    self->pacingFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    self->globals_ = std::make_unique<WaylandGlobals>(glfwGetWaylandDisplay());
    self->scaleChanged_ = std::move(scaleChanged);
    self->window_ = glfwGetWaylandWindow(window);
    const WaylandGlobals& globals = *self->globals_;
    if (!self->window_ || !globals.compositor() || !globals.subcompositor() || !globals.shm()) {
        error = "Wayland: The compositor offers no subsurfaces";
        return nullptr;
    }

    self->content_ = wl_compositor_create_surface(globals.compositor());
    static const wl_surface_listener contentListener = {
        .enter = [](void*, wl_surface*, wl_output*) {},
        .leave = [](void*, wl_surface*, wl_output*) {},
        .preferred_buffer_scale = onPreferredBufferScale,
        .preferred_buffer_transform = [](void*, wl_surface*, uint32_t) {},
    };
    wl_surface_add_listener(self->content_, &contentListener, self.get());
    self->subsurface_ =
        wl_subcompositor_get_subsurface(globals.subcompositor(), self->content_, self->window_);
    // The content's frames reach the screen as they are committed, not only
    // with GLFW's surface.
    wl_subsurface_set_desync(self->subsurface_);
    // Every pointer and touch event goes to GLFW's surface beneath.
    wl_region* none = wl_compositor_create_region(globals.compositor());
    wl_surface_set_input_region(self->content_, none);
    wl_region_destroy(none);
    // Opaque all over (the compositor clips the region to the surface).
    wl_region* all = wl_compositor_create_region(globals.compositor());
    wl_region_add(all, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(self->content_, all);
    wl_region_destroy(all);

    if (globals.viewporter()) {
        self->contentViewport_ = wp_viewporter_get_viewport(globals.viewporter(), self->content_);
        self->windowViewport_ = wp_viewporter_get_viewport(globals.viewporter(), self->window_);
    }
    if (globals.fractionalScale()) {
        static const wp_fractional_scale_v1_listener scaleListener = {onPreferredScale};
        self->windowScale_ = wp_fractional_scale_manager_v1_get_fractional_scale(
            globals.fractionalScale(), self->window_);
        wp_fractional_scale_v1_add_listener(self->windowScale_, &scaleListener, self.get());
        self->contentScale_ = wp_fractional_scale_manager_v1_get_fractional_scale(
            globals.fractionalScale(), self->content_);
        wp_fractional_scale_v1_add_listener(self->contentScale_, &scaleListener, self.get());
    }
    return self;
}

WaylandContent::~WaylandContent()
{
    if (pacingFd_ >= 0)
        close(pacingFd_);
    if (contentScale_)
        wp_fractional_scale_v1_destroy(contentScale_);
    if (windowScale_)
        wp_fractional_scale_v1_destroy(windowScale_);
    if (windowViewport_)
        wp_viewport_destroy(windowViewport_);
    if (contentViewport_)
        wp_viewport_destroy(contentViewport_);
    if (subsurface_)
        wl_subsurface_destroy(subsurface_);
    if (content_)
        wl_surface_destroy(content_);
    if (backdrop_)
        wl_buffer_destroy(backdrop_);
    if (globals_)
        wl_display_flush(globals_->display());
}

namespace {

// A size as one word, for the atomic the drawing thread reads.
uint64_t pack(int width, int height)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height);
}

}  // namespace

void WaylandContent::setSize(int width, int height)
{
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    if (!mapped_)
        return;
    // The content's frames wait in the compositor for the window's next
    // commit, which comes with the first frame of the new size.
    wl_subsurface_set_sync(subsurface_);
    awaited_ = pack(width, height);
    wl_display_flush(globals_->display());
    // A drawing thread waiting for the callback of a frame the compositor now
    // holds back would wait for ever: it looks again.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(pacingFd_, &one, sizeof one);
}

bool WaylandContent::frameNeedsFollowing(int width, int height) const
{
    const uint64_t awaited = awaited_;
    return awaited == kAnySize || (awaited != 0 && awaited == pack(width, height));
}

void WaylandContent::followFrame(int width, int height)
{
    if (width != width_ || height != height_)
        return;  // an older size: the frame of the current one follows
    const bool resized = mapped_;
    mapped_ = true;
    awaited_ = 0;
    attachBackdrop();
    wl_surface_commit(window_);
    if (resized)
        wl_subsurface_set_desync(subsurface_);
    wl_display_flush(globals_->display());
    trace("window %s at %dx%d", resized ? "resized" : "mapped", width, height);
}

void WaylandContent::commit()
{
    if (!mapped_ || awaited_ != 0)
        return;
    wl_surface_commit(window_);
    wl_display_flush(globals_->display());
}

void WaylandContent::attachBackdrop()
{
    if (width_ <= 0 || height_ <= 0)
        return;
    if (windowViewport_) {
        if (!backdrop_) {
            backdrop_ = makeBuffer(globals_->shm(), 1, 1, kBackdrop);
            backdropWidth_ = backdropHeight_ = 1;
            wl_surface_attach(window_, backdrop_, 0, 0);
        }
        wp_viewport_set_destination(windowViewport_, width_, height_);
    } else if (width_ != backdropWidth_ || height_ != backdropHeight_) {
        wl_buffer* old = backdrop_;
        backdrop_ = makeBuffer(globals_->shm(), width_, height_, kBackdrop);
        backdropWidth_ = width_;
        backdropHeight_ = height_;
        wl_surface_attach(window_, backdrop_, 0, 0);
        if (old)
            wl_buffer_destroy(old);
    }
    wl_surface_damage(window_, 0, 0, width_, height_);
}

void WaylandContent::onPreferredScale(void* data, wp_fractional_scale_v1* scale, uint32_t numerator)
{
    auto& self = *static_cast<WaylandContent*>(data);
    if (scale == self.contentScale_)
        self.contentScaleTold_ = true;
    else if (self.contentScaleTold_)
        return;  // the content's own scale rules
    self.tellScale(static_cast<float>(numerator) / kScaleDenominator);
}

void WaylandContent::onPreferredBufferScale(void* data, wl_surface*, int32_t factor)
{
    auto& self = *static_cast<WaylandContent*>(data);
    if (!self.contentScale_)
        self.tellScale(static_cast<float>(factor));
}

void WaylandContent::tellScale(float scale)
{
    if (scale == told_)
        return;
    told_ = scale;
    scaleChanged_(scale);
}

}  // namespace lark::detail
