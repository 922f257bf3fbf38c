// The key relay between the window's main thread and the accessibility
// thread: the window waits for a key's verdict a short bound at most, and
// not at all while an earlier key is unanswered; each verdict counts for the
// key it was given on, and for no other.
//
// No case depends on how fast another thread runs. Where a verdict must
// come in time, either the relay waits a bound far longer than any load
// makes a thread late (kInTime), or the test gives the verdict itself before
// the wait starts (handOver, answer, waitForVerdict). Where a key must be
// too late, nobody answers it, and the test sets how long to wait for it.
#include "a11y/key_relay.h"
#include "process.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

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

// A bound no answer given at once misses, however loaded the machine.
constexpr auto kInTime = std::chrono::minutes(1);

constexpr std::int32_t kHeld = 1;      // the controller leaves it unanswered
constexpr std::int32_t kConsumed = 2;  // the controller consumes it at once
constexpr std::int32_t kPassed = 3;    // the controller passes it at once

// Answers kConsumed and kPassed at once, leaves kHeld unanswered.
void answerAtOnce(KeyRelay& relay, std::uint64_t id, const KeyEvent& e)
{
    if (e.keysym != kHeld)
        relay.answer(id, e.keysym == kConsumed);
}

// The ids of the keys waiting to be sent, as the accessibility thread takes
// them.
std::vector<std::uint64_t> takeIds(KeyRelay& relay)
{
    std::vector<std::uint64_t> ids;
    for (const auto& [id, key] : relay.take())
        ids.push_back(id);
    return ids;
}

TEST(KeyRelay, VerdictIsTheControllers)
{
    KeyRelay relay(kInTime);
    ASSERT_TRUE(relay.valid());
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kConsumed))) << "not listening: passed on at once";
    relay.setListening(true);
    Controller controller(relay, answerAtOnce);
    EXPECT_TRUE(relay.sendAndWaitForVerdict(key(kConsumed)));
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kPassed)));
}

// The window's own relay waits its whole bound for a key nobody answers,
// and then counts it as not consumed.
TEST(KeyRelay, WindowWaitsItsBoundForAKeyNobodyAnswers)
{
    KeyRelay relay;
    relay.setListening(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kHeld)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, KeyRelay::kAnswerBound);
}

// The verdict on the key handed over counts when it comes before the wait
// starts, and the accessibility thread is woken for the key.
TEST(KeyRelay, VerdictGivenBeforeTheWaitCounts)
{
    KeyRelay relay(kInTime);
    relay.setListening(true);
    ASSERT_TRUE(relay.handOver(key(kConsumed)));
    pollfd fd{relay.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 0), 1) << "the accessibility thread was not woken";
    const auto ids = takeIds(relay);
    ASSERT_EQ(ids.size(), 1u);
    relay.answer(ids[0], true);
    EXPECT_TRUE(relay.waitForVerdict(0ms));
    ASSERT_TRUE(relay.handOver(key(kPassed)));
    relay.answer(takeIds(relay).at(0), false);
    EXPECT_FALSE(relay.waitForVerdict(kInTime));
}

// A key left unanswered counts as not consumed, and while it stays
// unanswered, later keys are not waited for: even one the controller
// consumes at once counts as not consumed. Once it is answered, late, keys
// are waited for again.
TEST(KeyRelay, UnansweredKeyHasLaterOnesPassedWithoutWaiting)
{
    KeyRelay relay(kInTime);
    relay.setListening(true);
    std::atomic<std::uint64_t> held{0};
    std::atomic<int> taken{0};
    Controller controller(relay, [&](KeyRelay& r, std::uint64_t id, const KeyEvent& e) {
        if (e.keysym == kHeld)
            held = id;
        answerAtOnce(r, id, e);
        ++taken;
    });
    ASSERT_TRUE(relay.handOver(key(kHeld)));
    EXPECT_FALSE(relay.waitForVerdict(0ms)) << "too late: nobody answered";
    EXPECT_FALSE(relay.sendAndWaitForVerdict(key(kConsumed)))
        << "waited for a key while the one before it was unanswered";
    ASSERT_TRUE(testsupport::waitUntil([&] { return taken == 2; }, 5000ms)) << "the controller never took the keys";
    relay.answer(held, true);  // late: it counted as not consumed
    EXPECT_TRUE(relay.sendAndWaitForVerdict(key(kConsumed)));
}

// The controller goes and comes back (the registry announces itself again)
// while a key is unanswered: that key is forgotten, and its verdict, should
// it come late, is not taken for a key given after the return. Here it
// comes while the window is about to wait for the first key after the
// return, which stays unanswered: the window must not take it, and must not
// wait for the next key either.
TEST(KeyRelay, VerdictOnAForgottenKeyCountsForNoOther)
{
    KeyRelay relay(kInTime);
    relay.setListening(true);
    ASSERT_TRUE(relay.handOver(key(kHeld)));
    const auto forgotten = takeIds(relay);
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_FALSE(relay.waitForVerdict(0ms));
    relay.setListening(false);
    relay.setListening(true);
    ASSERT_TRUE(relay.handOver(key(kHeld))) << "a forgotten key held up the first key after the return";
    relay.answer(forgotten[0], true);
    EXPECT_FALSE(relay.waitForVerdict(0ms))
        << "the forgotten key's verdict counted for the key after the return";
    EXPECT_FALSE(relay.handOver(key(kConsumed)))
        << "waited for a key while the one before it was still unanswered";
}

}  // namespace
}  // namespace lark::detail::a11y
