#include "draw/egl_surface.h"

#include "draw/extension_list.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

namespace lark::detail {
namespace {

class EglSurface final : public Surface {
public:
    EglSurface(EGLDisplay display, EGLSurface surface, std::function<void()> makeCurrent,
               std::function<void()> release, std::function<void()> beforeSwap)
        : display_(display), surface_(surface), makeCurrent_(std::move(makeCurrent)),
          release_(std::move(release)), beforeSwap_(std::move(beforeSwap))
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
    }

    void makeCurrent() override { makeCurrent_(); }
    void release() override { release_(); }

    int beginFrame(int, int) override
    {
        EGLint age = 0;
        if (bufferAge_ && !eglQuerySurface(display_, surface_, EGL_BUFFER_AGE_EXT, &age))
            age = 0;
        return age;
    }

    bool present(const Region& damage, int height) override
    {
        beforeSwap_();
        if (!swapWithDamage_)
            return eglSwapBuffers(display_, surface_) == EGL_TRUE;
        // x, y, width, height per rectangle, rows counted from the bottom.
        rects_.clear();
        for (const PixelRect& r : damage.rects())
            rects_.insert(rects_.end(), {r.x0, height - r.y1, r.width(), r.height()});
        return swapWithDamage_(display_, surface_, rects_.data(),
                               static_cast<EGLint>(damage.rects().size())) == EGL_TRUE;
    }

    const char* presentation() const override
    {
        if (swapWithDamage_)
            return bufferAge_ ? "buffer-age, swap-with-damage" : "swap-with-damage";
        return bufferAge_ ? "buffer-age" : "swap";
    }

private:
    EGLDisplay display_;
    EGLSurface surface_;
    std::function<void()> makeCurrent_;
    std::function<void()> release_;
    std::function<void()> beforeSwap_;
    bool bufferAge_ = false;
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC swapWithDamage_ = nullptr;
    std::vector<EGLint> rects_;
};

}  // namespace

std::unique_ptr<Surface> makeEglSurface(void* display, void* surface,
                                        std::function<void()> makeCurrent,
                                        std::function<void()> release,
                                        std::function<void()> beforeSwap)
{
    return std::make_unique<EglSurface>(static_cast<EGLDisplay>(display),
                                        static_cast<EGLSurface>(surface), std::move(makeCurrent),
                                        std::move(release), std::move(beforeSwap));
}

}  // namespace lark::detail
