// The runner's hands: a user's pointer and keyboard through XTest, on the
// window watch's X connection (so on its thread).
#pragma once

#include <X11/Xlib.h>

namespace bench {

class XInput {
public:
    // Throws std::runtime_error when the server lacks XTest.
    explicit XInput(Display* display);

    // Moves the pointer to (x, y) of `window`, or of the screen when
    // `window` is 0, and waits until the server has done it.
    void movePointer(Window window, int x, int y);
    // Presses and releases the key of `keysym`; the events are on their way
    // when it returns, not yet handled.
    void tapKey(KeySym keysym);
    // Presses and releases the first pointer button where the pointer is; on
    // its way as tapKey's.
    void click();

private:
    Display* display_;
};

}  // namespace bench
