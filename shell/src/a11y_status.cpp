/*
 * Decides when to read the status, ask for the bus address, connect, disconnect and retry, but
 * does none of it: each method takes in one happening and returns the Steps its caller must carry
 * out. link_ moves from Down through Resolving to Up, with Waiting after a failure, and calls that
 * do not fit the current link_ change nothing.
 */
#include "a11y_status.h"

#include <algorithm>

namespace lark::detail::a11y {

StatusFollower::Steps StatusFollower::start()
{
    return statusChanged();
}

StatusFollower::Steps StatusFollower::statusChanged()
{
    Steps steps;
    // One read runs at a time; however many changes arrive meanwhile, they add up to a single
    // further read, asked for in statusRead().
    if (reading_) {
        readAgain_ = true;
        return steps;
    }
    reading_ = true;
    steps.readStatus = true;
    return steps;
}

StatusFollower::Steps StatusFollower::statusRead(std::optional<bool> on)
{
    reading_ = false;
    // A failed read counts as off, so it also takes down a live connection.
    on_ = on.value_or(false);
    Steps steps = follow();
    if (readAgain_) {
        readAgain_ = false;
        reading_ = true;
        steps.readStatus = true;
    }
    return steps;
}

StatusFollower::Steps StatusFollower::follow()
{
    Steps steps;
    if (on_ && link_ == Link::Down) {
        link_ = Link::Resolving;
        steps.askAddress = true;
    } else if (!on_ && link_ != Link::Down) {
        steps.disconnect = link_ == Link::Up;
        steps.cancelRetry = link_ == Link::Waiting;
        link_ = Link::Down;
        delay_ = kFirstRetry;
    }
    return steps;
}

StatusFollower::Steps StatusFollower::waitToRetry()
{
    Steps steps;
    link_ = Link::Waiting;
    steps.retryIn = delay_;
    // The wait handed out is the one before doubling: kFirstRetry, then twice that, up to
    // kLastRetry.
    delay_ = std::min(delay_ * 2, kLastRetry);
    return steps;
}

StatusFollower::Steps StatusFollower::addressFound(const std::optional<std::string>& address)
{
    if (link_ != Link::Resolving)
        return {};  // an answer the status has overtaken
    if (!address || address->empty())
        return waitToRetry();
    Steps steps;
    link_ = Link::Up;
    steps.connect = *address;
    return steps;
}

StatusFollower::Steps StatusFollower::registered()
{
    // Registering, not merely connecting, resets the delay, so a bus that keeps dropping out
    // before that is retried ever more slowly.
    if (link_ == Link::Up)
        delay_ = kFirstRetry;
    return {};
}

StatusFollower::Steps StatusFollower::connectionLost()
{
    if (link_ != Link::Up)
        return {};
    Steps steps = waitToRetry();
    steps.disconnect = true;
    return steps;
}

StatusFollower::Steps StatusFollower::retryDue()
{
    if (link_ != Link::Waiting)
        return {};
    Steps steps;
    link_ = Link::Resolving;
    steps.askAddress = true;
    return steps;
}

std::optional<bool> statusIsOn(std::optional<bool> isEnabled, std::optional<bool> screenReaderEnabled)
{
    // One known answer is enough: unknown and true give true, unknown and false give false.
    if (!isEnabled && !screenReaderEnabled)
        return std::nullopt;
    return isEnabled.value_or(false) || screenReaderEnabled.value_or(false);
}

}  // namespace lark::detail::a11y
