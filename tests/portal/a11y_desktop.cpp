/*
 * Runs an accessibility stack of its own for a test: a private session bus, the launcher with the
 * accessibility bus it starts, and the registry on that bus. startAccessibility() brings them up
 * in that order, each step needing the one before, and leaves the bus's address and process id in
 * address_ and busPid_, on which the queries and the kill and pause calls work. The queries open a
 * short connection each, so they notice nothing between calls. ConnectionWatch fills that gap by
 * staying connected and recording each connection that comes up.
 */
#include "a11y_desktop.h"

#include <systemd/sd-bus.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// A connection to `address`, up and named; throws when there is none.
sd_bus* connectTo(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        throw std::runtime_error("sd_bus_new failed");
    // Being a bus client makes sd-bus say Hello and get a unique name. The timeout is in
    // microseconds: a method call gives up after 5 seconds, so a bus halted by pauseBus() cannot
    // hold the test for long.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_set_method_call_timeout(bus, 5'000'000) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        throw std::runtime_error("cannot connect to " + address);
    }
    return bus;
}

// A connection of the test's, closed when it goes out of scope.
struct Connection {
    explicit Connection(const std::string& address) : bus(connectTo(address)) {}
    ~Connection() { sd_bus_flush_close_unref(bus); }
    // A copy would release the same bus reference a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sd_bus* bus;
};

// Whether `name` has an owner on the bus at `address`.
bool owned(const std::string& address, const char* name)
{
    // A bus that cannot be reached counts as "not owned", which lets waitUntil() poll through this
    // function while things are still starting.
    try {
        Connection c(address);
        // An int, not a bool, because sd-bus reads a "b" into an int.
        int has = 0;
        sd_bus_message* reply = nullptr;
        const bool ok = sd_bus_call_method(c.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                           name) >= 0 &&
                        sd_bus_message_read(reply, "b", &has) > 0;
        sd_bus_message_unref(reply);
        return ok && has;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The children of `pid`, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid)
{
    const std::string id = std::to_string(pid);
    // Lists the children of the process's main thread. When the process has gone the file cannot
    // be read and the result is empty.
    std::ifstream file("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;)
        children.push_back(child);
    return children;
}

// The process id of the connection `name` on `bus`; -1 when it is gone.
pid_t pidOf(sd_bus* bus, const std::string& name)
{
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    // The connection may close between learning its name and asking here; the bus then answers
    // with an error, which becomes -1.
    const bool ok = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", nullptr, &reply, "s", name.c_str()) >= 0 &&
                    sd_bus_message_read(reply, "u", &pid) > 0;
    sd_bus_message_unref(reply);
    return ok ? static_cast<pid_t>(pid) : -1;
}

}  // namespace

A11yDesktop::A11yDesktop(std::chrono::milliseconds deadline)
    : deadline_(deadline), session_(std::make_unique<PrivateBus>())
{
    runtimeDir_ = session_->directory() + "/runtime";
    // Mode 0700 because a runtime directory has to belong to its user alone.
    if (mkdir(runtimeDir_.c_str(), 0700) != 0)
        throw std::runtime_error("A11yDesktop: cannot make " + runtimeDir_);
    startAccessibility();
}

A11yDesktop::~A11yDesktop()
{
    // Runs before the members are destroyed, so the session bus is still there while the launcher
    // and registry are taken down.
    stopAccessibility();
}

void A11yDesktop::startAccessibility()
{
    SpawnOptions launcher;
    launcher.argv = {kLauncher, "--launch-immediately", "--a11y=0", "--screen-reader=0"};
    // The nullopt entries remove what the test's own environment may hold, so that the launcher
    // cannot reach the real desktop's display or accessibility bus. The memory backend keeps it
    // off the user's stored settings.
    launcher.env = {{"DBUS_SESSION_BUS_ADDRESS", session_->address()},
                    {"XDG_RUNTIME_DIR", runtimeDir_},
                    {"GSETTINGS_BACKEND", "memory"},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"AT_SPI_BUS_ADDRESS", std::nullopt}};
    launcher_ = std::make_unique<Process>(launcher);
    // A running process is not yet a usable one: the name on the bus shows that the launcher can
    // answer the GetAddress call below.
    if (!waitUntil([&] { return owned(session_->address(), "org.a11y.Bus"); }, deadline_))
        throw std::runtime_error("A11yDesktop: the launcher did not come up: " + launcher_->err());
    {
        Connection c(session_->address());
        sd_bus_message* reply = nullptr;
        const char* address = nullptr;
        if (sd_bus_call_method(c.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                               &reply, "") < 0 ||
            sd_bus_message_read(reply, "s", &address) <= 0) {
            sd_bus_message_unref(reply);
            throw std::runtime_error("A11yDesktop: no accessibility bus: " + launcher_->err());
        }
        // The string read belongs to the reply, so it is copied before the reply is released.
        address_ = address;
        sd_bus_message_unref(reply);
    }
    // The accessibility bus runs as the launcher's child, and its process id is found that way.
    // The wait's result is not needed, since the list is read again; without a child busPid_ is
    // -1, and killBus() and pauseBus() then do nothing.
    waitUntil([&] { return !childrenOf(launcher_->pid()).empty(); }, deadline_);
    const auto children = childrenOf(launcher_->pid());
    busPid_ = children.empty() ? -1 : children.front();

    SpawnOptions registry;
    registry.argv = {kRegistry};
    // The registry gets the bus's address directly and so needs no lookup through the session bus.
    registry.env = {{"AT_SPI_BUS_ADDRESS", address_},
                    {"DBUS_SESSION_BUS_ADDRESS", session_->address()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}};
    registry_ = std::make_unique<Process>(registry);
    if (!waitUntil([&] { return owned(address_, "org.a11y.atspi.Registry"); }, deadline_))
        throw std::runtime_error("A11yDesktop: the registry did not come up: " + registry_->err());
}

void A11yDesktop::stopAccessibility()
{
    // Makes a second stop do nothing, as when the destructor follows an explicit stop.
    if (!launcher_)
        return;
    // Must come before the resets, which discard the processes and their output. errors() already
    // starts with pastErrors_, so the assignment adds to the earlier text without losing or
    // doubling it.
    pastErrors_ = errors();
    registry_.reset();  // killed and reaped
    // SIGKILL also ends a process halted by pauseBus(true), which a milder signal would not do
    // until it is resumed.
    if (busPid_ > 0)
        kill(busPid_, SIGKILL);
    launcher_->sendSignal(SIGKILL);
    launcher_->waitExit(deadline_);
    launcher_.reset();
    // With the launcher gone, its bus is ours to reap when the test is its
    // subreaper; otherwise someone else has reaped it already.
    if (busPid_ > 0) {
        while (waitpid(busPid_, nullptr, 0) == -1 && errno == EINTR) {
        }
    }
    // Keeps killBus() and pauseBus() from signalling a process id that is no longer the bus's.
    busPid_ = -1;
}

void A11yDesktop::restartAccessibility()
{
    // The session bus stays up throughout, while address_ and busPid_ are found anew: an address
    // read before the restart may no longer hold.
    stopAccessibility();
    startAccessibility();
}

void A11yDesktop::killBus()
{
    // busPid_ is kept, because stopAccessibility() still has to reap the process. The launcher and
    // registry are not signalled here.
    if (busPid_ > 0)
        kill(busPid_, SIGKILL);
}

void A11yDesktop::pauseBus(bool paused)
{
    // A stopped process keeps its sockets open, so its clients get no answer rather than a closed
    // connection.
    if (busPid_ > 0)
        kill(busPid_, paused ? SIGSTOP : SIGCONT);
}

bool A11yDesktop::setEnabled(bool on)
{
    Connection c(session_->address());
    if (sd_bus_set_property(c.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", nullptr, "b",
                            on ? 1 : 0) < 0)
        return false;
    // The property is read back over the same connection: true means that the launcher now reports
    // the value asked for, not just that it accepted the call.
    int value = -1;
    sd_bus_message* reply = nullptr;
    const bool read = sd_bus_get_property(c.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                          nullptr, &reply, "b") >= 0 &&
                      sd_bus_message_read(reply, "b", &value) > 0;
    sd_bus_message_unref(reply);
    return read && (value != 0) == on;
}

std::vector<pid_t> A11yDesktop::connectionPids()
{
    Connection c(address_);
    char** names = nullptr;
    std::vector<pid_t> pids;
    if (sd_bus_list_names(c.bus, &names, nullptr) < 0)
        return pids;
    const char* self = nullptr;
    sd_bus_get_unique_name(c.bus, &self);
    for (char** n = names; n && *n; ++n) {
        // Names starting with ':' are the unique ones, one for each connection; counting
        // well-known names too would list their owners twice. The connection made for this query
        // is left out. A process with two connections still appears twice, and one that has just
        // gone appears as -1.
        if ((*n)[0] == ':' && (!self || std::string(*n) != self))
            pids.push_back(pidOf(c.bus, *n));
        // sd-bus hands over the array and each string in it, so skipped names have to be freed as
        // well.
        free(*n);
    }
    free(names);
    return pids;
}

std::vector<pid_t> A11yDesktop::applicationPids()
{
    Connection c(address_);
    sd_bus_message* reply = nullptr;
    std::vector<pid_t> pids;
    if (sd_bus_call_method(c.bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                           "org.a11y.atspi.Accessible", "GetChildren", nullptr, &reply, "") < 0)
        return pids;
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(reply, 'a', "(so)") > 0) {
        // Each child is a pair of bus name and object path, and the name alone leads to the
        // process. It points into the reply, which must therefore live until the loop is done.
        while (sd_bus_message_read(reply, "(so)", &name, &path) > 0)
            pids.push_back(pidOf(c.bus, name));
    }
    sd_bus_message_unref(reply);
    return pids;
}

std::vector<pid_t> A11yDesktop::pids() const
{
    std::vector<pid_t> pids{session_->pid()};
    for (const auto* p : {launcher_.get(), registry_.get()}) {
        // Between a stop and the next start both pointers are null and the session bus alone is
        // listed.
        if (p)
            pids.push_back(p->pid());
    }
    return pids;
}

std::string A11yDesktop::errors() const
{
    std::string all = pastErrors_;
    if (launcher_)
        all += launcher_->err();
    if (registry_)
        all += registry_->err();
    return all;
}

ConnectionWatch::ConnectionWatch(const std::string& address) : bus_(connectTo(address))
{
    constexpr const char* kRule = "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'";
    // The callback keeps this pointer, so the object must stay at its address for as long as the
    // connection lives.
    if (sd_bus_add_match(bus_, nullptr, kRule, onOwnerChanged, this) < 0) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("ConnectionWatch: cannot subscribe");
    }
}

ConnectionWatch::~ConnectionWatch()
{
    sd_bus_flush_close_unref(bus_);
}

int ConnectionWatch::onOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // The signal carries a name, its old owner and its new one. A new connection reads ":1.7", "",
    // ":1.7" and is recorded; when it closes, the new owner is empty and it is passed over.
    if (sd_bus_message_read(m, "sss", &name, &before, &after) > 0 && name[0] == ':' && after[0] != '\0')
        static_cast<ConnectionWatch*>(self)->names_.push_back(name);
    return 0;
}

std::vector<pid_t> ConnectionWatch::seen()
{
    // Signals are handled here and wait in the connection until then. The loop ends when nothing
    // is left to process or the connection fails.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    const char* self = nullptr;
    sd_bus_get_unique_name(bus_, &self);
    std::vector<std::string> names;
    // Emptying names_ has each connection looked up once, while pids_ grows from call to call. A
    // connection that closed before this call is still counted, as -1.
    names.swap(names_);
    for (const std::string& name : names) {
        if (!self || name != self)
            pids_.push_back(pidOf(bus_, name));
    }
    return pids_;
}

}  // namespace testsupport
