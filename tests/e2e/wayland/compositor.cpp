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
#include <X11/Xutil.h>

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

// KWin's settings: new windows centred and given the focus, no animations,
// no screen locker.
constexpr const char* kKWinSettings = "[Windows]\n"
                                      "FocusStealingPreventionLevel=0\n"
                                      "Placement=Centered\n";
constexpr const char* kKdeGlobals = "[KDE]\n"
                                    "AnimationDurationFactor=0\n";
constexpr const char* kScreenLocker = "[Daemon]\n"
                                      "Autolock=false\n"
                                      "LockOnResume=false\n";

// Reads the pixels of a window of the X server as 0xRRGGBB.
Image windowPixels(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    Image pixels(attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x)
            pixels.set(x, y, static_cast<uint32_t>(XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return pixels;
}

// Ignores the X errors of windows that went meanwhile (an output unplugged).
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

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
    case CompositorKind::KWin: {
        display_ = "wayland-kwin";
        outputCount_ = options.outputs;
        testsupport::XvfbOptions server;
        server.width = static_cast<int>(std::lround(options.width * options.scale)) * options.outputs;
        server.height = static_cast<int>(std::lround(options.height * options.scale));
        xvfb_ = std::make_unique<testsupport::Xvfb>(server);
        x_ = XOpenDisplay(xvfb_->displayName().c_str());
        if (!x_)
            throw std::runtime_error("cannot connect to KWin's Xvfb");
        XSetErrorHandler(ignoreXError);
        spawn.argv = {"/usr/bin/kwin_wayland", "--x11-display", xvfb_->displayName(),
                      "--width", std::to_string(options.width), "--height",
                      std::to_string(options.height), "--scale", std::to_string(options.scale),
                      "--output-count", std::to_string(options.outputs), "--no-lockscreen",
                      "--no-global-shortcuts", "--no-kactivities", "--socket", display_};
        spawn.env["DISPLAY"] = xvfb_->displayName();
        spawn.env["DBUS_SESSION_BUS_ADDRESS"] = options.sessionBus;
        // Its settings and files in the runtime directory: the machine's own
        // session is not touched.
        spawn.env["HOME"] = runtimeDir();
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            spawn.env[folder] = runtimeDir();
        runtime_.write("kwinrc", kKWinSettings);
        runtime_.write("kdeglobals", kKdeGlobals);
        runtime_.write("kscreenlockerrc", kScreenLocker);
        // The tests' own clients may use KWin's restricted protocols (fake
        // input), which otherwise only programs that declare them in their
        // launcher entry may.
        spawn.env["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1";
        break;
    }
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
    if (up && kind_ == CompositorKind::KWin) {
        // Its outputs' windows, placed side by side where the test reads them.
        testsupport::waitUntil([&] { return static_cast<int>(outputWindows().size()) == outputCount_; },
                               options.startDeadline, 20ms);
        int left = 0;
        for (const auto& [name, window] : outputWindows()) {
            XMoveWindow(x_, window, left, 0);
            XWindowAttributes attributes{};
            XGetWindowAttributes(x_, window, &attributes);
            left += attributes.width;
        }
        XSync(x_, False);
    }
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
    if (x_)
        XCloseDisplay(x_);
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
    return testsupport::runToEnd(spawn, kToolDeadline);
}

std::optional<std::string> Compositor::swaymsg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/swaymsg", "--socket", runtimeDir() + "/" + swaySocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, {});
}

Image Compositor::capture()
{
    if (kind_ == CompositorKind::KWin) {
        const auto outputs = kwinOutputs();
        return outputs.empty() ? Image{} : captureOutput(outputs.front());
    }
    const std::string path = runtimeDir() + "/capture.ppm";
    if (!runTool({"/usr/bin/grim", "-t", "ppm", path}, clientEnv()))
        return {};
    auto image = Image::loadPpm(path);
    std::filesystem::remove(path);
    return image ? *image : Image{};
}

std::vector<std::pair<std::string, unsigned long>> Compositor::outputWindows()
{
    std::vector<std::pair<std::string, unsigned long>> found;
    if (!x_)
        return found;
    if (static_cast<int>(kwinWindows_.size()) < outputCount_) {
        // KWin makes them in order, and nothing restacks them: bottom to
        // top is X11-0, X11-1, ... Read once all are there.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count))
            return found;
        std::vector<std::pair<std::string, unsigned long>> all;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(x_, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                all.emplace_back("X11-" + std::to_string(all.size()), children[i]);
        }
        if (children)
            XFree(children);
        if (static_cast<int>(all.size()) < outputCount_)
            return found;
        kwinWindows_ = all;
    }
    for (const auto& [name, window] : kwinWindows_) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x_, window, &attributes) && attributes.map_state == IsViewable)
            found.emplace_back(name, window);
    }
    return found;
}

std::vector<std::string> Compositor::kwinOutputs()
{
    std::vector<std::string> names;
    for (const auto& [name, window] : outputWindows())
        names.push_back(name);
    return names;
}

Image Compositor::captureOutput(const std::string& name)
{
    for (const auto& [output, window] : outputWindows()) {
        if (output == name)
            return windowPixels(x_, window);
    }
    return {};
}

bool Compositor::unplugOutput(const std::string& name)
{
    if (kind_ == CompositorKind::Sway && xvfb_)
        return unplugXwaylandOutput(name);
    if (kind_ == CompositorKind::Sway)
        return swaymsg({"output", name, "unplug"}).has_value();
    for (const auto& [output, window] : outputWindows()) {
        if (output != name)
            continue;
        // As a window manager asks a window to close: KWin takes it as the
        // output unplugged.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, window, False, NoEventMask, &event);
        XSync(x_, False);
        return true;
    }
    return false;
}

// sway on its X11 backend: the output's window closed, found by its title.
bool Compositor::unplugXwaylandOutput(const std::string& name)
{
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

}  // namespace e2e
