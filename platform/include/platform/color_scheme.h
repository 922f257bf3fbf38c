// The desktop portal's colour-scheme preference, followed on a thread of its
// own so that a slow or silent portal never holds up the window.
#pragma once

#include "platform/bus_address.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class BusThread;

enum class ColorScheme { Dark, Light };

// A portal answer as read from the bus: a uint32 value, or nothing when the
// preference was unreadable (no bus, no portal, error reply, wrong type).
using PortalValue = std::optional<std::uint32_t>;

// 1 -> Dark; 0, 2 and any other number -> Light; unreadable -> Dark.
ColorScheme colorSchemeFromPortal(PortalValue value);

// Follows org.freedesktop.appearance color-scheme through the portal's
// Settings interface: asks at start (ReadOne, falling back to Read), asks
// again whenever the portal name gets a new owner (a portal started after
// the watcher, or restarted), and follows every SettingChanged signal for
// that key from the portal. onChange runs on the watcher's own thread, only
// for a change: an answer or signal that says what is shown already (Dark
// at first) gives no call. Construction returns at once; destruction stops
// the thread. Signals are taken only from the current owner of the portal
// name; those for other keys or with a value of another type are ignored.
// An unreadable answer changes nothing. Nothing waits for the portal's
// answers, so they have no timeout: a late one is applied when it comes.
// Connecting (a tcp: host name's lookup included) and the bus's own calls
// are bounded by replyTimeout. A bus or portal that fails leaves the scheme
// as it is. Never prints. Construct and destroy from the same thread, any
// but the watcher's own (not from inside onChange). Destruction returns
// promptly, except while findAddress is still running (dbus-launch takes a
// few seconds at most).
class ColorSchemeWatcher {
public:
    using Callback = std::function<void(ColorScheme)>;

    // findAddress runs on the watcher's thread, first thing.
    ColorSchemeWatcher(BusAddressSource findAddress, Callback onChange,
                       std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));
    ~ColorSchemeWatcher();
    ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
    ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

private:
    std::unique_ptr<BusThread> thread_;
};

}  // namespace platform
