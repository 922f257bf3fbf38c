// The event-dispatch thread's queue: bounded posts while an action blocks.
#include "input/dispatcher.h"
#include "process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

// While one action blocks (a stalled reader of its output), bounded posts
// are taken until `limit` wait and refused after; those taken all run, in
// order, once it goes on.
TEST(Dispatcher, BoundedPostsRefuseWhatWouldWaitPastTheLimit)
{
    Dispatcher dispatcher;
    std::mutex lock;
    std::condition_variable changed;
    bool blocked = false, release = false;
    std::vector<int> ran;  // lock
    dispatcher.post([&] {
        std::unique_lock<std::mutex> hold(lock);
        blocked = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, 5s, [&] { return blocked; }));
    }
    int taken = 0;
    for (int i = 0; i < 10; ++i) {
        if (dispatcher.post(
                [&, i] {
                    const std::lock_guard<std::mutex> hold(lock);
                    ran.push_back(i);
                },
                3))
            ++taken;
    }
    EXPECT_EQ(taken, 3);
    // Unbounded posts, a user's taps, still queue.
    dispatcher.post([&] {
        const std::lock_guard<std::mutex> hold(lock);
        ran.push_back(99);
    });
    {
        const std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const std::lock_guard<std::mutex> hold(lock);
            return ran.size() == 4;
        },
        5000ms));
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 99}));
}

TEST(Dispatcher, ClosedDispatcherRefusesEverything)
{
    Dispatcher dispatcher;
    dispatcher.close();
    EXPECT_FALSE(dispatcher.post([] {}, 3));
}

}  // namespace
}  // namespace lark::detail
