#include "compositor.h"

#include "x_client.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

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

// The file in which sway with XWayland writes XWayland's display.
constexpr const char* kXwaylandDisplayFile = "xwayland-display";

// Writes sway's configuration: one output at the asked size in layout
// coordinates and the asked scale, every window floating (so at the size it
// asks for, centred), no XWayland; or XWayland, whose display sway's own
// environment names, written to kXwaylandDisplayFile.
std::string swayConfig(const CompositorOptions& options, const std::string& runtimeDir)
{
    std::ostringstream config;
    config << "output " << (options.xwayland ? "X11-1" : "HEADLESS-1") << " resolution "
           << std::lround(options.width * options.scale) << "x"
           << std::lround(options.height * options.scale) << " scale " << options.scale << "\n"
           << "for_window [app_id=\".*\"] floating enable\n";
    if (options.xwayland)
        config << "for_window [class=\".*\"] floating enable\n"
               << "xwayland enable\n"
               << "exec echo \"$DISPLAY\" > " << runtimeDir << "/" << kXwaylandDisplayFile << "\n";
    else
        config << "xwayland disable\n";
    return config.str();
}

// The user sway with XWayland runs as where the tests run as root: sway 1.7
// refuses to run as root.
const struct passwd* swayUser()
{
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

// `argv` run as swayUser(), through setpriv, where there is one.
std::vector<std::string> asSwayUser(std::vector<std::string> argv)
{
    if (const struct passwd* user = swayUser())
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                   "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
    return argv;
}

// Readies an Xvfb for wlroots' X11 backend, which looks up the atoms of its
// output windows (their name, their close button) only where they exist,
// as a window manager would have made them.
void makeWindowAtoms(const std::string& display)
{
    XClient host(display);
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING"})
        XInternAtom(host.display(), name, False);
    host.sync();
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
        spawn.argv = {"/usr/bin/sway", "--config",
                      runtime_.write("sway.conf", swayConfig(options, runtimeDir()))};
        spawn.env["WLR_BACKENDS"] = "headless";
        spawn.env["WLR_RENDERER"] = "pixman";
        if (options.xwayland) {
            xvfb_ = std::make_unique<testsupport::Xvfb>();
            makeWindowAtoms(xvfb_->displayName());
            spawn.env["WLR_BACKENDS"] = "x11";
            spawn.env["DISPLAY"] = xvfb_->displayName();
            if (const struct passwd* user = swayUser()) {
                if (chown(runtimeDir().c_str(), user->pw_uid, user->pw_gid) != 0)
                    throw std::runtime_error("cannot hand sway's runtime directory to its user");
                spawn.env["HOME"] = runtimeDir();
            }
            spawn.argv = asSwayUser(spawn.argv);
        }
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

    bool up = testsupport::waitUntil(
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
    if (up && options.xwayland)
        up = startXwayland(options.startDeadline);
    if (!up) {
        process_->sendSignal(SIGKILL);
        process_->waitExit(10000ms);
        process_->drain();
        throw std::runtime_error(spawn.argv[0] + " did not come up; it wrote: " + log());
    }
}

bool Compositor::startXwayland(std::chrono::milliseconds deadline)
{
    const std::string file = runtimeDir() + "/" + kXwaylandDisplayFile;
    if (!testsupport::waitUntil(
            [&] {
                std::ifstream in(file);
                std::getline(in, xwaylandDisplay_);
                return !xwaylandDisplay_.empty();
            },
            deadline, 20ms))
        return false;
    // XWayland starts with its first client, and lets in only clients of
    // its own user: the tests' too, where that is another.
    const std::string testsUser = getpwuid(geteuid())->pw_name;
    return runTool(asSwayUser({"/usr/bin/xhost", "+si:localuser:" + testsUser}),
                   {{"DISPLAY", xwaylandDisplay_}})
        .has_value();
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

bool Compositor::unplugOutput(const std::string& name)
{
    if (!xvfb_)
        return false;
    XClient host(xvfb_->displayName());
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(host.display(), host.root(), &root, &parent, &children, &count))
        return false;
    std::optional<::Window> output;
    for (unsigned i = 0; i < count && !output; ++i) {
        if (host.title(children[i]) == "wlroots - " + name)
            output = children[i];
    }
    if (children)
        XFree(children);
    if (!output)
        return false;
    host.sendDeleteWindow(*output);
    host.sync();
    return true;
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
