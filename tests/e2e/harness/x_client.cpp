/*
 * Drives an X display for the tests: finds windows by title, reads their properties and pixels,
 * fakes input through XTest and sends requests to clients and the window manager. Queries that can
 * meet a vanished window mostly run under an ErrorTrap, which turns the server's asynchronous
 * errors into a return value. Methods that change something end with a sync, so the server has
 * processed the request on return, but a client or window manager may still have to react. All
 * traps share lastXError, so a new trap clears what an earlier one has not yet read.
 */
#include "x_client.h"

#include "process.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <bit>
#include <stdexcept>

namespace e2e {

namespace {

// Sends `to` a 32-bit client message of `type` about `window`, with `first`
// and the current time as its data.
void sendClientMessage(Display* display, Window to, Window window, const char* type, long first, long mask)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    // Format 32 means the data is handed over as longs, which is why data.l is filled.
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    // The mask picks the receivers: the substructure masks on the root reach the window manager,
    // while an empty mask reaches the client that created the window.
    XSendEvent(display, to, False, mask, &event);
}

// The least time between two key strokes, in milliseconds; fast typing.
constexpr unsigned long kKeyStrokeGapMs = 25;

// The code of the last X protocol error seen on any test connection; 0 when
// none. Only the test's single thread talks to X.
int lastXError = 0;

// Records an X error instead of ending the test process (Xlib's default).
int recordXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// Watches for X errors raised by the requests made while it lives.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Errors of earlier requests must arrive before the reset, or they would be blamed on this
        // trap.
        XSync(display_, False);
        lastXError = 0;
    }
    // Syncs and tells whether any request since construction failed.
    bool failed()
    {
        // Requests are buffered and their errors come back later; the round trip makes sure the
        // handler has run before the code is read.
        XSync(display_, False);
        return lastXError != 0;
    }

private:
    Display* display_;
};

// Turns a channel mask such as 0xff0000 into a shift and a width.
struct Channel {
    int shift = 0;
    int bits = 0;
};

// The mask 0x00ff00 gives shift 8 and 8 bits. The bits of a mask are taken to be contiguous. A
// mask of 0 is handled apart, as counting its trailing zeros would give a shift as wide as the
// type.
Channel channelOf(unsigned long mask)
{
    if (mask == 0)
        return {};
    return {std::countr_zero(mask), std::popcount(mask)};
}

// The 8-bit value of one channel of a raw pixel.
uint32_t channelValue(unsigned long pixel, unsigned long mask, Channel c)
{
    if (c.bits == 0)
        return 0;
    const unsigned long raw = (pixel & mask) >> c.shift;
    // Wider channels lose their low bits: the 10-bit value 1023 becomes 1023 >> 2 = 255.
    if (c.bits >= 8)
        return static_cast<uint32_t>(raw >> (c.bits - 8));
    // Narrower channels are stretched so that their maximum becomes 255: in 5 bits, 31 gives 255
    // and 16 gives 16 * 255 / 31 = 131. A plain shift would leave white short of 0xffffff.
    return static_cast<uint32_t>(raw * 255 / ((1ul << c.bits) - 1));
}

// Copies the pixels of `area` of `window` to the same place in `into`; false
// when the server refuses (the window has gone).
bool copyPixels(Display* display, Window window, const Visual* visual, Rect area, Image& into)
{
    // Nothing to copy counts as success, so an area clipped away entirely does not look like a
    // lost window.
    if (area.empty())
        return true;
    ErrorTrap trap(display);
    XImage* raw = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // The trap is asked first so that its sync has collected any error before the image is used.
    if (trap.failed() || !raw) {
        if (raw)
            XDestroyImage(raw);
        return false;
    }
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    const Channel channels[3] = {channelOf(masks[0]), channelOf(masks[1]), channelOf(masks[2])};
    for (int y = 0; y < raw->height; ++y) {
        for (int x = 0; x < raw->width; ++x) {
            const unsigned long pixel = XGetPixel(raw, x, y);
            // The fetched image starts at (0, 0), so the area's origin is added back. The caller
            // has to clip the area to the target, because set throws outside it.
            into.set(area.x + x, area.y + y,
                     channelValue(pixel, masks[0], channels[0]) << 16 |
                         channelValue(pixel, masks[1], channels[1]) << 8 |
                         channelValue(pixel, masks[2], channels[2]));
        }
    }
    XDestroyImage(raw);
    return true;
}

}  // namespace

XClient::XClient(const std::string& displayName)
{
    // The handler applies to the whole process, not to one connection, so every XClient shares it.
    XSetErrorHandler(recordXError);
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to X display " + displayName);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection must be closed
        // here.
        XCloseDisplay(display_);
        display_ = nullptr;
        throw std::runtime_error("X display " + displayName + " has no XTest extension");
    }
}

XClient::~XClient()
{
    if (display_)
        XCloseDisplay(display_);
}

Window XClient::root() const
{
    return DefaultRootWindow(display_);
}

int XClient::screenWidth() const
{
    return DisplayWidth(display_, DefaultScreen(display_));
}

int XClient::screenHeight() const
{
    return DisplayHeight(display_, DefaultScreen(display_));
}

int XClient::screenWidthMm() const
{
    return DisplayWidthMM(display_, DefaultScreen(display_));
}

bool XClient::hasExtension(const std::string& name) const
{
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display_, name.c_str(), &opcode, &event, &error) != 0;
}

std::optional<Window> XClient::findWindow(const std::string& titlePrefix,
                                          std::chrono::milliseconds deadline)
{
    std::optional<Window> found;
    testsupport::waitUntil(
        [&] {
            // Depth 2 covers the root's children and their children, which finds a client window
            // that a window manager has put inside a frame.
            found = searchTree(root(), titlePrefix, 2);
            return found.has_value();
        },
        deadline, std::chrono::milliseconds(20));
    return found;
}

// Reads the list the window manager keeps on the root, so unlike findWindow it finds a window only
// once it is managed, and does not ask whether it is viewable.
std::optional<Window> XClient::findManagedWindow(const std::string& titlePrefix,
                                                 std::chrono::milliseconds deadline)
{
    const Atom clients = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    std::optional<Window> found;
    testsupport::waitUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so at most the first 1024 windows are read.
            XGetWindowProperty(display_, root(), clients, 0, 1024, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
            // Xlib returns format 32 items as an array of longs, even where a long has 64 bits, so
            // a 32-bit element type would misread the list.
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; data && format == 32 && i < count && !found; ++i) {
                if (title(windows[i]).starts_with(titlePrefix))
                    found = windows[i];
            }
            if (data)
                XFree(data);
            return found.has_value();
        },
        deadline, std::chrono::milliseconds(20));
    return found;
}

// Searches depth first down to `depth` levels below `parent`. The caller gets nullopt both when
// nothing matches and when the parent cannot be queried.
std::optional<Window> XClient::searchTree(Window parent, const std::string& titlePrefix, int depth)
{
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    // Top-most first: the last child is the one on top.
    for (unsigned i = count; i-- > 0 && !found;) {
        const Window child = children[i];
        // A window with the right title that is not viewable is not returned, but its children are
        // still searched.
        if (title(child).starts_with(titlePrefix) && viewable(child))
            found = child;
        else if (depth > 1)
            found = searchTree(child, titlePrefix, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// The window may vanish at any moment, so the answer holds only for the time of the call.
bool XClient::exists(Window window)
{
    XWindowAttributes attributes;
    ErrorTrap trap(display_);
    const Status ok = XGetWindowAttributes(display_, window, &attributes);
    return ok && !trap.failed();
}

bool XClient::viewable(Window window)
{
    XWindowAttributes attributes;
    ErrorTrap trap(display_);
    const Status ok = XGetWindowAttributes(display_, window, &attributes);
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside an unmapped
    // frame does not count.
    return ok && !trap.failed() && attributes.map_state == IsViewable;
}

bool XClient::windowManagerRunning()
{
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The call also returns Success when the property is missing, so type and count decide the
    // result.
    const bool found = XGetWindowProperty(display_, root(), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}

// Returns the raw bytes of an 8-bit property, or nullopt if it is missing or the window has gone.
// The length comes from the item count, not from a terminator, so embedded NULs survive;
// windowClass relies on that.
std::optional<std::string> XClient::textProperty(Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(display_);
    // The limit is in 32-bit units: 65536 of them are 262144 bytes, and anything beyond is cut
    // off.
    const int status = XGetWindowProperty(display_, window, property, 0, 1 << 16, False, type,
                                          &actualType, &actualFormat, &items, &remaining, &data);
    std::optional<std::string> text;
    if (status == Success && !trap.failed() && actualType != None && actualFormat == 8 && data)
        text = std::string(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return text;
}

std::optional<std::string> XClient::utf8Property(Window window, const std::string& name)
{
    return textProperty(window, XInternAtom(display_, name.c_str(), False),
                        XInternAtom(display_, "UTF8_STRING", False));
}

// Prefers the UTF-8 name and falls back to the older WM_NAME in whatever type it has. A window
// that has neither, or has gone, gives an empty string, so searches can simply pass over it.
std::string XClient::title(Window window)
{
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    if (auto name = textProperty(window, netName, utf8))
        return *name;
    return textProperty(window, XA_WM_NAME, AnyPropertyType).value_or("");
}

std::optional<WindowClass> XClient::windowClass(Window window)
{
    // WM_CLASS is two NUL-terminated strings: instance, then class.
    const auto raw = textProperty(window, XA_WM_CLASS, XA_STRING);
    if (!raw)
        return std::nullopt;
    const auto split = raw->find('\0');
    if (split == std::string::npos)
        return WindowClass{*raw, ""};
    std::string className = raw->substr(split + 1);
    // With the bytes "a", NUL, "B", NUL, the split at 1 leaves "B" and a NUL, and this drops the
    // terminator. Without it the class would not compare equal to "B".
    if (const auto end = className.find('\0'); end != std::string::npos)
        className.resize(end);
    return WindowClass{raw->substr(0, split), className};
}

// When the window has no hints or is gone, present stays false.
SizeHints XClient::sizeHints(Window window)
{
    SizeHints result;
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    ErrorTrap trap(display_);
    if (XGetWMNormalHints(display_, window, hints, &supplied) && !trap.failed()) {
        result.present = true;
        result.hasMin = (hints->flags & PMinSize) != 0;
        // The sizes are copied whether or not their flag is set, so they mean something only where
        // hasMin or hasMax is true.
        result.minWidth = hints->min_width;
        result.minHeight = hints->min_height;
        result.hasMax = (hints->flags & PMaxSize) != 0;
        result.maxWidth = hints->max_width;
        result.maxHeight = hints->max_height;
    }
    XFree(hints);
    return result;
}

// The position is that of the window's top left corner on the root.
std::optional<Geometry> XClient::geometry(Window window)
{
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    ErrorTrap trap(display_);
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        !XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child) || trap.failed())
        return std::nullopt;
    return Geometry{x, y, attributes.width, attributes.height};
}

std::optional<Image> XClient::capture(Window window)
{
    XWindowAttributes attributes;
    // This trap must be read before copyPixels, which starts its own and resets the shared error
    // code.
    ErrorTrap trap(display_);
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed())
        return std::nullopt;
    Image image(attributes.width, attributes.height);
    if (!copyPixels(display_, window, attributes.visual,
                    {0, 0, attributes.width, attributes.height}, image))
        return std::nullopt;
    return image;
}

bool XClient::captureArea(Window window, Rect area, Image& into)
{
    XWindowAttributes attributes;
    ErrorTrap trap(display_);
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed() ||
        attributes.width != into.width() || attributes.height != into.height())
        return false;
    return copyPixels(display_, window, attributes.visual, clip(into, area), into);
}

void XClient::movePointer(Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, while callers give a position inside the
    // window.
    XTranslateCoordinates(display_, window, root(), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    sync();
}

void XClient::pressButton(unsigned button)
{
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync();
}

void XClient::releaseButton(unsigned button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
}

// The pointer is moved first because the server sends a button event to the window under it.
void XClient::click(Window window, int x, int y, unsigned button)
{
    movePointer(window, x, y);
    pressButton(button);
    releaseButton(button);
}

unsigned XClient::keycode(unsigned long keysym) const
{
    // 0 is never a valid X key code, so it can stand for a keysym that no key produces.
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        throw std::runtime_error("the server's keymap has no key for keysym " +
                                 std::to_string(keysym));
    return code;
}

// The key stays down until releaseKey is called with the same arguments; a different `shift` there
// would leave Shift held or release it without need.
void XClient::pressKey(unsigned long keysym, bool shift)
{
    // The server holds the first press back a little, so that two strokes
    // never share a timestamp: clients (GLFW with an input method) drop a
    // press stamped like the previous one of the same key, as a duplicate.
    if (shift) {
        XTestFakeKeyEvent(display_, keycode(XK_Shift_L), True, kKeyStrokeGapMs);
        sync();
    }
    // With Shift, its own press has already waited out the gap, so the key follows at once. The
    // last argument is a delay, and CurrentTime is 0.
    XTestFakeKeyEvent(display_, keycode(keysym), True, shift ? CurrentTime : kKeyStrokeGapMs);
    sync();
}

// Undoes pressKey in reverse order, so the key goes up while Shift is still held.
void XClient::releaseKey(unsigned long keysym, bool shift)
{
    XTestFakeKeyEvent(display_, keycode(keysym), False, CurrentTime);
    sync();
    if (shift) {
        XTestFakeKeyEvent(display_, keycode(XK_Shift_L), False, CurrentTime);
        sync();
    }
}

void XClient::tapKey(unsigned long keysym, bool shift)
{
    pressKey(keysym, shift);
    releaseKey(keysym, shift);
}

// Switches the active layout of the core keyboard; groups count from 0. The lock stays until
// another group is locked, so it also affects later keys.
void XClient::lockGroup(unsigned group)
{
    if (!XkbLockGroup(display_, XkbUseCoreKbd, group))
        throw std::runtime_error("the server cannot lock the keyboard group");
    sync();
}

// Sets the focus directly at the server, without asking the window manager as activate does.
void XClient::focus(Window window)
{
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    sync();
}

// The result need not be a real window: the server can also report None or PointerRoot.
Window XClient::focused()
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    return window;
}

// The message goes to the root for the window manager to act on, so without one nothing happens,
// and the focus may change only after the return.
void XClient::activate(Window window)
{
    // Source 2: from a pager, that is a user's request.
    sendClientMessage(display_, root(), window, "_NET_ACTIVE_WINDOW", 2,
                      SubstructureRedirectMask | SubstructureNotifyMask);
    sync();
}

// Xlib turns this into a message to the root, so a window manager has to carry it out.
void XClient::iconify(Window window)
{
    XIconifyWindow(display_, window, DefaultScreen(display_));
    sync();
}

// Asks the window manager for the frame extents of a new window and waits for the answer. A
// manager that handles its events in order has by then handled what this connection caused
// earlier. False means no answer came in time.
bool XClient::syncWindowManager(std::chrono::milliseconds deadline)
{
    XSetWindowAttributes attributes{};
    // The probe is never mapped, so it does not show on the screen. Being new, it cannot carry an
    // answer from an earlier call.
    const Window probe = XCreateWindow(display_, root(), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                       CopyFromParent, 0, &attributes);
    sendClientMessage(display_, root(), probe, "_NET_REQUEST_FRAME_EXTENTS", 0,
                      SubstructureRedirectMask | SubstructureNotifyMask);
    sync();
    const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    const bool answered = testsupport::waitUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display_, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data);
            if (data)
                XFree(data);
            // The answer is four numbers, one for each side of the frame; the values do not matter
            // here.
            return type == XA_CARDINAL && count == 4;
        },
        deadline);
    XDestroyWindow(display_, probe);
    sync();
    return answered;
}

// A window manager may intercept the request and change or delay it, so the new size is not
// certain on return. Both sizes must be positive.
void XClient::resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    sync();
}

// Asks the client to close the window, as a close button does; the window stays until the client
// acts.
void XClient::sendDeleteWindow(Window window)
{
    sendClientMessage(display_, window, window, "WM_PROTOCOLS",
                      static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)), NoEventMask);
    sync();
}

// Asks the client to redraw the whole window though nothing was uncovered. The zeroed event leaves
// the origin at (0, 0) and count at 0, which marks the last Expose of a series.
void XClient::sendExpose(Window window)
{
    const auto size = geometry(window);
    if (!size)
        return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = size->width;
    event.xexpose.height = size->height;
    XSendEvent(display_, window, False, ExposureMask, &event);
    sync();
}

void XClient::cover(Window window)
{
    // Only one cover is tracked, so an older one is removed before its id is overwritten.
    uncover();
    const auto size = geometry(window);
    if (!size)
        return;
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from framing or moving the cover, so it lies
    // exactly over the window.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00ff00;  // a colour the client never draws
    cover_ = XCreateWindow(display_, root(), size->x, size->y, static_cast<unsigned>(size->width),
                           static_cast<unsigned>(size->height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover_);
    sync();
}

void XClient::uncover()
{
    if (!cover_)
        return;
    // The id is cleared along with the window, so a second call does nothing.
    XDestroyWindow(display_, cover_);
    cover_ = 0;
    sync();
}

// Lists the ids of the server resources of one type that a process holds, through the X-Resource
// extension. It first asks for the process id behind each client, then walks the resources of
// those that match. A failed first query gives an empty list.
std::vector<unsigned long> XClient::resourcesOf(pid_t pid, const std::string& type)
{
    std::vector<unsigned long> found;
    XResClientIdSpec everyone{None, XRES_CLIENT_ID_PID_MASK};
    long clientCount = 0;
    XResClientIdValue* clients = nullptr;
    if (XResQueryClientIds(display_, 1, &everyone, &clientCount, &clients) != Success)
        return found;
    for (long i = 0; i < clientCount; ++i) {
        // The loop goes on after a match, since one process can hold several connections.
        if (XResGetClientPid(&clients[i]) != pid)
            continue;
        XResResourceIdSpec all{None, None};
        long count = 0;
        XResResourceSizeValue* sizes = nullptr;
        if (XResQueryResourceBytes(display_, clients[i].spec.client, 1, &all, &count, &sizes) != Success)
            continue;
        for (long j = 0; j < count; ++j) {
            char* name = XGetAtomName(display_, sizes[j].size.spec.type);
            // Types are compared by name, because the server assigns the atom numbers as it runs.
            if (name && type == name)
                found.push_back(sizes[j].size.spec.resource);
            if (name)
                XFree(name);
        }
        XResResourceSizeValuesDestroy(count, sizes);
    }
    XResClientIdsDestroy(clientCount, clients);
    return found;
}

void XClient::detachSharedMemory(unsigned long segment)
{
    // The request carries only the segment id, so the rest of the info can stay zero and the
    // segment need not be attached in this process.
    XShmSegmentInfo info{};
    info.shmseg = segment;
    XShmDetach(display_, &info);
    sync();
}

// X lets one connection destroy a window made by another, so this also works on the window of a
// program under test.
void XClient::destroyWindow(Window window)
{
    XDestroyWindow(display_, window);
    sync();
}

void XClient::sync()
{
    // Waits for the server to process everything sent so far; False keeps the events already
    // queued.
    XSync(display_, False);
}

}  // namespace e2e
