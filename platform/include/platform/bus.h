// The session bus and the desktop portal's colour-scheme preference.
// Finding the bus is pure and injectable; the watcher runs on a thread of its
// own so that a slow or silent portal never holds up the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What the bus discovery reads, so tests can drive it without a session.
struct BusEnvironment {
    std::optional<std::string> sessionBusAddress;  // DBUS_SESSION_BUS_ADDRESS; nullopt when unset
    std::string runtimeDir;                        // "/run/user/<uid>"
    // Runs `dbus-launch` without arguments and returns what it printed;
    // nullopt when it cannot be run or fails. Called last, only when nothing
    // else gave an address; the watcher calls it on its own thread.
    std::function<std::optional<std::string>()> runDbusLaunch;

    // The real process environment, runtime directory and command.
    static BusEnvironment fromProcess();
};

// The session bus address, found in this order: DBUS_SESSION_BUS_ADDRESS
// unless empty or "autolaunch:"; the socket <runtimeDir>/bus where it exists;
// the address line of the file <runtimeDir>/dbus-session; the
// DBUS_SESSION_BUS_ADDRESS line that dbus-launch prints. nullopt when none
// gives one.
std::optional<std::string> findSessionBusAddress(const BusEnvironment& env);

// The address in dbus-launch's output ("DBUS_SESSION_BUS_ADDRESS=..." line,
// quotes and a trailing ';' removed); nullopt when there is none.
std::optional<std::string> parseDbusLaunchOutput(std::string_view output);

enum class ColorScheme { Dark, Light };

// A portal answer as read from the bus: a uint32 value, or nothing when the
// preference was unreadable (no bus, no portal, error reply, wrong type).
using PortalValue = std::optional<std::uint32_t>;

// 1 -> Dark; 0, 2 and any other number -> Light; unreadable -> Dark.
ColorScheme colorSchemeFromPortal(PortalValue value);

// Follows org.freedesktop.appearance color-scheme through the portal's
// Settings interface: asks once at start (ReadOne, falling back to Read) and
// then on every SettingChanged signal for that key from the portal.
// onChange runs on the watcher's own thread: at most once for the first
// answer (only when it differs from Dark, the assumed start) and then once per
// change. Construction returns at once; destruction stops the thread.
// Signals are taken only from the current owner of the portal name; those
// for other keys or with a value of another type are ignored. Every call is
// bounded by replyTimeout; a bus or portal that fails leaves the scheme as it
// is. Never prints. Construct and destroy from the same thread, any but the
// watcher's own (not from inside onChange). Destruction returns promptly,
// except while dbus-launch is still being asked for the bus (a few seconds
// at most).
class ColorSchemeWatcher {
public:
    using Callback = std::function<void(ColorScheme)>;

    ColorSchemeWatcher(BusEnvironment env, Callback onChange,
                       std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));
    ~ColorSchemeWatcher();
    ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
    ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
