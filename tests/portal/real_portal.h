// The desktop's own settings portal on a private session bus, as a GNOME
// session runs it: dconf's service, xdg-desktop-portal-gtk and
// xdg-desktop-portal, started by the fixture with a HOME, XDG_CONFIG_HOME
// and XDG_RUNTIME_DIR of their own (so dconf keeps its database there and
// the machine's own settings are never touched), and an Xvfb of their own
// for the GTK backend unless given a display. GNOME's settings are changed
// as a GNOME user's settings panel does, through GSettings (gsettings set),
// and reach the portal through dconf.
//
//   RealPortal portal(bus.address());
//   portal.set("org.gnome.desktop.a11y.interface", "high-contrast", "true");
//
// Use from one thread.
#pragma once

#include "process.h"
#include "xvfb.h"

#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class RealPortal {
public:
    // What this machine lacks to run it ("xdg-desktop-portal-gtk is not
    // installed ..."); empty when it has it all. For GTEST_SKIP.
    static std::string missing();

    // Starts it on the bus at `busAddress`, with the X display `display` for
    // the GTK backend (empty: an Xvfb of its own), and waits until the
    // portal serves GNOME's settings. Throws std::runtime_error, with what
    // the programs printed, when it does not within `deadline`.
    explicit RealPortal(const std::string& busAddress, const std::string& display = "",
                        std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~RealPortal();  // stops all it started
    RealPortal(const RealPortal&) = delete;
    RealPortal& operator=(const RealPortal&) = delete;

    // Sets GSettings' `key` of `schema` to `value`, written as gsettings
    // takes it ("true", "1.25", "'purple'"); true once the portal has
    // emitted SettingChanged for it, or at once when the setting had that
    // value already (the portal then says nothing). False when gsettings
    // fails or no signal comes within `deadline`.
    bool set(const std::string& schema, const std::string& key, const std::string& value,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Sets it back to the schema's default, as set() does.
    bool reset(const std::string& schema, const std::string& key,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // What gsettings says the setting is now ("true", "1.25"); nullopt when
    // it fails.
    std::optional<std::string> get(const std::string& schema, const std::string& key);

    // The processes it runs (dconf's service, the backend, the portal and
    // its Xvfb when it has one): a test's helpers, not the program's.
    std::vector<pid_t> pids() const;
    // What they have printed on stderr so far, for failure messages.
    std::string errors() const;

private:
    // Stops all it started and removes its directory; later calls do nothing.
    void stopAll();
    // Runs gsettings with `args`; its stdout, or nullopt when it failed.
    std::optional<std::string> gsettings(const std::vector<std::string>& args);
    // Changes the setting through gsettings `args` and waits as set() tells.
    bool change(const std::string& schema, const std::string& key,
                const std::vector<std::string>& args, std::chrono::milliseconds deadline);
    // Starts `program` and waits until it owns `name` on the bus.
    std::unique_ptr<Process> startService(const std::string& program, const std::string& name,
                                          std::chrono::milliseconds deadline);
    bool owned(const char* name);
    // Takes in the signals that have come; the number of SettingChanged for
    // `schema` `key` so far.
    std::size_t signalsFor(const std::string& schema, const std::string& key);
    static int onSettingChanged(sd_bus_message* m, void* self, sd_bus_error*);

    std::string directory_;
    std::map<std::string, std::optional<std::string>> env_;  // for every program it starts
    std::unique_ptr<Xvfb> xvfb_;
    std::vector<std::unique_ptr<Process>> services_;  // in the order they started
    sd_bus* bus_ = nullptr;                           // its own watch on the portal
    std::map<std::string, std::size_t> signals_;      // "namespace key" -> SettingChanged seen
};

}  // namespace testsupport
