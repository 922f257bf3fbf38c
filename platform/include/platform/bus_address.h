// Finding the session bus: pure and injectable, so tests can drive it
// without a session.
#pragma once

#include <functional>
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

// The session bus address of this process: findSessionBusAddress() over
// BusEnvironment::fromProcess(), searched for at the first call and kept, so
// that every user of the session bus in the process talks to the same one and
// dbus-launch runs at most once. Any thread; the first call may take a few
// seconds (dbus-launch), and calls made meanwhile wait for its result. Call
// it off the main thread.
const std::optional<std::string>& sessionBusAddress();

// Finds a bus address; the watchers take one of these so that tests can hand
// them a bus of their own.
using BusAddressSource = std::function<std::optional<std::string>()>;

// The address in dbus-launch's output ("DBUS_SESSION_BUS_ADDRESS=..." line,
// quotes and a trailing ';' removed); nullopt when there is none.
std::optional<std::string> parseDbusLaunchOutput(std::string_view output);

}  // namespace platform
