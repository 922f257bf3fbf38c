/*
 * Turns each event into a Steps value and updates its own fields; the caller carries the steps
 * out. reading_ and readAgain_ keep at most one status read out and fold changes heard meanwhile
 * into one more. Link events are checked against link_ first, so an answer or timer that comes too
 * late has no effect.
 */
#include "a11y/atspi/status_follower.h"

namespace lark::detail::a11y {

StatusFollower::Steps StatusFollower::start()
{
    return statusChanged();
}

StatusFollower::Steps StatusFollower::statusChanged()
{
    Steps steps;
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
    on_ = on.value_or(false);
    readDelay_.reset();
    // The answer is acted on even when another read follows. With the link Down, an "on" answer
    // and readAgain_ set, the steps hold both askAddress and readStatus.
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
        // Resolving has neither a connection nor a timer to undo; addressFound() ignores its
        // answer once the link is Down.
        steps.disconnect = link_ == Link::Up;
        steps.cancelRetry = link_ == Link::Waiting;
        link_ = Link::Down;
        linkDelay_.reset();
    }
    return steps;
}

StatusFollower::Steps StatusFollower::statusReadFailed()
{
    reading_ = false;
    Steps steps;
    if (readAgain_) {
        // A change came while the read was out: that is worth a read now.
        readAgain_ = false;
        reading_ = true;
        steps.readStatus = true;
    } else {
        // on_ and link_ stay untouched, so a failed read does not close a working connection.
        steps.readAgainIn = readDelay_.next();
    }
    return steps;
}

StatusFollower::Steps StatusFollower::readAgainDue()
{
    // A change heard in the meantime has had it read already.
    return reading_ ? Steps{} : statusChanged();
}

StatusFollower::Steps StatusFollower::waitToRetry()
{
    Steps steps;
    link_ = Link::Waiting;
    steps.retryIn = linkDelay_.next();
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
    // Reset here and not on connecting: a bus that drops us before registration continues the
    // delay sequence.
    if (link_ == Link::Up)
        linkDelay_.reset();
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
    if (!isEnabled && !screenReaderEnabled)
        return std::nullopt;
    // One readable flag is enough: nullopt and true give true, nullopt and false give false.
    return isEnabled.value_or(false) || screenReaderEnabled.value_or(false);
}

}  // namespace lark::detail::a11y
