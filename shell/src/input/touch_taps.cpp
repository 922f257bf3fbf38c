#include "input/touch_taps.h"

#include <algorithm>

namespace lark::detail {

void TouchTaps::down(std::int32_t id, std::optional<std::size_t> target, bool pointerPressed)
{
    // A point already down that goes down again is a mistake of the window
    // system's; it stays as it was.
    if (std::find(down_.begin(), down_.end(), id) != down_.end())
        return;
    const bool alone = down_.empty() && !pointerPressed;
    down_.push_back(id);
    if (!alone)
        return;
    followed_ = id;
    taps_.press(target);
}

void TouchTaps::move(std::int32_t id, std::optional<std::size_t> target)
{
    if (followed_ == id)
        taps_.move(target);
}

std::optional<std::size_t> TouchTaps::up(std::int32_t id, std::optional<std::size_t> target)
{
    const auto it = std::find(down_.begin(), down_.end(), id);
    if (it == down_.end())
        return std::nullopt;
    down_.erase(it);
    if (followed_ != id)
        return std::nullopt;
    followed_.reset();
    return taps_.release(target);
}

void TouchTaps::cancel()
{
    down_.clear();
    followed_.reset();
    taps_ = TapRecognizer{};
}

}  // namespace lark::detail
