// Whether to serve the accessibility bus, as a plain state machine: the
// desktop says whether assistive technologies want the applications' trees
// (org.a11y.Status on the session bus: IsEnabled or ScreenReaderEnabled), and
// org.a11y.Bus.GetAddress says where the accessibility bus is. The thread in
// accessibility_thread.cpp does the talking and feeds the answers in; every
// event returns what to do next.
//
// The status is read once at start and again whenever it may have changed
// (its PropertiesChanged signal, or another owner of org.a11y.Bus); a change
// that comes while a read is out has it read once more after the answer. A
// read that fails or times out says nothing about the status (a session bus
// that is slow at login is normal): the link stays as it is and the status is
// read again after a delay. A launcher that is not there says "off": the
// launcher announces itself when it comes. The link to the accessibility bus
// follows the last answer:
//
//   link        event                        next        does
//   Down        read: on                     Resolving   ask the address
//   Resolving   the address                  Up          connect to it
//   Resolving   no address                   Waiting     retry after the delay
//   Up          registered with the desktop  Up          the delay starts over
//   Up          connection lost or failed    Waiting     retry after the delay
//   Waiting     retry due                    Resolving   ask the address
//   not Down    read: off (or unreadable)    Down        disconnect, drop the retry
//   any         read failed                  same        read again after a delay
//
// Each delay (the link's, the failed read's) is a Backoff of its own.
#pragma once

#include "a11y/atspi/bus_timing.h"

#include <chrono>
#include <optional>
#include <string>

namespace lark::detail::a11y {

class StatusFollower {
public:
    enum class Link { Down, Resolving, Up, Waiting };

    // What the caller does next; everything not set is left as it is.
    struct Steps {
        bool readStatus = false;
        bool askAddress = false;
        std::optional<std::string> connect;  // open this bus and register there
        bool disconnect = false;             // close the accessibility bus
        std::optional<std::chrono::milliseconds> retryIn;  // arm the retry timer
        bool cancelRetry = false;
        std::optional<std::chrono::milliseconds> readAgainIn;  // arm the read timer
    };

    Steps start();
    // The status may have changed.
    Steps statusChanged();
    // The answer to a status read: on, off, or nullopt when there is nothing
    // to read (no launcher, a value of the wrong type).
    Steps statusRead(std::optional<bool> on);
    // The status read failed or timed out.
    Steps statusReadFailed();
    // The read timer armed by readAgainIn is due.
    Steps readAgainDue();
    // The answer to GetAddress; nullopt or empty when there is none.
    Steps addressFound(const std::optional<std::string>& address);
    // The application is on the desktop's tree.
    Steps registered();
    // The accessibility bus could not be reached, or went away.
    Steps connectionLost();
    Steps retryDue();

    Link link() const { return link_; }
    bool on() const { return on_; }
    bool reading() const { return reading_; }

private:
    Steps follow();
    Steps waitToRetry();

    Link link_ = Link::Down;
    bool on_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    Backoff linkDelay_;
    Backoff readDelay_;
};

// Whether a status reads as "on": either flag set. Both unreadable: nullopt.
std::optional<bool> statusIsOn(std::optional<bool> isEnabled, std::optional<bool> screenReaderEnabled);

}  // namespace lark::detail::a11y
