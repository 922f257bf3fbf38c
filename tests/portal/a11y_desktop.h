// at-spi2-core's accessibility stack on a private session bus of the test's
// own: the launcher (org.a11y.Bus and org.a11y.Status), the accessibility
// bus it starts, and the registry (the desktop's accessible tree). The
// launcher gets a runtime directory of its own and keeps its settings in
// memory, so nothing of the machine's own session is touched.
#pragma once

#include "portal_support.h"
#include "process.h"

#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class A11yDesktop {
public:
    // Starts the session bus, the launcher with IsEnabled false, its bus and
    // the registry; throws std::runtime_error when any of them does not come
    // up within `deadline`.
    explicit A11yDesktop(std::chrono::milliseconds deadline = std::chrono::seconds(15));
    ~A11yDesktop();  // stops everything it started
    A11yDesktop(const A11yDesktop&) = delete;
    A11yDesktop& operator=(const A11yDesktop&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& sessionAddress() const { return session_->address(); }
    // The processes it has started and runs now (the session bus, the
    // launcher, the registry): the test's helpers, not the program's.
    std::vector<pid_t> pids() const;
    // The accessibility bus, as org.a11y.Bus.GetAddress gives it.
    const std::string& address() const { return address_; }

    // Sets org.a11y.Status IsEnabled through the session bus, as a desktop's
    // settings do; true when the launcher took it.
    bool setEnabled(bool on);

    // The process ids of the connections on the accessibility bus now.
    std::vector<pid_t> connectionPids();
    // The process ids of the applications on the desktop's tree now.
    std::vector<pid_t> applicationPids();

    // Kills the accessibility bus's daemon, as a crash would; the launcher
    // and the registry then end on their own.
    void killBus();
    // Stops the accessibility bus's daemon where it is (SIGSTOP), as a hung
    // one would be, or lets it go on (SIGCONT).
    void pauseBus(bool paused);
    // Stops the launcher, its bus and the registry, and reaps them; the
    // session bus stays. Later calls do nothing.
    void stopAccessibility();
    // stopAccessibility(), then starts them again.
    void restartAccessibility();

    // What the launcher and the registry wrote to stderr, for failure messages.
    std::string errors() const;

private:
    void startAccessibility();

    std::chrono::milliseconds deadline_;
    std::unique_ptr<PrivateBus> session_;
    std::string runtimeDir_;
    std::unique_ptr<Process> launcher_;
    pid_t busPid_ = -1;  // the launcher's child
    std::unique_ptr<Process> registry_;
    std::string address_;
    std::string pastErrors_;
};

// Every connection that comes to a bus while it watches: their process ids,
// -1 for one that left before it could be asked. Use from one thread.
class ConnectionWatch {
public:
    // Throws std::runtime_error when it cannot connect to `address`.
    explicit ConnectionWatch(const std::string& address);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Takes in what has come so far; the process ids of every connection
    // seen since the watch began, in order, its own left out.
    std::vector<pid_t> seen();

private:
    static int onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*);

    sd_bus* bus_ = nullptr;
    std::vector<std::string> names_;  // not asked about yet
    std::vector<pid_t> pids_;
};

}  // namespace testsupport
