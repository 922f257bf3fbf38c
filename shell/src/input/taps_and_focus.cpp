/*
 * Resolves presses, moves and releases into taps, and steps a focus index round a list; the two
 * classes share nothing, and an optional without a value stands for no target or no focus.
 */
#include "input/taps_and_focus.h"

namespace lark::detail {

void TapRecognizer::press(std::optional<std::size_t> target)
{
    armed_ = target;
    cancelled_ = false;
}

void TapRecognizer::move(std::optional<std::size_t> target)
{
    if (armed_ && target != armed_)
        cancelled_ = true;
}

std::optional<std::size_t> TapRecognizer::release(std::optional<std::size_t> target)
{
    std::optional<std::size_t> tapped;
    if (armed_ && !cancelled_ && target == armed_)
        tapped = armed_;
    armed_.reset();
    cancelled_ = false;
    return tapped;
}

void FocusChain::setCount(std::size_t count)
{
    count_ = count;
    if (focused_ && *focused_ >= count_)
        focused_.reset();
}

void FocusChain::focus(std::optional<std::size_t> index)
{
    focused_ = index && *index < count_ ? index : std::nullopt;
}

void FocusChain::next()
{
    if (count_ == 0)
        return;
    focused_ = focused_ ? (*focused_ + 1) % count_ : 0;
}

void FocusChain::previous()
{
    if (count_ == 0)
        return;
    // Adding count_ before taking 1 keeps the unsigned sum from going below zero: with 3 widgets,
    // index 0 gives (0 + 3 - 1) % 3 = 2.
    focused_ = focused_ ? (*focused_ + count_ - 1) % count_ : count_ - 1;
}

}  // namespace lark::detail
