/*
 * Turns pointer moves, key taps and clicks into XTest requests, once the constructor has found the
 * extension. Moves wait for the server, while taps and clicks are only flushed; requests on one
 * connection are handled in order, so a click lands where the move before it ended.
 */
#include "x_input.h"

#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace bench {

XInput::XInput(Display* display) : display_(display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
}

void XInput::movePointer(Window window, int x, int y)
{
    int rootX = x, rootY = y;
    if (window) {
        Window child = 0;
        // XTest takes root coordinates: (10, 20) in a window at (100, 50) becomes (110, 70).
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    }
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XSync(display_, False);
}

void XInput::tapKey(KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

void XInput::click()
{
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

}  // namespace bench
