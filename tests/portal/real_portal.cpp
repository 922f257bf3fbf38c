/*
 * Brings up the installed desktop portal with its GTK backend and dconf in a throwaway home, so
 * that tests can change GNOME settings and know when the portal has announced them. The
 * constructor builds in stages: directories and display, environment, bus watch, services, then a
 * trial read. stopAll() undoes this both for a failed constructor and for the destructor. Changes
 * go out through gsettings processes, which share env_ and so the dconf database with the
 * services, while SettingChanged comes back over bus_. No loop runs in the background: signals_
 * moves on only when signalsFor() processes the bus.
 */
#include "real_portal.h"

#include "portal_support.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kLibexec = "/usr/libexec/";
constexpr std::chrono::milliseconds kGsettingsDeadline{10000};

// A setting's name in signals_.
std::string keyName(const std::string& schema, const std::string& key)
{
    return schema + " " + key;
}

// Whether GIO has dconf's settings backend, in any architecture's folder.
bool hasDconfModule()
{
    std::error_code error;
    // Looks one level below /usr/lib, as in /usr/lib/x86_64-linux-gnu/gio/modules. The error_code
    // makes an unreadable /usr/lib an empty listing, and an entry that is no folder simply a miss.
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", error)) {
        if (std::filesystem::exists(dir.path() / "gio/modules/libdconfsettings.so", error))
            return true;
    }
    return false;
}

}  // namespace

std::string RealPortal::missing()
{
    const struct {
        std::string file;
        const char* package;
    } needs[] = {
        {std::string(kLibexec) + "xdg-desktop-portal", "xdg-desktop-portal"},
        {std::string(kLibexec) + "xdg-desktop-portal-gtk", "xdg-desktop-portal-gtk"},
        {std::string(kLibexec) + "dconf-service", "dconf-service"},
        {findProgram("gsettings"), "libglib2.0-bin"},
    };
    // Stops at the first thing lacking, so a machine without several of them learns of one at a
    // time.
    for (const auto& need : needs) {
        if (access(need.file.c_str(), X_OK) != 0)
            return need.package + std::string(" is not installed (scripts/install-deps.sh test installs it)");
    }
    if (!std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.desktop.a11y.interface.gschema.xml"))
        return "gsettings-desktop-schemas is not installed (scripts/install-deps.sh test installs it)";
    if (!hasDconfModule())
        return "dconf-gsettings-backend is not installed (scripts/install-deps.sh test installs it)";
    return "";
}

RealPortal::RealPortal(const std::string& busAddress, const std::string& display,
                       std::chrono::milliseconds deadline)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brimlark-portal-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("RealPortal: cannot make a temporary directory");
    directory_ = pattern;
    try {
        const std::string home = directory_ + "/home";
        const std::string runtime = directory_ + "/run";
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directory(runtime);
        // The XDG base directory rules want the runtime directory open to its owner alone,
        // whatever the umask left.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        if (display.empty())
            xvfb_ = std::make_unique<Xvfb>(XvfbOptions{640, 480, 0, {}, deadline});
        // gsettings() uses this same environment, so its writes land in the database the services
        // read. GSETTINGS_BACKEND makes GIO use dconf, and xdg-desktop-portal goes by
        // XDG_CURRENT_DESKTOP when it chooses its backends.
        env_ = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_RUNTIME_DIR", runtime},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"DISPLAY", xvfb_ ? xvfb_->displayName() : display},
            {"XDG_CURRENT_DESKTOP", "GNOME"},
            {"GSETTINGS_BACKEND", "dconf"},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},  // no accessibility bus to look for
        };

        // Address and client mode have to be set before sd_bus_start. The call timeout is in
        // microseconds, so 5 seconds. The match is in place before any service starts, so no
        // signal of the portal's goes by unseen.
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_set_method_call_timeout(bus_, 5'000'000) < 0 ||
            sd_bus_start(bus_) < 0 ||
            sd_bus_match_signal(bus_, nullptr, kPortalName, kPortalPath, kSettingsInterface,
                                "SettingChanged", onSettingChanged, this) < 0)
            throw std::runtime_error("cannot watch the bus at " + busAddress);

        // In the order a session's D-Bus activation would start them: the
        // portal asks its backend, which reads dconf, at start.
        services_.push_back(startService("dconf-service", "ca.desrt.dconf", deadline));
        services_.push_back(
            startService("xdg-desktop-portal-gtk", "org.freedesktop.impl.portal.desktop.gtk", deadline));
        services_.push_back(startService("xdg-desktop-portal", kPortalName, deadline));
        // Owning the name does not yet mean that the settings can be read, so a real GNOME key is
        // asked for until an answer comes.
        const bool serving = waitUntil(
            [&] {
                sd_bus_message* reply = nullptr;
                const int r = sd_bus_call_method(bus_, kPortalName, kPortalPath, kSettingsInterface,
                                                 "Read", nullptr, &reply, "ss",
                                                 "org.gnome.desktop.a11y.interface", "high-contrast");
                // `reply` is still null after a failed call, which sd_bus_message_unref accepts.
                sd_bus_message_unref(reply);
                return r >= 0;
            },
            deadline, 50ms);
        if (!serving)
            throw std::runtime_error("the portal does not serve GNOME's settings");
    } catch (const std::exception& e) {
        // The text is gathered before stopAll() empties services_, which errors() reads. The
        // clean-up is needed here because the destructor does not run for a constructor that
        // throws.
        const std::string why = std::string("RealPortal: ") + e.what() + "; " + errors();
        stopAll();
        throw std::runtime_error(why);
    }
}

RealPortal::~RealPortal()
{
    stopAll();
}

void RealPortal::stopAll()
{
    // Last started, first stopped: the portal goes before its backend, and that before dconf's
    // service. Xvfb follows once its client is gone, and the directory comes last, when none of
    // them uses it any more.
    while (!services_.empty()) {
        services_.back()->sendSignal(SIGTERM);
        services_.back()->waitExit(std::chrono::seconds(5));
        services_.pop_back();  // kills one that is still there
    }
    xvfb_.reset();
    // sd-bus accepts null here, so this also works when the constructor failed before making the
    // bus. Clearing the pointer keeps a second call from releasing it twice.
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
    directory_.clear();
}

std::unique_ptr<Process> RealPortal::startService(const std::string& program, const std::string& name,
                                                  std::chrono::milliseconds deadline)
{
    SpawnOptions options;
    options.argv = {kLibexec + program};
    options.env = env_;
    options.out = Stream::Null;
    auto process = std::make_unique<Process>(options);
    bool gone = false;
    const bool up = waitUntil(
        [&] {
            // An early exit ends the wait at once instead of using up the deadline. waitUntil()
            // then returns true as well, which is why `gone` is tested again below.
            gone = !process->running();
            return gone || owned(name.c_str());
        },
        deadline, 20ms);
    // The program's stderr goes into the message here, as a service that fails to start never
    // reaches services_ and errors() cannot show it.
    if (!up || gone)
        throw std::runtime_error(program + (gone ? " ended: " : " did not take " + name + ": ") +
                                 process->err());
    return process;
}

bool RealPortal::owned(const char* name)
{
    // sd-bus writes a D-Bus boolean as an int; a bool here would be overrun.
    int has = 0;
    sd_bus_message* reply = nullptr;
    const bool ok = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                       name) >= 0 &&
                    sd_bus_message_read(reply, "b", &has) > 0;
    sd_bus_message_unref(reply);
    return ok && has;
}

int RealPortal::onSettingChanged(sd_bus_message* m, void* self, sd_bus_error*)
{
    const char* schema = nullptr;
    const char* key = nullptr;
    // Only the two leading strings are read; the value that follows is not needed for counting.
    // They point into the message, and keyName() copies them.
    if (sd_bus_message_read(m, "ss", &schema, &key) > 0)
        ++static_cast<RealPortal*>(self)->signals_[keyName(schema, key)];
    return 0;
}

std::size_t RealPortal::signalsFor(const std::string& schema, const std::string& key)
{
    // Each call handles at most one message, so it is repeated until nothing is left. This
    // includes signals that sd-bus queued while a method call waited for its reply. A setting not
    // seen yet counts as 0.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    return signals_[keyName(schema, key)];
}

std::optional<std::string> RealPortal::gsettings(const std::vector<std::string>& args)
{
    SpawnOptions options;
    options.argv = {findProgram("gsettings")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = env_;
    Process process(options);
    // A run past the deadline, one that did not exit normally and a non-zero code all come out as
    // nullopt, which differs from an empty output.
    const auto status = process.waitExit(kGsettingsDeadline);
    process.drain();
    if (!status || !status->exited || status->code != 0)
        return std::nullopt;
    std::string out = process.out();
    // Only the newline goes; GVariant quotes stay, so a string setting reads "'purple'".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::optional<std::string> RealPortal::get(const std::string& schema, const std::string& key)
{
    return gsettings({"get", schema, key});
}

bool RealPortal::change(const std::string& schema, const std::string& key,
                        const std::vector<std::string>& args, std::chrono::milliseconds deadline)
{
    // The count is taken before the write, so a signal that comes while gsettings still runs is
    // not missed: with 2 counted beforehand, the wait ends at 3. Values are compared before and
    // after because writing "true" over "true" brings no signal, and waiting for one would run
    // into the deadline.
    const auto before = get(schema, key);
    const std::size_t signalled = signalsFor(schema, key);
    if (!before || !gsettings(args))
        return false;
    const auto after = get(schema, key);
    if (!after)
        return false;
    if (*after == *before)
        return true;
    return waitUntil([&] { return signalsFor(schema, key) > signalled; }, deadline);
}

bool RealPortal::set(const std::string& schema, const std::string& key, const std::string& value,
                     std::chrono::milliseconds deadline)
{
    return change(schema, key, {"set", schema, key, value}, deadline);
}

bool RealPortal::reset(const std::string& schema, const std::string& key,
                       std::chrono::milliseconds deadline)
{
    return change(schema, key, {"reset", schema, key}, deadline);
}

std::vector<pid_t> RealPortal::pids() const
{
    std::vector<pid_t> pids;
    for (const auto& service : services_)
        pids.push_back(service->pid());
    // There is no Xvfb here when the test gave its own display.
    if (xvfb_)
        pids.push_back(xvfb_->pid());
    return pids;
}

std::string RealPortal::errors() const
{
    std::string text;
    // Texts are joined in starting order without the program's name, and Xvfb's output is not
    // among them.
    for (const auto& service : services_)
        text += service->err();
    return text;
}

}  // namespace testsupport
