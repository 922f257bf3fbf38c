#include "window_watch.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

// X errors (a window gone before a capture) are expected; the failed call's
// result says enough.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

WindowWatch::WindowWatch(const std::string& displayName)
{
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot open display " + displayName);
    int errorBase = 0;
    if (!XDamageQueryExtension(display_, &damageEventBase_, &errorBase)) {
        XCloseDisplay(display_);
        throw std::runtime_error("the X server has no XDamage extension");
    }
    int major = 1, minor = 1;
    XDamageQueryVersion(display_, &major, &minor);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

WindowWatch::~WindowWatch()
{
    XCloseDisplay(display_);
}

void WindowWatch::forget()
{
    watched_ = 0;
    gone_ = false;
}

bool WindowWatch::waitForWindow(Clock::time_point deadline, bool capture, std::vector<Change>& out)
{
    while (!watched_ && Clock::now() < deadline)
        watch(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)), capture, out);
    return watched_ != 0;
}

void WindowWatch::watch(Clock::time_point until, bool capture, std::vector<Change>& out, const Done& done)
{
    const int fd = ConnectionNumber(display_);
    for (;;) {
        if (done && done(out))
            return;
        // Xlib may read events while it writes our requests out; those
        // must not wait for the socket to become readable again.
        XFlush(display_);
        if (XEventsQueued(display_, QueuedAlready) == 0) {
            const auto now = Clock::now();
            if (now >= until)
                return;
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
            const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                                   static_cast<long>(left.count() % 1'000'000'000)};
            pollfd p{fd, POLLIN, 0};
            if (ppoll(&p, 1, &timeout, nullptr) <= 0 || XEventsQueued(display_, QueuedAfterReading) == 0)
                continue;
        }
        // Everything read now arrived now; a capture takes the events that
        // come in while it waits out of the queue itself.
        const auto at = Clock::now();
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event, at, capture, false, out);
        }
    }
}

void WindowWatch::handle(const XEvent& event, Clock::time_point at, bool capture,
                         bool duringCapture, std::vector<Change>& out)
{
    if (event.type == damageEventBase_ + XDamageNotify) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (!watched_ || damage.drawable != watched_)
            return;
        XDamageSubtract(display_, damage.damage, None, None);
        out.push_back({at, duringCapture, nullptr, damage.serial});
        if (capture)
            captureAfter(out);
        return;
    }
    switch (event.type) {
    case CreateNotify: {
        const XCreateWindowEvent& e = event.xcreatewindow;
        if (e.parent != DefaultRootWindow(display_) || e.override_redirect)
            return;
        Known known{XDamageCreate(display_, e.window, XDamageReportNonEmpty), e.width, e.height};
        windows_[e.window] = known;
        break;
    }
    case ConfigureNotify: {
        const XConfigureEvent& e = event.xconfigure;
        if (auto it = windows_.find(e.window); it != windows_.end()) {
            it->second.width = e.width;
            it->second.height = e.height;
        }
        break;
    }
    case MapNotify:
        if (!watched_ && windows_.count(event.xmap.window)) {
            watched_ = event.xmap.window;
            // The programs take keys only with the focus; there is no window
            // manager to give it.
            XSetInputFocus(display_, watched_, RevertToPointerRoot, CurrentTime);
            XFlush(display_);
        }
        break;
    case DestroyNotify:
        // The server frees a damage object with its window.
        windows_.erase(event.xdestroywindow.window);
        if (event.xdestroywindow.window == watched_)
            gone_ = true;
        break;
    default:
        break;
    }
}

void WindowWatch::captureAfter(std::vector<Change>& out)
{
    for (;;) {
        // An event carries the serial of our last request the server had
        // handled when it made the event: changes made before the capture
        // have serials below the capture's own.
        const unsigned long captureSerial = NextRequest(display_);
        auto image = captureWindow();
        // Events read while the capture waited for its reply.
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent next;
            XNextEvent(display_, &next);
            handle(next, Clock::now(), false, true, out);
        }
        std::size_t shown = out.size() - 1;
        while (shown > 0 && out[shown].serial >= captureSerial)
            --shown;
        out[shown].image = std::move(image);
        if (shown + 1 == out.size())
            return;
        // Changes made after the capture: capture again for the last of them.
    }
}

std::shared_ptr<const Image> WindowWatch::captureWindow()
{
    const auto it = windows_.find(watched_);
    if (it == windows_.end() || it->second.width <= 0 || it->second.height <= 0)
        return nullptr;
    const int width = it->second.width, height = it->second.height;
    XImage* x = XGetImage(display_, watched_, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!x)
        return nullptr;
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = image->pixels.data() + static_cast<std::size_t>(y) * width;
        if (direct) {
            std::memcpy(row, x->data + static_cast<std::ptrdiff_t>(y) * x->bytes_per_line,
                        static_cast<std::size_t>(width) * 4);
            for (int i = 0; i < width; ++i)
                row[i] &= 0xffffff;
        } else {
            for (int i = 0; i < width; ++i)
                row[i] = static_cast<std::uint32_t>(XGetPixel(x, i, y)) & 0xffffff;
        }
    }
    XDestroyImage(x);
    return image;
}

}  // namespace bench
