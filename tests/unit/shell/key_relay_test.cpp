// The key relay between the window's main thread and the accessibility
// thread: the window waits for a key's verdict a short bound at most, and
// not at all while an earlier key is unanswered; each verdict counts for the
// key it was given on, and for no other.
#include "a11y/key_relay.h"
#include "process.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

namespace lark::detail::a11y {
namespace {

using namespace std::chrono_literals;

// Threads: a Controller starts one thread, which alone takes the keys from
// the relay and calls `onKey` for each; the relay's own lock guards what it
// shares with the test's thread. The destructor stops it through stop_ and
// joins it.
//
// The controller's side of the relay, as the accessibility thread plays it:
// `onKey` answers a key (through the relay) or leaves it unanswered.
class Controller {
public:
    using OnKey = std::function<void(KeyRelay&, std::uint64_t id, const KeyEvent&)>;

    Controller(KeyRelay& relay, OnKey onKey) : relay_(relay), onKey_(std::move(onKey))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Controller()
    {
        stop_ = true;
        thread_.join();
    }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

private:
    void run()
    {
        while (!stop_) {
            pollfd fd{relay_.fd(), POLLIN, 0};
            if (poll(&fd, 1, 10) <= 0)
                continue;
            for (const auto& [id, key] : relay_.take())
                onKey_(relay_, id, key);
        }
    }

    KeyRelay& relay_;
    OnKey onKey_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A key press of `keysym`.
KeyEvent key(std::int32_t keysym)
{
    KeyEvent e;
    e.keysym = keysym;
    return e;
}

constexpr std::int32_t kHeld = 1;      // the controller leaves it unanswered
constexpr std::int32_t kConsumed = 2;  // the controller consumes it at once
constexpr std::int32_t kPassed = 3;    // the controller passes it at once

// Answers kConsumed and kPassed at once, leaves kHeld unanswered.
void answerAtOnce(KeyRelay& relay, std::uint64_t id, const KeyEvent& e)
{
    if (e.keysym != kHeld)
        relay.answer(id, e.keysym == kConsumed);
}

TEST(KeyRelay, VerdictIsTheControllers)
{
    KeyRelay relay;
    ASSERT_TRUE(relay.valid());
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kConsumed))) << "not listening: passed on at once";
    relay.setListening(true);
    Controller controller(relay, answerAtOnce);
    EXPECT_TRUE(relay.sendAndWaitForVerdict(key(kConsumed)));
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kPassed)));
}

// A key left unanswered counts as not consumed, and while it stays
// unanswered, later keys are not waited for: even one the controller
// consumes counts as not consumed. Once it is answered, late, keys are
// waited for again.
TEST(KeyRelay, UnansweredKeyHasLaterOnesPassedWithoutWaiting)
{
    KeyRelay relay;
    relay.setListening(true);
    std::atomic<std::uint64_t> held{0};
    std::atomic<int> taken{0};
    Controller controller(relay, [&](KeyRelay& r, std::uint64_t id, const KeyEvent& e) {
        if (e.keysym == kHeld)
            held = id;
        answerAtOnce(r, id, e);
        ++taken;
    });
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kHeld)));
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kConsumed)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return taken == 2; }, 5000ms)) << "the controller never took the keys";
    relay.answer(held, true);  // late: it counted as not consumed
    EXPECT_TRUE(relay.sendAndWaitForVerdict(key(kConsumed)));
}

// The controller goes and comes back (the registry announces itself again)
// while a key is unanswered: that key is forgotten, and its verdict, should
// it come late, is not taken for a key given after the return. Here the
// first key after the return is left unanswered too, and its predecessor's
// verdict comes while the window waits for it: the next key must not be
// waited for.
TEST(KeyRelay, VerdictOnAForgottenKeyCountsForNoOther)
{
    KeyRelay relay;
    relay.setListening(true);
    std::uint64_t forgotten = 0;
    Controller controller(relay, [&](KeyRelay& r, std::uint64_t id, const KeyEvent& e) {
        if (e.keysym == kHeld && forgotten == 0) {
            forgotten = id;
        } else if (e.keysym == kHeld) {
            r.answer(forgotten, false);  // the late verdict on the forgotten key
        } else {
            answerAtOnce(r, id, e);
        }
    });
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kHeld)));
    relay.setListening(false);
    relay.setListening(true);
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kHeld)));
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kConsumed)))
        << "waited for a key while the one before it was still unanswered";
}

}  // namespace
}  // namespace lark::detail::a11y
