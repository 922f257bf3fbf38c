#include "draw/glx_surface.h"

#include "draw/extension_list.h"
#include "draw/renderer_gl.h"
#include "settings.h"
#include "window/x11_errors.h"

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace lark::detail {
namespace {

// The code of the last X error while a trap is set; main thread only.
int trappedError = 0;

// Keeps an X error's code instead of Xlib's default, which prints and exits.
int keepXError(Display*, XErrorEvent* event)
{
    trappedError = event->error_code;
    return 0;
}

// Catches X errors on the main thread while the context is made; Xlib's
// handler is the process's, so no other thread may be in Xlib meanwhile.
class XErrorTrap {
public:
    XErrorTrap() : previous_(XSetErrorHandler(keepXError)) { trappedError = 0; }
    ~XErrorTrap() { XSetErrorHandler(previous_); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Whether an error came, once the server has answered everything sent.
    bool failed(Display* display)
    {
        XSync(display, False);
        return trappedError != 0;
    }

private:
    int (*previous_)(Display*, XErrorEvent*);
};

// Set when an error came on the drawing thread's own connection, where only
// the drawing thread's requests go; read and cleared by the drawing thread,
// inside whose Xlib calls the errors are read. Most often a copy out of a
// back buffer that the driver sized otherwise than the shell knew (the
// window was resized on the server in the meantime); also what goes from
// under the drawing thread (its window destroyed, its shared memory taken
// away): the frame may not have reached the screen, and the next one is
// drawn and shown whole, after the back buffer is made anew.
std::atomic<bool> copyRefused{false};

// The way of presenting the environment asks for (LARK_PRESENTATION), or
// nothing: taken where the driver offers it.
std::string_view askedPresentation()
{
    const char* value = std::getenv(kPresentationSetting);
    return value ? value : "";
}

// The double-buffered RGBA window configurations that draw pixels as the
// window's visual holds them, best first: those with the fewest buffers
// the shell never uses (depth, stencil, samples: each as large as the
// window), and of two alike, the one of the window's own visual. A server
// gives a visual one configuration and the default visual a rich one; a
// configuration of another visual of the same depth, class and channel
// masks writes the same pixels without the extra buffers, and servers take
// it for the window (a refusal falls back to the next).
std::vector<GLXFBConfig> configsForWindow(Display* display, int screen, const XWindowAttributes& window)
{
    const Visual* own = window.visual;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    struct Candidate {
        GLXFBConfig config;
        int extra;
        bool foreign;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < count; ++i) {
        const auto get = [&](int attribute) {
            int value = 0;
            glXGetFBConfigAttrib(display, configs[i], attribute, &value);
            return value;
        };
        if (!get(GLX_DOUBLEBUFFER) || !(get(GLX_RENDER_TYPE) & GLX_RGBA_BIT) ||
            !(get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
            continue;
        const auto visual = static_cast<VisualID>(get(GLX_VISUAL_ID));
        bool foreign = visual != XVisualIDFromVisual(const_cast<Visual*>(own));
        if (foreign) {
            XVisualInfo wanted{};
            wanted.visualid = visual;
            int found = 0;
            XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &found);
            const bool alike = info && found > 0 && info->depth == window.depth &&
                               info->c_class == own->c_class && info->red_mask == own->red_mask &&
                               info->green_mask == own->green_mask && info->blue_mask == own->blue_mask &&
                               get(GLX_CONFIG_CAVEAT) == GLX_NONE;
            if (info)
                XFree(info);
            if (!alike)
                continue;
        }
        const int extra = get(GLX_DEPTH_SIZE) + get(GLX_STENCIL_SIZE) + get(GLX_SAMPLES) +
                          get(GLX_ACCUM_RED_SIZE);
        // Another visual is worth it only where it spares a buffer.
        if (foreign && extra > 0)
            continue;
        candidates.push_back({configs[i], extra, foreign});
    }
    if (configs)
        XFree(configs);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.extra != b.extra ? a.extra < b.extra : a.foreign < b.foreign;
    });
    std::vector<GLXFBConfig> out;
    for (const Candidate& c : candidates)
        out.push_back(c.config);
    return out;
}

// The X window's size on the server now; false when the window has gone.
bool serverSize(Display* display, ::Window window, int& width, int& height)
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// What the surface takes over from its making.
struct GlxParts {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    ::Window xWindow = 0;
    GLXWindow window = 0;
    GLXContext context = nullptr;
};

// How frames reach the screen, best first.
enum class Presentation { CopySubBuffer, BufferAge, Swap };

class GlxSurface final : public Surface {
public:
    explicit GlxSurface(const GlxParts& parts)
        : display_(parts.display), config_(parts.config), xWindow_(parts.xWindow),
          window_(parts.window), context_(parts.context)
    {
        const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
        copySubBuffer_ = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
        const bool canCopy = copySubBuffer_ && hasExtension(extensions, "GLX_MESA_copy_sub_buffer");
        const bool knowsAge = hasExtension(extensions, "GLX_EXT_buffer_age");
        const std::string_view asked = askedPresentation();
        if (asked == "swap")
            presentation_ = Presentation::Swap;
        else if (knowsAge && (asked == "buffer-age" || !canCopy))
            presentation_ = Presentation::BufferAge;
        else if (canCopy)
            presentation_ = Presentation::CopySubBuffer;
        if (hasExtension(extensions, "GLX_EXT_swap_control"))
            swapInterval_ = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
                glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        // No error on this connection ends the program (window/x11_errors.h).
        catchXErrors(display_, [](const CaughtXError&) { copyRefused = true; });
    }

    ~GlxSurface() override
    {
        glXDestroyContext(display_, context_);
        glXDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    GlxSurface(const GlxSurface&) = delete;
    GlxSurface& operator=(const GlxSurface&) = delete;

    void makeCurrent() override
    {
        // Bound for the first time, the drawable gets a back buffer at the
        // window's size then. The size is read first: should the window
        // change size in between, the record is the older size, which the
        // next frame finds wrong and makes anew; read after, it could be a
        // newer one than the driver's, and frames would be copied from the
        // wrong rows.
        if (bufferWidth_ < 0)
            serverSize(display_, xWindow_, bufferWidth_, bufferHeight_);
        glXMakeContextCurrent(display_, window_, window_, context_);
        // The drawing thread paces itself: a swap never waits for the display.
        if (swapInterval_)
            swapInterval_(display_, window_, 0);
    }

    void release() override { glXMakeContextCurrent(display_, None, None, nullptr); }

    int beginFrame(const FrameSize& size) override
    {
        const int width = size.width, height = size.height;
        width_ = width;
        height_ = height;
        switch (presentation_) {
        case Presentation::CopySubBuffer:
            if (width != bufferWidth_ || height != bufferHeight_ || copyRefused) {
                renewBackBuffer();
                copyRefused = false;
                shown_ = false;
            }
            return shown_ ? 1 : 0;
        case Presentation::BufferAge: {
            unsigned int age = 0;
            glXQueryDrawable(display_, window_, GLX_BACK_BUFFER_AGE_EXT, &age);
            return static_cast<int>(age);
        }
        case Presentation::Swap: break;
        }
        return 0;
    }

    bool present(const Region& damage, const FrameSize& size) override
    {
        const int height = size.height;
        if (presentation_ != Presentation::CopySubBuffer) {
            glXSwapBuffers(display_, window_);
            return true;
        }
        if (width_ != bufferWidth_ || height != bufferHeight_) {
            // The window changed size again on the server: show the whole
            // back buffer, as the driver sized it. The next frame, at the
            // new size, makes it anew.
            glXSwapBuffers(display_, window_);
            bufferWidth_ = bufferHeight_ = -1;
            return true;
        }
        // The back buffer keeps the frame; GLX counts rows from the bottom.
        // The driver waits for the server after each copy, so a refusal has
        // come by the time the copy returns.
        for (const PixelRect& r : damage.rects()) {
            const PixelRect up = r.fromBottom(height);
            copySubBuffer_(display_, window_, up.x0, up.y0, up.width(), up.height());
        }
        shown_ = !copyRefused;
        return shown_;
    }

    const char* presentation() const override
    {
        switch (presentation_) {
        case Presentation::CopySubBuffer: return "copy-sub-buffer";
        case Presentation::BufferAge: return "buffer-age";
        case Presentation::Swap: break;
        }
        return "swap";
    }

private:
    // Gives the window a new back buffer at its size on the server. A
    // software driver reads the window's size only after a swap or for a new
    // drawable, and frames that are only copied out of the back buffer never
    // swap: the window gets a new GLX drawable, which the driver sizes when
    // it is bound.
    //
    // The size is read first, as makeCurrent() would. A window that has gone
    // (destroyed by another client) gets no new drawable: the driver could
    // not make its buffer, and would say so on standard error each time.
    void renewBackBuffer()
    {
        int width = -1, height = -1;
        if (!serverSize(display_, xWindow_, width, height))
            return;
        release();
        glXDestroyWindow(display_, window_);
        window_ = glXCreateWindow(display_, config_, xWindow_, nullptr);
        bufferWidth_ = width;
        bufferHeight_ = height;
        makeCurrent();
    }

    Display* display_;
    GLXFBConfig config_;
    ::Window xWindow_;
    GLXWindow window_;
    GLXContext context_;
    Presentation presentation_ = Presentation::Swap;
    PFNGLXCOPYSUBBUFFERMESAPROC copySubBuffer_ = nullptr;
    PFNGLXSWAPINTERVALEXTPROC swapInterval_ = nullptr;
    int width_ = 0, height_ = 0;  // of the frame being drawn
    // The window's size when its back buffer was last made; -1: unknown.
    int bufferWidth_ = -1, bufferHeight_ = -1;
    bool shown_ = false;  // the back buffer holds the frame last shown
};

}  // namespace

std::unique_ptr<Surface> makeGlxSurface(const std::string& displayName, unsigned long window,
                                        std::string& error)
{
    GlxParts parts;
    parts.xWindow = window;
    parts.display = XOpenDisplay(displayName.c_str());
    if (!parts.display) {
        error = "GLX: Failed to open display " + displayName;
        return nullptr;
    }
    Display* display = parts.display;
    int errorBase = 0, eventBase = 0, major = 0, minor = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        XCloseDisplay(display);
        error = "GLX: GLX extension not found";
        return nullptr;
    }
    if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
        XCloseDisplay(display);
        error = "GLX: GLX version 1.3 is required";
        return nullptr;
    }
    XErrorTrap trap;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual) {
        XCloseDisplay(display);
        error = "GLX: Failed to read the window's visual";
        return nullptr;
    }
    const auto configs =
        configsForWindow(display, XScreenNumberOfScreen(attributes.screen), attributes);
    if (configs.empty()) {
        XCloseDisplay(display);
        error = "GLX: Failed to find a double-buffered RGBA framebuffer configuration for the "
                "window's visual";
        return nullptr;
    }
    // The first configuration the server takes for the window.
    for (const GLXFBConfig candidate : configs) {
        parts.window = glXCreateWindow(display, candidate, window, nullptr);
        if (parts.window && !trap.failed(display)) {
            parts.config = candidate;
            break;
        }
        if (parts.window) {
            glXDestroyWindow(display, parts.window);
            trap.failed(display);
        }
        trappedError = 0;
        parts.window = 0;
    }
    const GLXFBConfig* config = parts.window ? &parts.config : &configs.front();
    parts.context = glXCreateNewContext(display, *config, GLX_RGBA_TYPE, nullptr, True);
    // Bound once here, so that a driver that cannot serve the window fails
    // its creation rather than its first frame: to a small pbuffer where the
    // configuration has them, so that the window's own back buffer is first
    // made by the drawing thread, at the size the window has by then.
    int drawableType = 0;
    glXGetFBConfigAttrib(display, *config, GLX_DRAWABLE_TYPE, &drawableType);
    const int pbufferSize[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    const GLXPbuffer probe = parts.context && (drawableType & GLX_PBUFFER_BIT)
                                 ? glXCreatePbuffer(display, *config, pbufferSize)
                                 : 0;
    const GLXDrawable checked = probe ? probe : parts.window;
    bool ok = parts.context && parts.window && !trap.failed(display) &&
              glXMakeContextCurrent(display, checked, checked, parts.context);
    if (ok) {
        ok = glOffers(2, 1);
        glXMakeContextCurrent(display, None, None, nullptr);
        if (!ok)
            error = "GLX: Failed to create context: OpenGL 2.1 is not available";
    } else {
        error = "GLX: Failed to create context";
    }
    if (probe)
        glXDestroyPbuffer(display, probe);
    if (!ok) {
        if (parts.window)
            glXDestroyWindow(display, parts.window);
        if (parts.context)
            glXDestroyContext(display, parts.context);
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<GlxSurface>(parts);
}

}  // namespace lark::detail
