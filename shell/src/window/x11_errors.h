// X errors kept from ending the program. Only a lost connection ends it
// (app.cpp's I/O error handler); an error never does.
//
// An X server changes under the program: a monitor unplugged, a laptop
// leaving its dock, an output removed under XWayland, a window destroyed by
// another client. A request that names what has gone fails with an error,
// and Xlib's default error handler prints it and exits, from whichever
// thread read it.
//
// The process's handler (XSetErrorHandler) is no place to keep errors: it is
// one for every connection and thread, and GLFW and Mesa set their own
// around the calls whose errors they check (GLFW's error trap, Mesa's test
// of shared memory), each putting back what it found, so one of ours would
// take their errors or be lost between two such traps on two threads.
// Instead each connection gets Xlib's per-display hook for the conversion of
// errors (XESetWireToError, one per error code), which Xlib runs for every
// error of that display before the process's handler and which may drop it.
// (The per-extension hook, XESetError, would not do: Xlib runs it only for
// an error that answers a request whose reply it waits for, not for those
// of requests without a reply, which it reads among the events.)
//
// What the hook does with an error depends on the process's handler at the
// time:
//   Xlib's default  the error is taken (dropped), and traced (LARK_TRACE):
//                   the default would end the program;
//   any other       it is passed on: someone (GLFW, Mesa) has set a trap to
//                   see the errors of the calls it makes now.
#pragma once

#include <functional>

typedef struct _XDisplay Display;

namespace lark::detail {

// An error of a display whose errors are caught, and what became of it.
struct CaughtXError {
    int code = 0;           // the error code (BadWindow, an extension's, ...)
    int request = 0;        // the failed request's major opcode
    int minor = 0;          // and its minor opcode, for an extension's
    bool taken = false;     // taken, else passed on
};

// Called with each error of the display, taken or passed on, on the thread
// that read it, from inside Xlib: it may not call Xlib.
using XErrorNoted = std::function<void(const CaughtXError& error)>;

// Catches the errors of `display` as above from now until the display is
// closed; `noted`, when given, hears of each. Once per display, by the
// thread that opened it, before any other thread uses it.
void catchXErrors(Display* display, XErrorNoted noted = {});

}  // namespace lark::detail
