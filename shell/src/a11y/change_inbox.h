// How the window tells the accessibility thread that its accessible tree may
// have changed (the focus moved, a layout ran, the window moved or was
// activated): a flag and an eventfd that wakes the thread's poll. Posts
// coalesce until the thread takes them, so the inbox never grows; the thread
// then reads the whole tree again and works out what changed.
#pragma once

#include "widgets/change_sink.h"

#include "platform/wakeup.h"

#include <atomic>

namespace lark::detail::a11y {

class ChangeInbox final : public ChangeSink {
public:
    // Without an eventfd, valid() is false and posts do nothing.
    bool valid() const { return wakeup_.valid(); }
    // The descriptor to poll for input. Accessibility thread.
    int fd() const { return wakeup_.fd(); }

    // Something changed. Any thread, any lock held: one atomic exchange, and
    // a write only on the first post since the last take().
    void post() override;
    // Whether anything was posted since the last take(). Any thread.
    bool pending() const { return pending_.load(std::memory_order_acquire); }
    // Reads the wake-up from the descriptor, leaving what was posted to be
    // taken later. Accessibility thread.
    void drainWakeup();
    // Takes what was posted: true when anything was. Accessibility thread.
    bool take();

private:
    platform::Wakeup wakeup_;
    std::atomic<bool> pending_{false};
};

}  // namespace lark::detail::a11y
