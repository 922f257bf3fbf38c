// A keyboard and a pointer of the test's own on a wlroots compositor's seat,
// through its virtual-keyboard and virtual-pointer protocols: keys as evdev
// codes with the standard US keymap (which GLFW reads right; wtype sends
// keymaps of its own that it does not), and the pointer that gives a
// headless seat, which has no devices, its pointer at all.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_v1;

namespace e2e {

class VirtualInput {
public:
    // Connects to the compositor at `socketPath`, makes both devices and
    // waits until the compositor has them; throws std::runtime_error when it
    // cannot.
    explicit VirtualInput(const std::string& socketPath);
    ~VirtualInput();
    VirtualInput(const VirtualInput&) = delete;
    VirtualInput& operator=(const VirtualInput&) = delete;

    // Presses and releases the key with this evdev code (KEY_TAB, ...),
    // with Shift held when `shift`.
    void tapKey(uint32_t code, bool shift = false);
    // Moves the pointer to (x, y) of the output layout, `width` by `height`.
    void movePointer(int x, int y, int width, int height);
    // Presses or releases the left button where the pointer is.
    void leftButton(bool pressed);

private:
    // Sends what is queued and waits until the compositor has handled it.
    void sync();

    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    uint32_t shiftMask_ = 0;
    uint32_t time_ = 0;  // the events' time stamps, milliseconds, rising
};

}  // namespace e2e
