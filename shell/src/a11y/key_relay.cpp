/*
 * Queues key events for another thread and brings back a yes-or-no answer for the one being waited
 * for. handOver() queues a key under the mutex and signals, take() empties the queue, and answer()
 * wakes waitForVerdict() when the number matches awaited_. Turning listening off discards what is
 * queued.
 */
#include "a11y/key_relay.h"

namespace lark::detail::a11y {

bool KeyRelay::sendAndWaitForVerdict(KeyEvent event)
{
    return handOver(std::move(event)) && waitForVerdict(answerBound_);
}

bool KeyRelay::handOver(KeyEvent event)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (!listening() || !wakeup_.valid())
        return false;
    // An earlier key still unanswered: the controller is slow or gone, and
    // this one is not waited for either.
    const bool stalled = !unanswered_.empty();
    const std::uint64_t id = next_++;
    waiting_.emplace_back(id, std::move(event));
    unanswered_.insert(id);
    wakeup_.signal();
    if (stalled)
        return false;
    // From here on its verdict is kept for waitForVerdict, however soon it
    // comes.
    awaited_ = id;
    verdict_.reset();
    return true;
}

bool KeyRelay::waitForVerdict(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (awaited_ == 0)
        return false;
    answered_.wait_for(hold, bound, [this] { return verdict_.has_value(); });
    // An answer that comes after this only leaves unanswered_; its verdict is not kept.
    awaited_ = 0;
    return verdict_.value_or(false);
}

void KeyRelay::setListening(bool on)
{
    const std::lock_guard<std::mutex> hold(lock_);
    open_.store(on, std::memory_order_release);
    if (on)
        return;
    waiting_.clear();
    unanswered_.clear();
    // Otherwise a thread already waiting would sleep out its whole bound.
    if (awaited_ != 0 && !verdict_) {
        verdict_ = false;
        answered_.notify_all();
    }
}

std::vector<std::pair<std::uint64_t, KeyEvent>> KeyRelay::take()
{
    // Drained before the queue is read: a key queued in between signals again. The other order
    // could swallow the signal of a key left behind.
    wakeup_.drain();
    const std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::pair<std::uint64_t, KeyEvent>> keys(std::make_move_iterator(waiting_.begin()),
                                                         std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return keys;
}

void KeyRelay::answer(std::uint64_t id, bool consumed)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (unanswered_.erase(id) == 0)
        return;
    if (id == awaited_ && !verdict_) {
        verdict_ = consumed;
        answered_.notify_all();
    }
}

}  // namespace lark::detail::a11y
