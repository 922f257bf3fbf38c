// Input for mutter, as GNOME's remote desktop gives it: a session of
// org.gnome.Mutter.RemoteDesktop on the compositor's session bus, whose
// virtual pointer gives the headless seat its pointer. Mutter places that
// pointer only relative to where it is; moving it far up and left first puts
// it at the output's corner, from where a move reaches any point.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct sd_bus;

namespace e2e {

class RemoteDesktop {
public:
    // Waits for mutter's service on the bus at `busAddress`, then makes and
    // starts a session; throws std::runtime_error when it cannot.
    RemoteDesktop(const std::string& busAddress, std::chrono::milliseconds deadline);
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

private:
    // Calls a method of the session with the given signature and arguments;
    // throws std::runtime_error with mutter's answer when it fails.
    template <class... Args>
    void call(const char* method, const char* signature, Args... args);

    sd_bus* bus_ = nullptr;
    std::string session_;
};

}  // namespace e2e
