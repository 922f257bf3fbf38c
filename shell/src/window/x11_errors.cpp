#include "window/x11_errors.h"

#include "draw/trace.h"

#include <array>
#include <cstdlib>

#include <X11/Xlib.h>
// Last: XESetWireToError, the display's structure, and the process's error
// handler as Xlib keeps it (_XErrorFunction); it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace lark::detail {
namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// What a display whose errors are caught keeps: the conversions it wraps,
// by error code, and who hears of its errors. Lives in the display's
// extension data (Xlib's list of what others keep per display), which Xlib
// frees when the display is closed; read by the hook with the display
// locked, as Xlib converts an error only under its lock.
struct Catch {
    std::array<WireToError, 256> wrapped{};
    XErrorNoted noted;
};

// Frees the display's Catch; Xlib calls it when the display is closed.
int freeCatch(XExtData* data)
{
    delete static_cast<Catch*>(static_cast<void*>(data->private_data));
    data->private_data = nullptr;
    return 0;
}

// Finds the display's Catch: the extension data that freeCatch frees.
Catch* catchOf(Display* display)
{
    XEDataObject object;
    object.display = display;
    for (XExtData* data = *XEHeadOfExtensionList(object); data; data = data->next) {
        if (data->free_private == freeCatch)
            return static_cast<Catch*>(static_cast<void*>(data->private_data));
    }
    return nullptr;
}

// Decides an error's fate (x11_errors.h): false drops it, true lets Xlib
// hand it to the process's handler.
Bool catchError(Display* display, XErrorEvent* event, xError* wire)
{
    Catch* c = catchOf(display);
    if (!c)
        return True;
    // A conversion of someone else's that drops the error has the last word.
    const WireToError wrapped = c->wrapped[event->error_code];
    if (wrapped && !wrapped(display, event, wire))
        return False;
    // Xlib reads the handler without a lock too, right after this returns.
    const bool taken = !_XErrorFunction || _XErrorFunction == _XDefaultError;
    if (taken)
        trace("X error %d of request %d.%d taken", event->error_code, event->request_code,
              event->minor_code);
    if (c->noted)
        c->noted({event->error_code, event->request_code, event->minor_code, taken});
    return taken ? False : True;
}

}  // namespace

void catchXErrors(Display* display, XErrorNoted noted)
{
    if (!display)
        return;
    auto* data = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
    if (!data)
        return;
    auto* c = new Catch;
    c->noted = std::move(noted);
    data->free_private = freeCatch;
    data->private_data = static_cast<XPointer>(static_cast<void*>(c));
    XEDataObject object;
    object.display = display;
    LockDisplay(display);
    XAddToExtensionList(XEHeadOfExtensionList(object), data);
    UnlockDisplay(display);
    // Error code 0 is none: X numbers errors from 1.
    for (int code = 1; code < 256; ++code)
        c->wrapped[static_cast<std::size_t>(code)] = XESetWireToError(display, code, catchError);
}

}  // namespace lark::detail
