#include "xvfb.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace testsupport {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::SpawnOptions;
using testsupport::Stream;

namespace {

constexpr const char* kXvfbPath = "/usr/bin/Xvfb";

// The display number in the first line Xvfb wrote to its -displayfd, or -1.
int parseDisplayNumber(const std::string& text)
{
    const auto end = text.find('\n');
    if (end == std::string::npos || end == 0)
        return -1;
    int number = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9' || number > 100000)
            return -1;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

}  // namespace

Xvfb::Xvfb(const XvfbOptions& options)
{
    SpawnOptions spawn;
    // The display number goes to our stdout pipe: -displayfd 1.
    spawn.argv = {kXvfbPath, "-displayfd", "1",
                  "-screen", "0",
                  std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
                  "-nolisten", "tcp", "-noreset"};
    if (options.dpi > 0) {
        spawn.argv.push_back("-dpi");
        spawn.argv.push_back(std::to_string(options.dpi));
    }
    spawn.argv.insert(spawn.argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    spawn.in = Stream::Null;
    spawn.out = Stream::Pipe;
    spawn.err = Stream::Pipe;
    server_ = std::make_unique<Process>(spawn);

    const bool reported = server_->waitForOut(
        [](const std::string& out) { return out.find('\n') != std::string::npos; },
        options.startDeadline);
    number_ = reported ? parseDisplayNumber(server_->out()) : -1;
    if (number_ < 0) {
        stop();
        throw std::runtime_error("Xvfb did not report a display number; it wrote: " +
                                 server_->out() + server_->err());
    }
}

Xvfb::~Xvfb()
{
    stop();
}

bool Xvfb::stop()
{
    if (stopped_)
        return true;
    stopped_ = true;
    if (!server_->running())
        return false;
    // SIGTERM lets the server remove its lock file and socket. The server's
    // handler only sets a flag that its loop reads before it sleeps in
    // poll(), so a signal that lands between the two leaves it asleep until
    // something else wakes it (with no client, perhaps never): the signal is
    // sent again until the server is gone.
    const auto deadline = std::chrono::steady_clock::now() + 5000ms;
    do {
        server_->sendSignal(SIGTERM);
        if (server_->waitExit(200ms))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    server_->sendSignal(SIGKILL);
    server_->waitExit(10000ms);
    return false;
}

}  // namespace testsupport
