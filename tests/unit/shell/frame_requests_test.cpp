#include "draw/frame_requests.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lark::detail
