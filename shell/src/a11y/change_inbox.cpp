#include "a11y/change_inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lark::detail {

A11yInbox::A11yInbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

A11yInbox::~A11yInbox()
{
    if (fd_ != -1)
        close(fd_);
}

void A11yInbox::post()
{
    if (fd_ == -1 || pending_.exchange(true, std::memory_order_acq_rel))
        return;
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) == -1 && errno == EINTR) {
    }
}

void A11yInbox::quiet()
{
    std::uint64_t count = 0;
    while (read(fd_, &count, sizeof count) == -1 && errno == EINTR) {
    }
}

bool A11yInbox::take()
{
    // The wake-up is read before the flag is cleared: a post in between then
    // finds the flag still set and writes no wake-up, and the caller reads
    // what it changed after this take.
    quiet();
    return pending_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace lark::detail
