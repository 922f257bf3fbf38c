/*
 * Reads mutter's monitor state over D-Bus, takes the first monitor and its current mode, and sends
 * back a configuration that keeps the mode and changes the scale. setMutterMonitorScale opens a
 * connection of its own, calls GetCurrentState, and lets readFirstMonitor and readIsCurrent walk
 * the reply. The reply is one stream with a single read position, so the readers must take the
 * fields in the order of the signature and leave each container they enter. The serial read first
 * goes back with ApplyMonitorsConfig.
 */
#include "display_config.h"

#include <systemd/sd-bus.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// Serves both as the bus name and as the interface name in the calls below.
constexpr const char* kService = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kPath = "/org/gnome/Mutter/DisplayConfig";
constexpr uint32_t kTemporary = 1;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Throws when an sd-bus call on the message failed.
void check(int r, const char* what)
{
    // sd-bus returns a negative errno on failure; 0 and above are results, so they pass.
    if (r < 0)
        throw std::runtime_error(std::string("DisplayConfig: cannot read ") + what);
}

// What GetCurrentState tells of the first monitor.
struct Monitor {
    std::string connector;
    std::string mode;             // the current one
    std::vector<double> scales;   // that mode's supported scales
};

// Reads a mode's properties (a{sv}); whether it is the current one.
bool readIsCurrent(sd_bus_message* m)
{
    // Stays false when the mode has no is-current property. The loop reads on after finding it,
    // since the container can be left only once it is used up.
    bool current = false;
    check(sd_bus_message_enter_container(m, 'a', "{sv}"), "a mode's properties");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        check(sd_bus_message_read(m, "s", &key), "a property's name");
        if (std::string(key) == "is-current") {
            // sd-bus stores a D-Bus boolean through an int pointer, so a bool here would be
            // overrun.
            int value = 0;
            check(sd_bus_message_read(m, "v", "b", &value), "is-current");
            current = value != 0;
        } else {
            check(sd_bus_message_skip(m, "v"), "a property");
        }
        check(sd_bus_message_exit_container(m), "a property");
    }
    check(sd_bus_message_exit_container(m), "a mode's properties");
    return current;
}

// Reads GetCurrentState's monitors (after its serial); the first one.
Monitor readFirstMonitor(sd_bus_message* m)
{
    Monitor first;
    check(sd_bus_message_enter_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})"), "the monitors");
    while (sd_bus_message_enter_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}") > 0) {
        const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
        check(sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial),
              "a monitor's names");
        Monitor monitor{connector, {}, {}};
        check(sd_bus_message_enter_container(m, 'a', "(siiddada{sv})"), "the modes");
        while (sd_bus_message_enter_container(m, 'r', "siiddada{sv}") > 0) {
            const char* id = nullptr;
            int width = 0, height = 0;
            double refresh = 0, preferred = 0;
            check(sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &preferred),
                  "a mode");
            const void* scales = nullptr;
            size_t size = 0;
            check(sd_bus_message_read_array(m, 'd', &scales, &size), "a mode's scales");
            const auto* begin = static_cast<const double*>(scales);
            // The properties follow the scales in the stream, so the scales are read before it is
            // known whether they are wanted. `begin` points into the message and stays valid over
            // that read. The size is in bytes: 24 bytes make 3 scales.
            if (readIsCurrent(m)) {
                monitor.mode = id;
                monitor.scales.assign(begin, begin + size / sizeof(double));
            }
            check(sd_bus_message_exit_container(m), "a mode");
        }
        check(sd_bus_message_exit_container(m), "the modes");
        check(sd_bus_message_skip(m, "a{sv}"), "a monitor's properties");
        check(sd_bus_message_exit_container(m), "a monitor");
        // Later monitors are still read, to reach the end of the array, but do not replace the
        // first, even if it has no current mode; that case throws below.
        if (first.connector.empty())
            first = monitor;
    }
    check(sd_bus_message_exit_container(m), "the monitors");
    if (first.connector.empty() || first.mode.empty())
        throw std::runtime_error("DisplayConfig: no monitor with a current mode");
    return first;
}

}  // namespace

void setMutterMonitorScale(const std::string& busAddress, double scale)
{
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        throw std::runtime_error("DisplayConfig: no bus connection");
    Bus bus(raw);
    // The address and the bus-client flag must be set before the start; the flag makes sd-bus say
    // Hello to the daemon, which gives the connection its name.
    if (sd_bus_set_address(raw, busAddress.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
        throw std::runtime_error("DisplayConfig: cannot connect to " + busAddress);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(raw, kService, kPath, kService, "GetCurrentState", &error, &reply, "") < 0) {
        const std::string what = error.message ? error.message : "no answer";
        sd_bus_error_free(&error);
        throw std::runtime_error("DisplayConfig.GetCurrentState: " + what);
    }
    Message state(reply);
    uint32_t serial = 0;
    check(sd_bus_message_read(reply, "u", &serial), "the serial");
    const Monitor monitor = readFirstMonitor(reply);

    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(raw, &call, kService, kPath, kService,
                                       "ApplyMonitorsConfig") < 0)
        throw std::runtime_error("DisplayConfig: cannot make ApplyMonitorsConfig");
    Message apply(call);
    // The serial ties the request to the state just read: mutter refuses one that is out of date.
    sd_bus_message_append(call, "uu", serial, kTemporary);
    sd_bus_message_open_container(call, 'a', "(iiduba(ssa{sv}))");
    sd_bus_message_open_container(call, 'r', "iiduba(ssa{sv})");
    // Position 0, 0, the scale, no transform, and primary as an int, which is how sd-bus takes a
    // boolean.
    sd_bus_message_append(call, "iidub", 0, 0, scale, uint32_t{0}, 1);
    sd_bus_message_open_container(call, 'a', "(ssa{sv})");
    // The last 0 is the number of entries in the a{sv}: an empty dictionary.
    sd_bus_message_append(call, "(ssa{sv})", monitor.connector.c_str(), monitor.mode.c_str(), 0);
    sd_bus_message_close_container(call);
    sd_bus_message_close_container(call);
    sd_bus_message_close_container(call);
    sd_bus_message_append(call, "a{sv}", 0);
    if (sd_bus_call(raw, call, 0, &error, nullptr) < 0) {
        std::ostringstream what;
        what << "DisplayConfig.ApplyMonitorsConfig at " << scale << " on " << monitor.connector
             << " (" << monitor.mode << ", scales";
        for (const double s : monitor.scales)
            what << " " << s;
        what << "): " << (error.message ? error.message : "no answer");
        sd_bus_error_free(&error);
        throw std::runtime_error(what.str());
    }
}

}  // namespace e2e
