/*
 * Keeps pending wake-ups in a non-blocking eventfd counter and retries calls that a signal
 * interrupts.
 */
#include "platform/wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup()
{
    if (fd_ != -1)
        close(fd_);
}

void Wakeup::signal()
{
    if (fd_ == -1)
        return;
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) == -1 && errno == EINTR) {
    }
}

void Wakeup::drain()
{
    if (fd_ == -1)
        return;
    std::uint64_t count = 0;
    // One read zeroes the count, so three signals need one drain; at zero, EAGAIN ends the loop.
    while (read(fd_, &count, sizeof count) == -1 && errno == EINTR) {
    }
}

}  // namespace platform
