// A headless sway of the runner's own for one run, started as the Wayland
// end-to-end tests start theirs: wlroots' headless backend with its pixman
// renderer, one output at the asked scale, every window floating at the
// size it asks for, no XWayland, in a runtime directory of its own. Used
// from the runner's one thread.
#pragma once

#include "process.h"
#include "temp_dir.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bench {

class SwaySession {
public:
    // Starts sway with an output of `width` x `height` in layout
    // coordinates at `scale` and waits for its Wayland and IPC sockets;
    // throws std::runtime_error with what it wrote when they do not come.
    SwaySession(double scale, int width, int height);
    ~SwaySession();  // stops it as stop() does, where it still runs
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    pid_t pid() const { return process_->pid(); }
    bool running() { return process_->running(); }
    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY, for a client of this sway.
    std::map<std::string, std::optional<std::string>> clientEnv() const;
    // Its layout tree as JSON (swaymsg -t get_tree -r); nullopt when
    // swaymsg failed or did not answer in time.
    std::optional<std::string> tree();
    // SIGTERM, then SIGKILL after 5 s; how it ended.
    std::string stop();

private:
    testsupport::TempDir runtime_;
    std::string display_;     // the Wayland socket's name
    std::string ipcSocket_;   // the IPC socket's path
    std::unique_ptr<testsupport::Process> process_;
    std::string exitStatus_;  // once stopped
};

// What `sway --version` says, e.g. "sway version 1.10"; "sway (version
// unknown)" when it says nothing.
std::string swayVersion();

}  // namespace bench
