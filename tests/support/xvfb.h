// A private Xvfb server for a test or a benchmark: it picks a free display
// number itself (-displayfd), so several can run side by side.
#pragma once

#include "process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct XvfbOptions {
    int width = 1920;
    int height = 1200;
    int dpi = 0;                         // 0: the server's default
    std::vector<std::string> extraArgs;  // e.g. {"-extension", "GLX"}
    std::chrono::milliseconds startDeadline{15000};
};

class Xvfb {
public:
    // Starts the server and waits until it reports its display number; throws
    // std::runtime_error (with the server's own messages) when it does not.
    explicit Xvfb(const XvfbOptions& options = {});
    ~Xvfb();  // stops the server (SIGTERM, then SIGKILL) and reaps it
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    int displayNumber() const { return number_; }
    std::string displayName() const
    {
        std::string name = ":";  // not ":" + to_string(): GCC 12 warns wrongly at -O3
        name += std::to_string(number_);
        return name;
    }
    pid_t pid() const { return server_->pid(); }
    bool running() { return server_->running(); }

    // Stops the server now; later calls do nothing. Returns false when it had
    // to be killed or had already died on its own.
    bool stop();

private:
    std::unique_ptr<testsupport::Process> server_;
    int number_ = -1;
    bool stopped_ = false;
};

}  // namespace testsupport
