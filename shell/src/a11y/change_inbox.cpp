#include "a11y/change_inbox.h"

namespace lark::detail::a11y {

void ChangeInbox::post()
{
    if (!wakeup_.valid() || pending_.exchange(true, std::memory_order_acq_rel))
        return;
    wakeup_.signal();
}

void ChangeInbox::drainWakeup()
{
    wakeup_.drain();
}

bool ChangeInbox::take()
{
    // The wake-up is read before the flag is cleared: a post in between then
    // finds the flag still set and writes no wake-up, and the caller reads
    // what it changed after this take.
    wakeup_.drain();
    return pending_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace lark::detail::a11y
