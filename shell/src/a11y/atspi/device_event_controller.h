// Key presses and releases handed to the desktop's device event controller
// (org.a11y.atspi.DeviceEventController on the accessibility bus). On X11 a
// screen reader hears the keys typed in an application only this way: the
// application's accessibility layer passes each one on before acting on it,
// and the controller's listeners (the screen reader's key echo and its own
// commands) answer whether they consumed it. A consumed key is the listener's
// alone; the window then ignores it.
//
// The window's main thread waits for that answer, so the wait is bounded: a
// controller that has not answered within kAnswerBound has the key count as
// not consumed, and until it answers some key again, the keys that follow
// are passed on without waiting at all. A slow or hung registry thus holds
// the main thread for one bound, not one bound a key.
//
// Two sides: KeyRelay hands keys from the main thread to the accessibility
// thread and the answers back; DeviceEventSender, on the accessibility
// thread, makes the calls on the bus.
#pragma once

#include "platform/wakeup.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lark::detail::a11y {

// A key event as AT-SPI's device events carry it.
struct DeviceEvent {
    bool pressed = true;          // a press (or an auto-repeat), else a release
    std::int32_t keysym = 0;      // the X keysym, with the modifiers applied
    std::uint32_t keycode = 0;    // the X key code
    std::uint32_t modifiers = 0;  // the X modifier mask before the event
    std::int32_t timestamp = 0;   // milliseconds
    std::string text;             // the character typed, else the keysym's name
    bool isText = false;          // text is a character typed

    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

class KeyRelay {
public:
    static constexpr std::chrono::milliseconds kAnswerBound{100};

    KeyRelay() = default;
    KeyRelay(const KeyRelay&) = delete;
    KeyRelay& operator=(const KeyRelay&) = delete;

    // Without an eventfd, valid() is false and nothing is relayed.
    bool valid() const { return wakeup_.valid(); }

    // The window's side.

    // Whether keys are passed on now: one atomic load, so that a window
    // without accessibility pays nothing more. Any thread.
    bool listening() const { return open_.load(std::memory_order_acquire); }
    // Passes the key on and waits for the controller's answer, at most
    // kAnswerBound (none at all while an earlier key is still unanswered).
    // True when a listener consumed it. Returns false at once while not
    // listening. One thread at a time (the main thread).
    bool consumed(DeviceEvent event);

    // The accessibility thread's side.

    // The descriptor that becomes readable when keys wait to be sent.
    int fd() const { return wakeup_.fd(); }
    // Starts or stops passing keys on. Stopping answers every key still
    // waiting or unanswered as not consumed.
    void setListening(bool on);
    // Takes the keys to send, in order, each with its number; reads the
    // wake-up.
    std::vector<std::pair<std::uint64_t, DeviceEvent>> take();
    // The answer for key `id`; late answers are taken too (the wait for
    // later keys starts again), but the key they answer has counted as not
    // consumed.
    void answer(std::uint64_t id, bool consumed);

private:
    platform::Wakeup wakeup_;
    std::atomic<bool> open_{false};
    std::mutex lock_;  // guards what follows; a leaf (lock order: widgets/scene.h)
    std::condition_variable answered_;
    std::deque<std::pair<std::uint64_t, DeviceEvent>> waiting_;
    std::uint64_t next_ = 1;
    std::uint64_t unanswered_ = 0;  // keys handed over and not answered yet
    std::uint64_t awaited_ = 0;     // the key the window waits for; 0: none
    std::optional<bool> answer_;    // for awaited_
};

// Sends keys to the device event controller on one connection and hands the
// answers to the relay. One thread: the one that processes the connection.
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
