// Input for KWin through its fake input protocol (org_kde_kwin_fake_input),
// which KWin gives the tests' own clients when it runs with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS (the compositor's start sets it): a
// pointer placed exactly, its left button, keys as evdev codes and touch,
// a device of its own on KWin's seat. Coordinates are those of KWin's
// layout (logical pixels, all outputs side by side).
//
// Use from one thread.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct org_kde_kwin_fake_input;

namespace e2e {

class FakeInput {
public:
    // Connects to the compositor at `socketPath` and makes the device;
    // throws std::runtime_error when KWin does not offer it.
    explicit FakeInput(const std::string& socketPath);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    void movePointer(double x, double y);
    void leftButton(bool pressed);
    // Presses and releases the key with this evdev code, Shift held when `shift`.
    void tapKey(uint32_t code, bool shift = false);
    void key(uint32_t code, bool pressed);
    // A finger `id` put down, moved and lifted; each a touch frame of its own.
    void touchDown(uint32_t id, double x, double y);
    void touchMotion(uint32_t id, double x, double y);
    void touchUp(uint32_t id);

private:
    // Sends what is queued and waits until KWin has handled it.
    void sync();

    wl_display* display_ = nullptr;
    org_kde_kwin_fake_input* input_ = nullptr;
};

}  // namespace e2e
