// The session bus side of accessibility: reads org.a11y.Status (IsEnabled,
// ScreenReaderEnabled) from at-spi2-core's launcher, hears when it may have
// changed (its PropertiesChanged, or another owner of org.a11y.Bus), and asks
// the launcher where the accessibility bus is (org.a11y.Bus.GetAddress).
// Never starts the launcher: a desktop that has none has no assistive
// technology running, and one that starts later is heard of.
//
// One thread: the one that processes the connection. The callbacks run from
// sd_bus_process on it.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <optional>
#include <string>

namespace lark::detail::a11y {

class SessionWatch {
public:
    struct Callbacks {
        std::function<void()> changed;                                   // read it again
        std::function<void(std::optional<bool>)> statusRead;             // on, off, nothing to read
        std::function<void()> statusReadFailed;                           // an error, or no answer in time
        std::function<void(const std::optional<std::string>&)> addressFound;
    };

    // Subscribes on `bus`, which may still be starting.
    SessionWatch(sd_bus* bus, Callbacks callbacks);
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    // Each answers through its callback, once; a new ask drops the answer
    // to the one before.
    void readStatus();
    void askAddress();

private:
    static int onChanged(sd_bus_message*, void* self, sd_bus_error*);
    static int onStatus(sd_bus_message* reply, void* self, sd_bus_error*);
    static int onAddress(sd_bus_message* reply, void* self, sd_bus_error*);
    // Calls `method` of `interface` on the launcher, without starting it.
    sd_bus_slot* callLauncher(const char* interface, const char* method, sd_bus_message_handler_t onReply,
                              const char* argument);

    sd_bus* bus_;
    Callbacks callbacks_;
    sd_bus_slot* propertiesMatch_ = nullptr;
    sd_bus_slot* ownerMatch_ = nullptr;
    sd_bus_slot* statusCall_ = nullptr;
    sd_bus_slot* addressCall_ = nullptr;
};

}  // namespace lark::detail::a11y
