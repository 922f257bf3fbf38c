// Threads: each BusThread starts one thread, which runs the body it was
// given and alone uses the BusLinks and BusWaits the body makes. The owner's
// thread only writes the stop eventfd, once, and joins; the two share
// nothing else, so there is no lock here.
#include "platform/bus_thread.h"

#include "platform/bus_connection.h"

#include <systemd/sd-bus.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace platform {

BusThread::BusThread(std::string name, std::function<void(int stopFd)> body)
{
    if (!stop_.valid())
        return;  // without a way to stop it, no thread
    try {
        thread_ = std::thread([name = std::move(name), body = std::move(body), stopFd = stop_.fd()] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body(stopFd);
        });
    } catch (const std::system_error&) {
        // No thread to be had: started() says so.
    }
}

BusThread::~BusThread()
{
    if (thread_.joinable()) {
        stop_.signal();
        thread_.join();
    }
}

bool BusLink::open(const std::string& address, int cancelFd, std::uint64_t connectTimeoutUsec,
                   std::uint64_t callTimeoutUsec)
{
    close();
    const std::uint64_t start = monotonicUsec();
    const auto lookupDeadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(connectTimeoutUsec);
    bus_ = openBusConnection(address, lookupDeadline, cancelFd, callTimeoutUsec);
    if (!bus_)
        return false;
    upBy_ = start + connectTimeoutUsec;
    return true;
}

void BusLink::close()
{
    if (bus_)
        sd_bus_close_unref(bus_);
    bus_ = nullptr;
    upBy_ = UINT64_MAX;
    up_ = false;
}

bool BusLink::service()
{
    if (!bus_)
        return true;
    if (!processAll(bus_))
        return false;
    if (!up_ && sd_bus_is_ready(bus_) > 0)
        up_ = true;
    return up_ || monotonicUsec() < upBy_;
}

std::uint64_t BusLink::wakeAt() const
{
    if (!bus_)
        return UINT64_MAX;
    std::uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(bus_, &until) < 0)
        until = UINT64_MAX;
    return up_ ? until : std::min(until, upBy_);
}

BusWait::BusWait(int stopFd)
{
    fds_.push_back({stopFd, POLLIN, 0});
}

void BusWait::watch(int fd)
{
    fds_.push_back({fd, POLLIN, 0});
}

void BusWait::watch(const BusLink& link)
{
    if (!link.isOpen())
        return;
    const int events = sd_bus_get_events(link.bus());
    fds_.push_back({sd_bus_get_fd(link.bus()), static_cast<short>(events > 0 ? events : 0), 0});
    wakeBy(link.wakeAt());
}

void BusWait::wakeBy(std::uint64_t until)
{
    until_ = std::min(until_, until);
}

BusWait::Outcome BusWait::wait()
{
    const int n = poll(fds_.data(), fds_.size(), pollTimeoutMs(until_));
    polled_ = n > 0;
    if (n == -1 && errno != EINTR)
        return Outcome::Failed;
    if (n > 0 && fds_[0].revents != 0)
        return Outcome::Stop;
    return Outcome::Woken;
}

bool BusWait::ready(int fd) const
{
    if (!polled_)
        return false;
    return std::any_of(fds_.begin() + 1, fds_.end(),
                       [fd](const pollfd& p) { return p.fd == fd && p.revents != 0; });
}

}  // namespace platform
