/*
 * Writes a launch's id on a window as a UTF-8 property, and later tells everyone who watches the
 * root window that the launch is over. Of the two calls, endStartup() flushes the display itself;
 * nameStartup() leaves its request for a later flush.
 */
#include "window/x11_startup_notification.h"

#include "window/launch_handover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace lark::detail {

void nameStartup(Display* display, XID window, const std::string& id)
{
    XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()));
}

void endStartup(Display* display, XID window, const std::string& id)
{
    XWindowAttributes attributes{};
    // Needed for the root of the window's own screen; when the window cannot be read, nothing is
    // sent.
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // Receivers put the pieces together by the window that sent them.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.format = 8;
    bool first = true;
    for (const auto& piece : startupMessagePieces(startupRemoveMessage(id))) {
        event.xclient.message_type = first ? begin : more;
        // data.b holds 20 bytes, so a piece may be no longer.
        std::memcpy(event.xclient.data.b, piece.data(), piece.size());
        // Reaches the clients that selected property changes on the root.
        XSendEvent(display, attributes.root, False, PropertyChangeMask, &event);
        first = false;
    }
    XFlush(display);
}

}  // namespace lark::detail
