// Keys handed from the window's main thread to assistive technologies and
// their verdicts handed back. On X11 a screen reader hears the keys typed in
// an application only from the application itself: each press and release
// goes to the desktop's device event controller before the window acts on
// it, and the controller's listeners (the screen reader's key echo and its
// own commands) answer whether they consumed it. A consumed key is the
// listener's alone; the window then ignores it.
//
// The main thread waits for that verdict, so the wait is bounded: a key not
// answered within the answer bound (kAnswerBound, 100 ms, unless the relay
// is made with another) counts as not consumed, and while any key
// handed over is still unanswered, the keys that follow are handed over
// without waiting at all. A slow or hung controller thus holds the main
// thread for one bound at the first key, and again only at the first key
// after every earlier one has been answered or has failed (a call to a hung
// controller fails after its call timeout, a11y/atspi/bus_timing.h), not
// for one bound a key.
//
// The relay holds no transport: the accessibility thread takes the keys and
// makes the calls (a11y/atspi/device_event_controller.h).
#pragma once

#include "platform/wakeup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lark::detail::a11y {

// A key press or release as the device event controller takes it.
struct KeyEvent {
    bool pressed = true;          // a press (or an auto-repeat), else a release
    std::int32_t keysym = 0;      // the X keysym, with the modifiers and group applied
    std::uint32_t keycode = 0;    // the X key code
    std::uint32_t modifiers = 0;  // the X key event's state: modifiers and group, before the event
    std::int32_t timestamp = 0;   // milliseconds
    std::string text;             // the character typed, else the keysym's name
    bool isText = false;          // text is a character typed

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyRelay {
public:
    static constexpr std::chrono::milliseconds kAnswerBound{100};

    // `answerBound`: the longest sendAndWaitForVerdict waits for a verdict.
    // The window's relay keeps kAnswerBound; a test that means "in time"
    // whatever the machine's load sets a long one.
    explicit KeyRelay(std::chrono::milliseconds answerBound = kAnswerBound)
        : answerBound_(answerBound)
    {
    }
    KeyRelay(const KeyRelay&) = delete;
    KeyRelay& operator=(const KeyRelay&) = delete;

    // Without an eventfd, valid() is false and nothing is relayed.
    bool valid() const { return wakeup_.valid(); }

    // The window's side.

    // Whether keys are passed on now: one atomic load, so that a window
    // without accessibility pays nothing more. Any thread.
    bool listening() const { return open_.load(std::memory_order_acquire); }
    // Hands the key over and blocks the calling thread until its verdict
    // comes, the answer bound at most, and not at all while an earlier key
    // is still unanswered: handOver(), then waitForVerdict(answer bound)
    // when it says so. True when a listener consumed the key; false when
    // none did, when no verdict came in time, and at once while not
    // listening. One thread at a time (the main thread), holding no lock.
    bool sendAndWaitForVerdict(KeyEvent event);

    // sendAndWaitForVerdict's two halves, for a caller that must act between
    // them (a test gives the verdict there, before the wait starts). The
    // same thread as sendAndWaitForVerdict, holding no lock.

    // Hands the key over without waiting. True when its verdict is to be
    // waited for (listening, and no earlier key unanswered); then
    // waitForVerdict comes next, before any other key is handed over.
    bool handOver(KeyEvent event);
    // Blocks until the verdict on the key handOver last said to wait for
    // comes, `bound` at most, and returns it: a verdict that came before the
    // call counts, and so does one within `bound` (0: none but those). False
    // when none came, when listening stopped meanwhile, or when no key is
    // waited for.
    bool waitForVerdict(std::chrono::milliseconds bound);

    // The accessibility thread's side.

    // The descriptor that becomes readable when keys wait to be sent.
    int fd() const { return wakeup_.fd(); }
    // Starts or stops passing keys on. Stopping forgets every key still
    // waiting or unanswered: their verdicts, should they come, count for
    // nothing, and the first key after listening starts again is waited for.
    void setListening(bool on);
    // Takes the keys to send, in order, each with its number; reads the
    // wake-up.
    std::vector<std::pair<std::uint64_t, KeyEvent>> take();
    // The verdict on key `id`. A late one is taken too (once nothing is
    // unanswered, the next key is waited for again), but the key it was for
    // has counted as not consumed. A verdict on a key forgotten, or given
    // twice, changes nothing.
    void answer(std::uint64_t id, bool consumed);

private:
    const std::chrono::milliseconds answerBound_;
    platform::Wakeup wakeup_;
    std::atomic<bool> open_{false};
    std::mutex lock_;  // guards what follows; a leaf (lock order: widgets/scene.h)
    std::condition_variable answered_;
    std::deque<std::pair<std::uint64_t, KeyEvent>> waiting_;
    std::uint64_t next_ = 1;
    std::set<std::uint64_t> unanswered_;  // keys handed over, no verdict yet
    std::uint64_t awaited_ = 0;           // the key the window waits for; 0: none
    std::optional<bool> verdict_;         // for awaited_
};

}  // namespace lark::detail::a11y
