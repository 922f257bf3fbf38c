#include "compositor.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace e2e {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::SpawnOptions;
using testsupport::Stream;

namespace {

constexpr auto kToolDeadline = 10000ms;

// Finds the first socket in `dir` whose name starts with `prefix` and does
// not end in ".lock"; empty when there is none yet.
std::string findSocket(const std::string& dir, const std::string& prefix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename();
        if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos &&
            entry.is_socket(error))
            return name;
    }
    return {};
}

// Writes sway's configuration: one output at the asked size in layout
// coordinates and the asked scale, every window floating (so at the size it
// asks for, centred), no XWayland.
std::string swayConfig(const CompositorOptions& options)
{
    std::ostringstream config;
    config << "output HEADLESS-1 resolution " << std::lround(options.width * options.scale) << "x"
           << std::lround(options.height * options.scale) << " scale " << options.scale << "\n"
           << "for_window [app_id=\".*\"] floating enable\n"
           << "xwayland disable\n";
    return config.str();
}

// Mutter's settings: no key repeat. The remote desktop's key press and
// release come as two calls, which a loaded mutter may pass on half a second
// apart; the client would repeat the key meanwhile.
constexpr const char* kMutterSettings = "[org/gnome/desktop/peripherals/keyboard]\n"
                                        "repeat=false\n";

}  // namespace

Compositor::Compositor(const CompositorOptions& options) : kind_(options.kind)
{
    SpawnOptions spawn;
    spawn.env = {{"XDG_RUNTIME_DIR", runtimeDir()}};
    spawn.out = Stream::Pipe;
    spawn.err = Stream::Pipe;
    switch (kind_) {
    case CompositorKind::Sway:
        spawn.argv = {"/usr/bin/sway", "--config", runtime_.write("sway.conf", swayConfig(options))};
        spawn.env["WLR_BACKENDS"] = "headless";
        spawn.env["WLR_RENDERER"] = "pixman";
        break;
    case CompositorKind::Mutter:
        display_ = "wayland-mutter";
        spawn.argv = {"/usr/bin/mutter", "--headless", "--wayland", "--no-x11",
                      "--virtual-monitor",
                      std::to_string(options.width) + "x" + std::to_string(options.height),
                      "--wayland-display=" + display_};
        spawn.env["DBUS_SESSION_BUS_ADDRESS"] = options.sessionBus;
        // Its settings and files in the runtime directory: the machine's own
        // session is not touched.
        spawn.env["GSETTINGS_BACKEND"] = "keyfile";
        spawn.env["HOME"] = runtimeDir();
        spawn.env["XDG_CONFIG_HOME"] = runtimeDir();
        std::filesystem::create_directories(runtimeDir() + "/glib-2.0/settings");
        runtime_.write("glib-2.0/settings/keyfile", kMutterSettings);
        // A new window zooms in from its centre for a quarter of a second;
        // a pointer that the window comes in under meanwhile is told a
        // place in the zoomed window, and no motion follows once it is in
        // place. Without the zoom the window is where it stays from the
        // first frame on.
        spawn.env["MUTTER_DEBUG_DISABLE_ANIMATIONS"] = "1";
        if (!options.debugTopics.empty())
            spawn.env["MUTTER_DEBUG"] = options.debugTopics;
        break;
    case CompositorKind::Weston:
        display_ = "wayland-weston";
        spawn.argv = {"/usr/bin/weston", "--backend=headless", "--no-config", "--socket=" + display_};
        break;
    }
    process_ = std::make_unique<Process>(spawn);

    const bool up = testsupport::waitUntil(
        [&] {
            if (kind_ == CompositorKind::Sway) {
                display_ = findSocket(runtimeDir(), "wayland-");
                swaySocket_ = findSocket(runtimeDir(), "sway-ipc.");
                return !display_.empty() && !swaySocket_.empty();
            }
            struct stat info {};
            return stat((runtimeDir() + "/" + display_).c_str(), &info) == 0 &&
                   S_ISSOCK(info.st_mode);
        },
        options.startDeadline, 20ms);
    if (!up) {
        process_->sendSignal(SIGKILL);
        process_->waitExit(10000ms);
        process_->drain();
        throw std::runtime_error(spawn.argv[0] + " did not come up; it wrote: " + log());
    }
}

Compositor::~Compositor()
{
    if (process_->running()) {
        process_->sendSignal(SIGTERM);
        if (!process_->waitExit(5000ms)) {
            process_->sendSignal(SIGKILL);
            process_->waitExit(10000ms);
        }
    }
}

std::map<std::string, std::optional<std::string>> Compositor::clientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtimeDir()}, {"WAYLAND_DISPLAY", display_}};
}

void Compositor::kill()
{
    process_->sendSignal(SIGKILL);
    process_->waitExit(10000ms);
}

std::optional<std::string> Compositor::runTool(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::optional<std::string>>& env)
{
    SpawnOptions spawn;
    spawn.argv = argv;
    spawn.env = env;
    spawn.out = Stream::Pipe;
    spawn.err = Stream::Pipe;
    Process tool(spawn);
    const auto status = tool.waitExit(kToolDeadline);
    if (!status)
        return std::nullopt;
    tool.drain();
    if (!status->exited || status->code != 0)
        return std::nullopt;
    return tool.out();
}

std::optional<std::string> Compositor::swaymsg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/swaymsg", "--socket", runtimeDir() + "/" + swaySocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, {});
}

Image Compositor::capture()
{
    const std::string path = runtimeDir() + "/capture.ppm";
    if (!runTool({"/usr/bin/grim", "-t", "ppm", path}, clientEnv()))
        return {};
    auto image = Image::loadPpm(path);
    std::filesystem::remove(path);
    return image ? *image : Image{};
}

}  // namespace e2e
