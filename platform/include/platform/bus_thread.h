// The skeleton of a thread that follows the desktop over sd-bus: a thread of
// its own, told to stop through an eventfd and joined; client connections
// that must come up by a deadline; and the poll() that waits on the stop
// eventfd, the connections and any other descriptor until the earliest time
// something is due. The portal's appearance watcher and the shell's
// accessibility thread are built on it; what each does on its connections
// is its own.
#pragma once

#include "platform/wakeup.h"

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;

namespace platform {

// A thread that runs until it is told to stop: started by the constructor,
// stopped and joined by the destructor.
class BusThread {
public:
    // Runs body(stopFd) on a new thread named `name` (at most 15 characters
    // show); the body returns soon after stopFd becomes readable. Returns at
    // once. Without an eventfd or a thread to be had, nothing runs and
    // started() is false. Any thread.
    BusThread(std::string name, std::function<void(int stopFd)> body);
    // Makes the stop eventfd readable and waits for the body to return. From
    // the thread that constructed it, never from the body's own.
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    bool started() const { return thread_.joinable(); }

private:
    Wakeup stop_;
    std::thread thread_;
};

// A client connection that must come up (authenticated, with its unique
// name) by a deadline. One thread: the one that processes it.
class BusLink {
public:
    BusLink() = default;
    ~BusLink() { close(); }
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    // Closes what was open, then opens and starts a connection to `address`
    // with openBusConnection(), without waiting for it. It must be up within
    // `connectTimeoutUsec` from now, a tcp: host name's lookup included; the
    // lookup is given up at once when `cancelFd` (when not -1) becomes
    // readable. Its method calls time out after `callTimeoutUsec`. False,
    // and closed, when it cannot even start.
    bool open(const std::string& address, int cancelFd, std::uint64_t connectTimeoutUsec,
              std::uint64_t callTimeoutUsec);
    // Closes and frees the connection; its callbacks are freed with it, unrun.
    void close();

    sd_bus* bus() const { return bus_; }
    bool isOpen() const { return bus_ != nullptr; }
    // Whether it came up in time; stays true until close().
    bool up() const { return up_; }

    // Handles everything it has ready. False when it broke, or is not up
    // and its deadline has passed: the caller then closes it. True for a
    // closed link.
    bool service();
    // When it wants to be woken, CLOCK_MONOTONIC microseconds: sd-bus's own
    // time and, while it is not up, its deadline. UINT64_MAX for none, and
    // for a closed link.
    std::uint64_t wakeAt() const;

private:
    sd_bus* bus_ = nullptr;
    std::uint64_t upBy_ = UINT64_MAX;  // CLOCK_MONOTONIC microseconds
    bool up_ = false;
};

// One wait of a bus thread: poll() over its stop eventfd, its connections
// and other descriptors, until the earliest time that something is due.
class BusWait {
public:
    enum class Outcome {
        Stop,    // the stop eventfd is readable
        Failed,  // poll() failed, other than being interrupted
        Woken,   // a descriptor is ready, a time came or a signal came
    };

    explicit BusWait(int stopFd);

    // Wakes when `fd` becomes readable.
    void watch(int fd);
    // Wakes for what `link` has to do: its descriptor and its wakeAt().
    // Nothing for a closed link.
    void watch(const BusLink& link);
    // Wakes at `until` (CLOCK_MONOTONIC microseconds) at the latest;
    // UINT64_MAX adds no time.
    void wakeBy(std::uint64_t until);

    // Waits once.
    Outcome wait();
    // After wait(): whether the watched `fd` had something to report.
    bool ready(int fd) const;

private:
    std::vector<pollfd> fds_;  // the stop eventfd first
    std::uint64_t until_ = UINT64_MAX;
    bool polled_ = false;  // wait() returned with fds_' revents filled in
};

}  // namespace platform
