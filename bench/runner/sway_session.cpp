#include "sway_session.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartDeadline = 20s;
constexpr auto kToolDeadline = 10s;
constexpr const char* kSway = "/usr/bin/sway";
constexpr const char* kSwaymsg = "/usr/bin/swaymsg";

// The first socket in `dir` whose name starts with `prefix` (not its lock
// file, which is a plain file); empty when there is none yet.
std::string findSocket(const std::string& dir, const std::string& prefix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename();
        if (name.rfind(prefix, 0) == 0 && entry.is_socket(error))
            return name;
    }
    return {};
}

// One output at the size and scale asked for, every window floating (so at
// the size it asks for, centred), no XWayland.
std::string config(double scale, int width, int height)
{
    std::ostringstream text;
    text << "output HEADLESS-1 resolution " << std::lround(width * scale) << "x"
         << std::lround(height * scale) << " scale " << scale << "\n"
         << "for_window [app_id=\".*\"] floating enable\n"
         << "xwayland disable\n";
    return text.str();
}

// Runs a tool to its end; its standard output, or nullopt when it failed or
// did not end in time.
std::optional<std::string> runTool(const std::vector<std::string>& argv)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = argv;
    return testsupport::runToEnd(spawn, kToolDeadline);
}

}  // namespace

SwaySession::SwaySession(double scale, int width, int height)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = {kSway, "--config", runtime_.write("sway.conf", config(scale, width, height))};
    spawn.env = {{"XDG_RUNTIME_DIR", runtime_.path()},
                 {"WLR_BACKENDS", "headless"},
                 {"WLR_RENDERER", "pixman"}};
    process_ = std::make_unique<testsupport::Process>(spawn);
    const bool up = testsupport::waitUntil(
        [&] {
            display_ = findSocket(runtime_.path(), "wayland-");
            const std::string ipc = findSocket(runtime_.path(), "sway-ipc.");
            ipcSocket_ = ipc.empty() ? "" : runtime_.path() + "/" + ipc;
            return !display_.empty() && !ipcSocket_.empty();
        },
        kStartDeadline, 20ms);
    if (!up) {
        stop();
        throw std::runtime_error("sway did not come up; it wrote: " + process_->out() + process_->err());
    }
}

SwaySession::~SwaySession()
{
    stop();
}

std::map<std::string, std::optional<std::string>> SwaySession::clientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtime_.path()}, {"WAYLAND_DISPLAY", display_}};
}

std::optional<std::string> SwaySession::tree()
{
    return runTool({kSwaymsg, "--socket", ipcSocket_, "-t", "get_tree", "-r"});
}

std::string SwaySession::stop()
{
    if (!exitStatus_.empty())
        return exitStatus_;
    process_->sendSignal(SIGTERM);
    auto status = process_->waitExit(5s);
    if (!status) {
        process_->sendSignal(SIGKILL);
        status = process_->waitExit(10s);
    }
    process_->drain();
    exitStatus_ = status ? testsupport::toString(*status) : "still running after SIGKILL";
    return exitStatus_;
}

std::string swayVersion()
{
    std::string out = runTool({kSway, "--version"}).value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "sway (version unknown)" : out;
}

}  // namespace bench
