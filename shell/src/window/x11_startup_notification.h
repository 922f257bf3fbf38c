// The launch's startup notification on X11, for the first window the
// program shows (the freedesktop startup-notification protocol): the window
// names the launch in _NET_STARTUP_ID before it is mapped, so that the
// window manager knows when the user launched it and gives it the focus only
// where the user has not turned to another window since; once it is mapped
// the "remove" message ends the launch's feedback. Main thread, on GLFW's
// connection.
#pragma once

#include <string>

typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace lark::detail {

// Sets _NET_STARTUP_ID on `window` to `id`; before the window is mapped.
void nameStartup(Display* display, XID window, const std::string& id);

// Sends "remove: ID=<id>" to the root window of `window`'s screen, as the
// client messages the protocol asks for; once the window is mapped.
void endStartup(Display* display, XID window, const std::string& id);

}  // namespace lark::detail
