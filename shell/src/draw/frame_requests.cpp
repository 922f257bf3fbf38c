/*
 * Merges requests from any thread into one pending record, which take() hands to the drawing
 * thread and resets. Flags only add up between takes, so several requests can share one frame.
 * Closing is final: it outlives take() and ends every wait.
 */
#include "draw/frame_requests.h"

#include <utility>

namespace lark::detail {

void FrameRequests::request(bool layout, bool whole)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (pending_.closed)
            return;
        // Keeps the oldest time: requests at 10 ms and 14 ms leave 10 ms.
        if (!pending_.since)
            pending_.since = Clock::now();
        pending_.paint = true;
        pending_.layout = pending_.layout || layout;
        pending_.whole = pending_.whole || whole;
    }
    wake_.notify_one();
}

void FrameRequests::requestLayout()
{
    request(true);
}

void FrameRequests::requestPaint()
{
    request(false);
}

void FrameRequests::requestWholeFrame()
{
    request(false, true);
}

void FrameRequests::close()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        pending_.closed = true;
    }
    wake_.notify_all();
}

void FrameRequests::setShown(bool shown)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (shown == shown_)
            return;
        shown_ = shown;
    }
    // Runs after the lock is released, since request() locks the same non-recursive mutex. Its
    // notify also wakes a take() held back while hidden.
    if (shown)
        requestWholeFrame();
}

bool FrameRequests::takeLayout()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(pending_.layout, false);
}

FrameRequests::Work FrameRequests::take(std::optional<Clock::time_point> until)
{
    std::unique_lock<std::mutex> hold(lock_);
    const auto ready = [this] { return (pending_.paint && shown_) || pending_.closed; };
    const auto shownOrClosed = [this] { return shown_ || pending_.closed; };
    // No deadline applies here; an `until` that passes meanwhile ends the second wait at once.
    wake_.wait(hold, shownOrClosed);
    if (until)
        wake_.wait_until(hold, *until, ready);
    else
        wake_.wait(hold, ready);
    Work work = pending_;
    pending_ = Work{};
    // Put back so that later waits still see the close.
    pending_.closed = work.closed;
    return work;
}

bool FrameRequests::waitClosed(Clock::time_point until)
{
    std::unique_lock<std::mutex> hold(lock_);
    return wake_.wait_until(hold, until, [this] { return pending_.closed; });
}

}  // namespace lark::detail
