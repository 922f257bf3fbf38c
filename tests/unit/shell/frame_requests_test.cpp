#include "draw/frame_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lark::detail {
namespace {

using Clock = FrameRequests::Clock;

TEST(FrameRequests, RequestsMergeIntoOneFrame)
{
    FrameRequests requests;
    requests.requestPaint();
    requests.requestLayout();
    requests.requestPaint();
    const auto work = requests.take(Clock::now());
    EXPECT_TRUE(work.paint);
    EXPECT_TRUE(work.layout);
    EXPECT_FALSE(work.closed);
    EXPECT_TRUE(work.since.has_value());

    const auto none = requests.take(Clock::now());  // nothing new: returns at the deadline
    EXPECT_FALSE(none.paint);
    EXPECT_FALSE(none.layout);
}

TEST(FrameRequests, RequestFromAnotherThreadWakesTheTaker)
{
    FrameRequests requests;
    std::thread other([&] { requests.requestLayout(); });
    const auto work = requests.take(std::nullopt);  // would block for ever without the wake
    other.join();
    EXPECT_TRUE(work.layout);
}

TEST(FrameRequests, CloseWakesAndDropsLaterRequests)
{
    FrameRequests requests;
    std::thread other([&] { requests.close(); });
    EXPECT_TRUE(requests.take(std::nullopt).closed);
    other.join();
    requests.requestPaint();
    const auto work = requests.take(Clock::now());
    EXPECT_TRUE(work.closed);
    EXPECT_FALSE(work.paint);
    EXPECT_TRUE(requests.waitClosed(Clock::now() + std::chrono::hours(1)));
}

// While the window is not shown, requests wait, whatever the deadline; once
// it is shown again, they come with a whole frame; closing wakes the taker
// either way.
TEST(FrameRequests, AHiddenWindowWaitsForBeingShown)
{
    FrameRequests requests;
    requests.setShown(false);
    requests.requestPaint();
    std::atomic<bool> taken{false};
    FrameRequests::Work work;
    std::thread drawing([&] {
        work = requests.take(Clock::now());  // a deadline already past
        taken = true;
    });
    // The taker stays asleep: nothing it could take would be drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    requests.setShown(true);
    drawing.join();
    EXPECT_TRUE(work.paint);
    EXPECT_TRUE(work.whole);

    requests.setShown(false);
    std::thread closer([&] { requests.close(); });
    EXPECT_TRUE(requests.take(std::nullopt).closed);
    closer.join();
}

TEST(FrameRequests, TakeLayoutTakesALayoutAskedForAfterTheWork)
{
    FrameRequests requests;
    requests.requestPaint();
    EXPECT_FALSE(requests.take(Clock::now()).layout);
    requests.requestLayout();
    EXPECT_TRUE(requests.takeLayout());
    EXPECT_FALSE(requests.takeLayout());
    const auto work = requests.take(Clock::now());
    EXPECT_TRUE(work.paint);  // the paint stays asked for
    EXPECT_FALSE(work.layout);
}

}  // namespace
}  // namespace lark::detail
