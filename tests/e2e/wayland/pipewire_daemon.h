// A PipeWire daemon of the test's own in a compositor's runtime directory
// (its socket pipewire-0 there), with only what a screen cast needs: the
// native protocol, client nodes, the adapter, and the link factory through
// which the tests' consumer links itself to the compositor's stream. There
// is no session manager (wireplumber) and no audio device: nothing links by
// itself, and nothing of the machine's sound is touched.
#pragma once

#include "process.h"

#include <chrono>
#include <memory>
#include <string>

namespace e2e {

class PipeWireDaemon {
public:
    // Starts it with XDG_RUNTIME_DIR `runtimeDir` and waits for its socket;
    // throws std::runtime_error with what it wrote when it does not come up.
    PipeWireDaemon(const std::string& runtimeDir, std::chrono::milliseconds deadline);
    ~PipeWireDaemon();  // stops it (SIGTERM, then SIGKILL)
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // Whether this machine has PipeWire's daemon at all.
    static bool available();

    std::string log() const { return process_->out() + process_->err(); }

private:
    std::unique_ptr<testsupport::Process> process_;
};

}  // namespace e2e
