// Input for mutter, as GNOME's remote desktop gives it: a session of
// org.gnome.Mutter.RemoteDesktop on the compositor's session bus, whose
// virtual pointer gives the headless seat its pointer. Mutter places that
// pointer only relative to where it is; moving it far up and left first puts
// it at the output's corner, from where a move reaches any point.
#pragma once

#include "screen_cast.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;

namespace e2e {

class RemoteDesktop {
public:
    // Waits for mutter's service on the bus at `busAddress`, then makes and
    // starts a session; throws std::runtime_error when it cannot. With
    // `recordMonitor`, the session gets a screen cast of the primary monitor
    // first (mutter's PipeWire must then be running): its stream is where
    // the absolute pointer and touch are placed, and its frames are the
    // monitor's pixels (streamNode()).
    RemoteDesktop(const std::string& busAddress, std::chrono::milliseconds deadline,
                  bool recordMonitor = false);
    ~RemoteDesktop();  // stops the session
    RemoteDesktop(const RemoteDesktop&) = delete;
    RemoteDesktop& operator=(const RemoteDesktop&) = delete;

    // Moves the pointer to (x, y) of the output.
    void movePointer(int x, int y);
    // Presses or releases the left button where the pointer is.
    void leftButton(bool pressed);
    // Presses and releases the key with this evdev code (KEY_TAB, ...), with
    // Shift held when `shift`. Mutter makes its keyboard with the first key
    // it is sent, and the key that made it reaches no window.
    void tapKey(uint32_t code, bool shift = false);
    // Presses or releases the key with this evdev code.
    void key(uint32_t code, bool pressed);
    // Presses and releases `code` with the keys `held` held (a shortcut of
    // mutter's: {KEY_LEFTMETA}, KEY_UP), pressed in order and released in
    // reverse.
    void tapKeyWith(const std::vector<uint32_t>& held, uint32_t code);

    // With the monitor's stream only: its PipeWire node, and the pointer
    // placed at (x, y) of the stream's pixels, as mutter places it, exactly.
    uint32_t streamNode() const;
    void movePointerTo(double x, double y);
    // With the monitor's stream only: touch in slot `slot` at (x, y) of the
    // stream's pixels, a finger put down, moved and lifted.
    void touchDown(unsigned slot, double x, double y);
    void touchMotion(unsigned slot, double x, double y);
    void touchUp(unsigned slot);

private:
    // Calls a method of the session with the given signature and arguments;
    // throws std::runtime_error with mutter's answer when it fails.
    template <class... Args>
    void call(const char* method, const char* signature, Args... args);

    // The monitor's stream; throws std::runtime_error without one.
    const std::string& stream() const;

    sd_bus* bus_ = nullptr;
    std::string session_;
    std::unique_ptr<ScreenCastSession> screenCast_;  // with recordMonitor
    std::string stream_;                              // its monitor's stream
};

}  // namespace e2e
