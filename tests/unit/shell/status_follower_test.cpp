// When the shell serves the accessibility bus: the status follower as a
// state machine, walked through sequences of what the bus tells it.
#include "a11y/atspi/status_follower.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lark::detail::a11y {
namespace {

using namespace std::chrono_literals;
using Link = StatusFollower::Link;

// One thing the bus tells the follower.
enum class Input { Start, Changed, On, Off, Unreadable, Address, NoAddress, Registered, Lost, RetryDue };

// What the follower does, spelt out: "read", "ask", "connect bus",
// "disconnect", "retry 1000", "cancel", joined by spaces; "" for nothing.
std::string spell(const StatusFollower::Steps& s)
{
    // Words are added in a fixed order, whatever led to the steps, so one string comparison covers
    // every field this function looks at. A lost connection that sets both disconnect and retryIn,
    // for instance, reads "disconnect retry 2000". Changing the order of the blocks below would
    // break the expectations that hold two words.
    std::string out;
    // The space goes in only between words, so a single step has none around it and no steps at
    // all give the "" used in the table.
    const auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    if (s.disconnect)
        add("disconnect");
    if (s.cancelRetry)
        add("cancel");
    // count() drops the unit, so the numbers in the table are in the unit of retryIn itself.
    if (s.retryIn)
        add("retry " + std::to_string(s.retryIn->count()));
    if (s.readStatus)
        add("read");
    if (s.askAddress)
        add("ask");
    // The address is part of the word, which lets the table check that the one handed to
    // addressFound() is the one to connect to.
    if (s.connect)
        add("connect " + *s.connect);
    return out;
}

// Turns one input into the matching call on the follower, which changes its state and returns the
// steps to take. Nothing carries those steps out: after a "read" or an "ask", the sequence itself
// has to supply the answer as a later input.
StatusFollower::Steps feed(StatusFollower& f, Input input)
{
    // There is no default, so a compiler that checks switches over enums can point out an Input
    // without a case.
    switch (input) {
    case Input::Start: return f.start();
    case Input::Changed: return f.statusChanged();
    case Input::On: return f.statusRead(true);
    case Input::Off: return f.statusRead(false);
    // A failed read is passed on as nullopt, distinct from a status that was read as off, though
    // the sequences expect both to end in Link::Down.
    case Input::Unreadable: return f.statusRead(std::nullopt);
    // The fixed address that shows up as "connect bus" in the table.
    case Input::Address: return f.addressFound(std::string("bus"));
    case Input::NoAddress: return f.addressFound(std::nullopt);
    case Input::Registered: return f.registered();
    case Input::Lost: return f.connectionLost();
    case Input::RetryDue: return f.retryDue();
    }
    return {};
}

// One row: the input, the exact spelling of the steps expected in return, and the link expected
// once the input has been handled.
struct Step {
    Input input;
    std::string does;
    Link link;
};

// The steps build on each other, so a row's expectations hold only after all the rows before it.
struct Sequence {
    std::string name;
    std::vector<Step> steps;
};

class StatusSequences : public testing::TestWithParam<Sequence> {};

TEST_P(StatusSequences, DoWhatTheTableSays)
{
    // Each sequence gets a new follower, which is why they all begin with Input::Start.
    StatusFollower follower;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        ++n;
        // A mismatch doesn't stop the loop, and later steps then run from a state the table didn't
        // foresee, so the first step reported is the one to look at. Steps count from 1.
        EXPECT_EQ(spell(feed(follower, step.input)), step.does) << "step " << n;
        // Checked after feed(), since the link wanted is the one the input leads to.
        EXPECT_EQ(follower.link(), step.link) << "step " << n;
    }
}

// In RetriesBackOff the delay goes 1000, 2000, 4000, 8000, 16000, then 30000 instead of 32000, and
// stays there. Getting an address isn't enough to start over: the first loss comes after "connect
// bus" but before Registered, so it waits 2000, while the loss after Registered waits 1000. A
// status change alone leaves the link as it is until the read is answered, and several changes
// during one read lead to a single further read.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusSequences,
    testing::Values(
        Sequence{"OffStaysOff",
                 {{Input::Start, "read", Link::Down}, {Input::Off, "", Link::Down}}},
        Sequence{"NoLauncherIsOff",
                 {{Input::Start, "read", Link::Down}, {Input::Unreadable, "", Link::Down}}},
        Sequence{"OnConnectsAndOffDisconnects",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::Address, "connect bus", Link::Up},
                  {Input::Registered, "", Link::Up},
                  {Input::Changed, "read", Link::Up},
                  {Input::Off, "disconnect", Link::Down}}},
        Sequence{"SwitchedOnLater",
                 {{Input::Start, "read", Link::Down},
                  {Input::Off, "", Link::Down},
                  {Input::Changed, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving}}},
        // A change heard while a read is out is read again after its answer.
        Sequence{"ChangeDuringARead",
                 {{Input::Start, "read", Link::Down},
                  {Input::Changed, "", Link::Down},
                  {Input::Changed, "", Link::Down},
                  {Input::Off, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving}}},
        Sequence{"OnAgainWhileConnectedChangesNothing",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::Address, "connect bus", Link::Up},
                  {Input::Changed, "read", Link::Up},
                  {Input::On, "", Link::Up}}},
        // The delay doubles up to its last value, and starts over once
        // registered.
        Sequence{"RetriesBackOff",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 1000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::Address, "connect bus", Link::Up},
                  {Input::Lost, "disconnect retry 2000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 4000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 8000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 16000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 30000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 30000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::Address, "connect bus", Link::Up},
                  {Input::Registered, "", Link::Up},
                  {Input::Lost, "disconnect retry 1000", Link::Waiting}}},
        Sequence{"OffWhileWaitingDropsTheRetry",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 1000", Link::Waiting},
                  {Input::Changed, "read", Link::Waiting},
                  {Input::Unreadable, "cancel", Link::Down},
                  {Input::RetryDue, "", Link::Down}}},
        // An address that comes after the status turned off is not used.
        Sequence{"LateAddressIsDropped",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::Changed, "read", Link::Resolving},
                  {Input::Off, "", Link::Down},
                  {Input::Address, "", Link::Down}}},
        Sequence{"LossWhenNotConnectedIsNothing",
                 {{Input::Start, "read", Link::Down},
                  {Input::Lost, "", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::Lost, "", Link::Resolving}}},
        // Off after a failure starts the delay over.
        Sequence{"OffResetsTheDelay",
                 {{Input::Start, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 1000", Link::Waiting},
                  {Input::RetryDue, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 2000", Link::Waiting},
                  {Input::Changed, "read", Link::Waiting},
                  {Input::Off, "cancel", Link::Down},
                  {Input::Changed, "read", Link::Down},
                  {Input::On, "ask", Link::Resolving},
                  {Input::NoAddress, "retry 1000", Link::Waiting}}}),
    paramName<Sequence>);

// The result has three values, and nullopt equals neither true nor false, so these comparisons
// also tell "off" from "unknown".
TEST(A11yStatus, EitherFlagTurnsItOn)
{
    EXPECT_EQ(statusIsOn(false, false), false);
    EXPECT_EQ(statusIsOn(true, false), true);
    EXPECT_EQ(statusIsOn(false, true), true);
    // One flag that is on decides, even if the other couldn't be read.
    EXPECT_EQ(statusIsOn(std::nullopt, true), true);
    // A flag known to be off is enough for an answer of off when the other is unknown.
    EXPECT_EQ(statusIsOn(false, std::nullopt), false);
    // With neither flag known the result stays unknown, the value that Input::Unreadable feeds to
    // statusRead().
    EXPECT_EQ(statusIsOn(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace lark::detail::a11y
