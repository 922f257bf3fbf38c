// A plain sd-bus connection of the test's own: asks the portal, sends
// signals as somebody else would, and pings other connections.
#pragma once

#include "bus_value.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bustest {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kAppearance = "org.freedesktop.appearance";
inline constexpr const char* kColorScheme = "color-scheme";

// The next argument of `m` as text: "u 7", "s dark", "b true", "d 1.25",
// "v(u 7)", "v(v(u 7))", "r(d 0.2, d 0.4, d 0.6)".
inline std::string describeArgument(sd_bus_message* m)
{
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0)
        return "";
    if (type == 'v' || type == 'r') {
        sd_bus_message_enter_container(m, type, contents);
        std::string inner;
        for (std::string next; !(next = describeArgument(m)).empty();)
            inner += (inner.empty() ? "" : ", ") + next;
        sd_bus_message_exit_container(m);
        return std::string(1, type) + "(" + inner + ")";
    }
    if (type == 'u') {
        std::uint32_t value = 0;
        sd_bus_message_read(m, "u", &value);
        return "u " + std::to_string(value);
    }
    if (type == 'b') {
        int value = 0;
        sd_bus_message_read(m, "b", &value);
        return value ? "b true" : "b false";
    }
    if (type == 'd') {
        double value = 0;
        sd_bus_message_read(m, "d", &value);
        std::ostringstream text;
        text << "d " << value;
        return text.str();
    }
    if (type == 's') {
        const char* value = nullptr;
        sd_bus_message_read(m, "s", &value);
        return std::string("s ") + value;
    }
    sd_bus_message_skip(m, nullptr);
    return std::string("? ") + type;
}

class BusClient {
public:
    // Throws std::runtime_error when it cannot connect to `address`.
    explicit BusClient(const std::string& address,
                       std::chrono::milliseconds callTimeout = std::chrono::seconds(5))
    {
        const auto usec = std::chrono::microseconds(callTimeout).count();
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_set_method_call_timeout(bus_, static_cast<std::uint64_t>(usec)) < 0 ||
            sd_bus_start(bus_) < 0) {
            sd_bus_close_unref(bus_);
            throw std::runtime_error("cannot connect to " + address);
        }
    }
    ~BusClient() { sd_bus_flush_close_unref(bus_); }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    sd_bus* get() const { return bus_; }

    // Calls `method` (ReadOne or Read) on the portal for `nameSpace` and
    // `key`; the reply as describeArgument() gives it, or "error <name>".
    std::string askPortal(const char* method, const char* nameSpace = kAppearance,
                          const char* key = kColorScheme)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_, kPortalName, kPortalPath, kSettingsInterface,
                                         method, &error, &reply, "ss", nameSpace, key);
        std::string text;
        if (r < 0)
            text = std::string("error ") + (error.name ? error.name : "?");
        else
            text = describeArgument(reply);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return text;
    }

    // Sends SettingChanged(nameSpace, key, <value>) from the portal's path,
    // to everyone or, when `destination` is given, to that connection only.
    bool sendSettingChanged(const std::string& destination, const char* nameSpace,
                            const char* key, const testsupport::BusValue& value)
    {
        sd_bus_message* signal = nullptr;
        int r = sd_bus_message_new_signal(bus_, &signal, kPortalPath, kSettingsInterface,
                                          "SettingChanged");
        if (r >= 0 && !destination.empty())
            r = sd_bus_message_set_destination(signal, destination.c_str());
        if (r >= 0)
            r = sd_bus_message_append(signal, "ss", nameSpace, key);
        if (r >= 0 && !testsupport::appendValue(signal, value, 1))
            r = -1;
        if (r >= 0)
            r = sd_bus_send(bus_, signal, nullptr);
        sd_bus_message_unref(signal);
        return r >= 0 && sd_bus_flush(bus_) >= 0;
    }
    bool sendSettingChanged(const std::string& destination, const char* nameSpace,
                            const char* key, std::uint32_t value)
    {
        return sendSettingChanged(destination, nameSpace, key, {"u", std::to_string(value)});
    }

    // Pings the connection `target`; once it answers, it has handled
    // everything this connection sent it before.
    bool ping(const std::string& target)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, target.c_str(), "/", "org.freedesktop.DBus.Peer",
                                         "Ping", &error, nullptr, "");
        sd_bus_error_free(&error);
        return r >= 0;
    }

private:
    sd_bus* bus_ = nullptr;
};

}  // namespace bustest
