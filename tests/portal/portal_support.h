// A private session bus and a stand-in desktop portal on it, for tests that
// follow the desktop's appearance settings without touching the machine's
// own session.
#pragma once

#include "process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The first executable called `name` on PATH, or /usr/bin/`name`.
std::string findProgram(const std::string& name);

// A dbus-daemon of the test's own, listening on a socket in a fresh
// temporary directory. Killed, and the directory removed, on destruction.
class PrivateBus {
public:
    // Throws std::runtime_error when dbus-daemon cannot be found or has not
    // printed its address within the deadline.
    explicit PrivateBus(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The address clients connect to ("unix:path=...,guid=...").
    const std::string& address() const { return address_; }
    // The directory that holds the socket and the daemon's configuration.
    const std::string& directory() const { return directory_; }
    // The daemon's process id.
    pid_t pid() const { return daemon_->pid(); }

private:
    std::string directory_;
    std::string address_;
    std::unique_ptr<Process> daemon_;
};

// fake_portal running on a bus, with the options it documents ("--value",
// "1", "--no-readone", ...). Stopped on destruction.
class FakePortal {
public:
    // The options that serve `nameSpace` `key` with a value of the D-Bus type
    // `signature` written as `value` (bus_value.h): {"--setting", ...}.
    static std::vector<std::string> setting(const std::string& nameSpace, const std::string& key,
                                            const std::string& signature, const std::string& value);

    // Throws std::runtime_error when it has not printed "ready" (owned the
    // portal name) within the deadline.
    FakePortal(const std::string& busAddress, const std::vector<std::string>& options = {},
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Changes the colour scheme's value and emits SettingChanged; true once
    // the portal's last caller (the watcher that asked it) has handled the
    // signal, so its onChange has run by then.
    bool set(std::uint32_t value);
    // Serves `nameSpace` `key` with a value of the D-Bus type `signature`
    // written as `value` from now on, and emits SettingChanged with it; true
    // once the last caller has handled the signal.
    bool put(const std::string& nameSpace, const std::string& key, const std::string& signature,
             const std::string& value);
    // Serves `nameSpace` `key` no more (NotFound from now on), without a
    // signal; true once the portal has taken it.
    bool remove(const std::string& nameSpace, const std::string& key);
    // Emits SettingChanged for another namespace and for a key of
    // org.freedesktop.appearance that is not followed (both with the value
    // 1); true once the last caller has handled them.
    bool emitOther();
    // Emits `count` SettingChanged for the colour scheme as fast as it can,
    // 0 and 1 by turns; true once the last caller has handled them.
    bool flood(std::uint32_t count);
    // True once the last caller has handled everything the portal sent.
    bool sync();

    // The calls taken so far, in order: "served ReadOne", "served Read",
    // "ignored ReadOne" (silent portal) ...
    std::vector<std::string> calls() const;
    // The same with the namespace and key each asked for:
    // "served ReadOne org.freedesktop.appearance contrast", ...
    std::vector<std::string> keyedCalls() const;
    // Waits until at least `count` calls have been taken.
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Waits until at least `count` calls are held for a delayed answer.
    bool waitForHeld(std::size_t count,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // The unique bus name of the last caller; empty before the first call.
    std::string client() const;

    // Closes its stdin; true when it then exits with status 0 in time.
    bool stop(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Everything it wrote to stderr so far, for failure messages.
    std::string errors() const;
    // Its process id.
    pid_t pid() const { return process_->pid(); }

private:
    bool command(const std::string& line);

    std::unique_ptr<Process> process_;
    std::size_t answers_ = 0;  // command outcomes ("ok" / "error ...") seen so far
};

}  // namespace testsupport
