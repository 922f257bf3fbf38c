// The test's own Xlib connection to a test server: finds the program's
// window, reads its properties and pixels, and drives it with real input
// (XTest) the way a user and a window manager would. Use from one thread.
#pragma once

#include "image.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's types, declared here (as Xlib does) so that Xlib's macros such as
// None and Bool stay out of the test sources and GoogleTest.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long Atom;

namespace e2e {

struct WindowClass {
    std::string instance;
    std::string className;
};

// WM_NORMAL_HINTS as far as the tests care.
struct SizeHints {
    bool present = false;  // the property exists
    bool hasMin = false;
    int minWidth = 0;
    int minHeight = 0;
    bool hasMax = false;
    int maxWidth = 0;
    int maxHeight = 0;
};

// Size, and position of the top-left corner in root coordinates.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XClient {
public:
    // Connects to `displayName` (e.g. ":3"); throws std::runtime_error when it
    // cannot, or when the server lacks the XTest extension.
    explicit XClient(const std::string& displayName);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }
    Window root() const;
    int screenWidth() const;
    int screenHeight() const;
    int screenWidthMm() const;  // the physical width the server reports
    bool hasExtension(const std::string& name) const;
    // Whether a window manager runs: the root window names its check
    // window (_NET_SUPPORTING_WM_CHECK), as EWMH managers do.
    bool windowManagerRunning();

    // A viewable top-level window whose _NET_WM_NAME or WM_NAME starts with
    // `titlePrefix`; waits for it until `deadline`.
    std::optional<Window> findWindow(const std::string& titlePrefix,
                                     std::chrono::milliseconds deadline);
    // A window that the window manager manages (_NET_CLIENT_LIST) whose
    // name starts with `titlePrefix`: the client's own window, not the
    // frame around it; waits for it until `deadline`.
    std::optional<Window> findManagedWindow(const std::string& titlePrefix,
                                            std::chrono::milliseconds deadline);
    bool exists(Window window);
    bool viewable(Window window);

    // _NET_WM_NAME when set, WM_NAME otherwise; empty when the window has gone.
    std::string title(Window window);
    // WM_CLASS; nullopt when it is not set.
    std::optional<WindowClass> windowClass(Window window);
    // The UTF8_STRING property `name` (_NET_STARTUP_ID, ...); nullopt when
    // it is not set.
    std::optional<std::string> utf8Property(Window window, const std::string& name);
    SizeHints sizeHints(Window window);
    std::optional<Geometry> geometry(Window window);

    // The window's pixels (XGetImage); nullopt when the window is gone or not
    // fully on screen.
    std::optional<Image> capture(Window window);
    // Copies the window's pixels in `area` (clipped to the window) to the same
    // place in `into`, which must have the window's size already; false when
    // the window is gone or `into` has another size. Cheap where a whole
    // capture is not: an animation watched under the sanitizers.
    bool captureArea(Window window, Rect area, Image& into);

    // Input through XTest; each step is flushed and XSync'ed before it returns.
    // Coordinates are in the window's own pixels and translated to the root.
    void movePointer(Window window, int x, int y);
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void click(Window window, int x, int y, unsigned button = 1);
    void pressKey(unsigned long keysym, bool shift = false);
    void releaseKey(unsigned long keysym, bool shift = false);
    void tapKey(unsigned long keysym, bool shift = false);
    // The key that gives `keysym` in the server's keymap; throws
    // std::runtime_error when there is none.
    unsigned keycode(unsigned long keysym) const;
    // Locks the keyboard's group (XKB; the layout in use, from 0), as a
    // layout switch does.
    void lockGroup(unsigned group);

    // Gives the window the keyboard focus, as a window manager would.
    void focus(Window window);
    // The window that has the keyboard focus now (XGetInputFocus).
    Window focused();
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW),
    // as its task switcher or a task bar does.
    void activate(Window window);
    // Asks the window manager to minimise (iconify) `window`, as its
    // title bar's button would.
    void iconify(Window window);
    // Waits until the window manager has handled what reached it before:
    // asks it for the frame extents of an unmapped window of the test's own
    // (_NET_REQUEST_FRAME_EXTENTS) and waits for its answer. False at the
    // deadline.
    bool syncWindowManager(std::chrono::milliseconds deadline);
    // Sets the window's size in pixels, as a window manager would for a
    // user's drag; its top-left corner stays where it is.
    void resize(Window window, int width, int height);
    // Asks the window to close: a WM_PROTOCOLS / WM_DELETE_WINDOW message.
    void sendDeleteWindow(Window window);
    // Tells the window that all of it must be drawn again: an Expose event
    // for its whole area, as the server sends when it is uncovered.
    void sendExpose(Window window);
    // Lays a window of the test's own over all of `window` (shown above it,
    // unmanaged), so that its pixels are lost; uncover() takes it away again,
    // and the server sends the window real Expose events.
    void cover(Window window);
    void uncover();

    // What any client may do to another's resources, as a misbehaving one
    // does: the resources of type `type` ("ShmSeg", "GLXDrawable", ...)
    // that the connections of process `pid` hold, as the server's
    // X-Resource extension lists them; a shared memory segment detached
    // (MIT-SHM); a window destroyed.
    std::vector<unsigned long> resourcesOf(pid_t pid, const std::string& type);
    void detachSharedMemory(unsigned long segment);
    void destroyWindow(Window window);

    void sync();

private:
    std::optional<Window> searchTree(Window parent, const std::string& titlePrefix, int depth);
    std::optional<std::string> textProperty(Window window, Atom property, Atom type);

    Display* display_ = nullptr;
    Window cover_ = 0;
};

}  // namespace e2e
