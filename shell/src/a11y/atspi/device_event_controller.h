// Keys passed to the desktop's device event controller
// (org.a11y.atspi.DeviceEventController on the accessibility bus): the
// sending side of the key relay (a11y/key_relay.h), which says why the
// window passes its keys on and how long it waits for the verdicts.
#pragma once

#include "a11y/key_relay.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>

namespace lark::detail::a11y {

// Sends keys to the device event controller on one connection and hands the
// verdicts to the relay. One thread: the one that processes the connection.
class DeviceEventSender {
public:
    // Calls may go out on `bus` while it holds fewer than `maxQueued`
    // messages unsent; past that a key counts as not consumed at once.
    DeviceEventSender(sd_bus* bus, KeyRelay& relay, std::uint64_t maxQueued);
    ~DeviceEventSender();  // drops the calls still out: their answers never come
    DeviceEventSender(const DeviceEventSender&) = delete;
    DeviceEventSender& operator=(const DeviceEventSender&) = delete;

    // Sends every key the relay holds.
    void sendWaiting();
    std::size_t outstanding() const { return calls_.size(); }

private:
    struct Call {
        DeviceEventSender* sender;
        std::uint64_t id;
        sd_bus_slot* slot;
    };
    static int onAnswer(sd_bus_message* reply, void* call, sd_bus_error*);

    sd_bus* bus_;
    KeyRelay& relay_;
    const std::uint64_t maxQueued_;
    std::map<std::uint64_t, Call> calls_;
};

}  // namespace lark::detail::a11y
