#include "a11y/change_inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lark::detail::a11y {

ChangeInbox::ChangeInbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChangeInbox::~ChangeInbox()
{
    if (fd_ != -1)
        close(fd_);
}

void ChangeInbox::post()
{
    if (fd_ == -1 || pending_.exchange(true, std::memory_order_acq_rel))
        return;
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) == -1 && errno == EINTR) {
    }
}

void ChangeInbox::drainWakeup()
{
    std::uint64_t count = 0;
    while (read(fd_, &count, sizeof count) == -1 && errno == EINTR) {
    }
}

bool ChangeInbox::take()
{
    // The wake-up is read before the flag is cleared: a post in between then
    // finds the flag still set and writes no wake-up, and the caller reads
    // what it changed after this take.
    drainWakeup();
    return pending_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace lark::detail::a11y
