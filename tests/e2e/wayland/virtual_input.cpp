/*
 * Feeds synthetic keys and pointer events to a compositor over a Wayland connection of its own.
 * The constructor collects the seat and two managers from the registry, uploads a keymap and
 * creates both devices. After that, each input method queues its requests, stamps the timed ones
 * from one rising counter and ends in a roundtrip, so the compositor has processed the input by
 * the time the call returns.
 */
#include "virtual_input.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace e2e {
namespace {

// Filled by onGlobal during the constructor's first roundtrip; a member still null after it was
// not announced.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

// Binds the seat and both managers.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& g = *static_cast<Globals*>(data);
    // The first seat announced is kept. At version 1 a seat has no release request, so destroying
    // its proxy is all the cleanup it takes.
    if (!g.seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

// Ignores globals that go.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// Compiles the standard US keymap, as a desktop's default keyboard has it.
std::unique_ptr<xkb_keymap, KeymapDeleter> usKeymap()
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        throw std::runtime_error("xkb_context_new failed");
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap holds its own reference to the context, so this one can go first.
    xkb_context_unref(context);
    if (!keymap)
        throw std::runtime_error("the US keymap does not compile (xkb-data missing?)");
    return std::unique_ptr<xkb_keymap, KeymapDeleter>(keymap);
}

}  // namespace

VirtualInput::VirtualInput(const std::string& socketPath)
{
    display_ = wl_display_connect(socketPath.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to " + socketPath);
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The compositor announces its globals before it answers this roundtrip, so one is enough. The
    // listener writes into a local, which must outlive the registry.
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    seat_ = globals.seat;
    if (!seat_ || !globals.keyboards || !globals.pointers)
        throw std::runtime_error("the compositor lacks a seat or the virtual input protocols");

    const auto keymap = usKeymap();
    // The modifiers request takes a bit mask, not an index: index 0 becomes mask 1, index 2 mask
    // 4.
    shiftMask_ = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written)
        throw std::runtime_error("cannot write the keymap to a memfd");
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, seat_);
    // The protocol rejects keys sent before a keymap, so this has to precede any tapKey.
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(size));
    // libwayland duplicated the descriptor when the request was queued, so it can be closed before
    // the flush.
    close(fd);
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, seat_);
    zwp_virtual_keyboard_manager_v1_destroy(globals.keyboards);
    zwlr_virtual_pointer_manager_v1_destroy(globals.pointers);
    sync();
}

VirtualInput::~VirtualInput()
{
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_)
        zwlr_virtual_pointer_v1_destroy(pointer_);
    if (seat_)
        wl_seat_destroy(seat_);
    // Gets the destroy requests handled before the connection closes. The result is ignored,
    // unlike in sync, because a destructor must not throw.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
}

void VirtualInput::sync()
{
    if (wl_display_roundtrip(display_) < 0)
        throw std::runtime_error("the compositor ended the virtual input's connection");
}

void VirtualInput::tapKey(uint32_t code, bool shift)
{
    // Shift's state travels in a modifiers request beside its key event. A shifted tap uses four
    // time stamps: Shift down, key down, key up, Shift up.
    if (shift) {
        zwp_virtual_keyboard_v1_key(keyboard_, ++time_, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, shiftMask_, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(keyboard_, ++time_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, ++time_, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (shift) {
        zwp_virtual_keyboard_v1_key(keyboard_, ++time_, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    }
    sync();
}

void VirtualInput::movePointer(int x, int y, int width, int height)
{
    // The position counts as a fraction of the extent: x 640 of width 1280 is the middle. Negative
    // coordinates would wrap to huge unsigned values.
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, ++time_, static_cast<uint32_t>(x),
                                            static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    sync();
}

void VirtualInput::leftButton(bool pressed)
{
    zwlr_virtual_pointer_v1_button(pointer_, ++time_, BTN_LEFT,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    // The frame closes the event group. A click takes two calls, true and then false.
    zwlr_virtual_pointer_v1_frame(pointer_);
    sync();
}

}  // namespace e2e
