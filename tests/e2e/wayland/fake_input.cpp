/*
 * Sends pointer, key and touch input to KWin as a Wayland client of its own. The constructor
 * connects, finds the fake input global through onGlobal and authenticates; the input methods rely
 * on the input_ it leaves set. Each of them ends in sync(), tapKey through key(), so KWin has
 * handled the input when the method returns, and inputs arrive in the order of the calls. A lost
 * connection shows as an exception from sync().
 */
#include "fake_input.h"

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

// Binds the fake input global, at version 4 or later (keys came in 4).
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version)
{
    // `data` is the address of input_; once that is set, further globals are passed over. A global
    // at version 6 is bound at 5, one at 4 at 4.
    auto& input = *static_cast<org_kde_kwin_fake_input**>(data);
    if (!input && std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
        version >= 4)
        input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 5u)));
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

FakeInput::FakeInput(const std::string& socketPath)
{
    display_ = wl_display_connect(socketPath.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to " + socketPath);
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistryListener, &input_);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    // The destructor does not run when a constructor throws, so the connection is closed here.
    if (!input_) {
        wl_display_disconnect(display_);
        throw std::runtime_error("the compositor offers no org_kde_kwin_fake_input 4");
    }
    // KWin takes a device's input only once it is authenticated; which
    // client may do so, KWin's permission check decided when it let the
    // global be bound.
    org_kde_kwin_fake_input_authenticate(input_, "brimlark-e2e", "end-to-end tests");
    sync();
}

FakeInput::~FakeInput()
{
    // destroy came in version 5; before it, the connection's end ends it.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(input_)) >= 5)
        org_kde_kwin_fake_input_destroy(input_);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input_));
    // Not through sync(): a throw out of a destructor would end the program.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
}

void FakeInput::sync()
{
    // KWin handles a client's requests in order, so its answer to the roundtrip comes after all
    // that was queued before.
    if (wl_display_roundtrip(display_) < 0)
        throw std::runtime_error("lost the connection to KWin");
}

void FakeInput::movePointer(double x, double y)
{
    // Wayland's fixed-point numbers count in steps of 1/256: 100.5 goes out as 25728.
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    sync();
}

void FakeInput::leftButton(bool pressed)
{
    // The request carries no position: the click falls where the pointer was last put.
    org_kde_kwin_fake_input_button(input_, BTN_LEFT,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    sync();
}

void FakeInput::key(uint32_t code, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        input_, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    sync();
}

void FakeInput::tapKey(uint32_t code, bool shift)
{
    // Shift goes down before the key and comes up after it, so that both of the key's events fall
    // within it.
    if (shift)
        key(KEY_LEFTSHIFT, true);
    key(code, true);
    key(code, false);
    if (shift)
        key(KEY_LEFTSHIFT, false);
}

void FakeInput::touchDown(uint32_t id, double x, double y)
{
    org_kde_kwin_fake_input_touch_down(input_, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
    org_kde_kwin_fake_input_touch_frame(input_);
    sync();
}

void FakeInput::touchMotion(uint32_t id, double x, double y)
{
    org_kde_kwin_fake_input_touch_motion(input_, id, wl_fixed_from_double(x),
                                         wl_fixed_from_double(y));
    org_kde_kwin_fake_input_touch_frame(input_);
    sync();
}

void FakeInput::touchUp(uint32_t id)
{
    // No position goes with it: the finger is lifted where it last was.
    org_kde_kwin_fake_input_touch_up(input_, id);
    org_kde_kwin_fake_input_touch_frame(input_);
    sync();
}

}  // namespace e2e
