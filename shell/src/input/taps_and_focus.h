// Pointer taps and keyboard focus as plain state machines over target
// indices, so that the rules can be checked without a display.
#pragma once

#include <cstddef>
#include <optional>

namespace lark::detail {

// Recognises taps of the primary pointer button. A target is a button's
// index; nullopt is "no button". Other pointer buttons never reach this.
//
//   state        event                    next state   result
//   Idle         press over B             Armed(B)
//   Idle         press over nothing       Idle
//   Armed(B)     move over B              Armed(B)
//   Armed(B)     move off B               Cancelled    (a drag off B)
//   Armed(B)     release over B           Idle         tap B
//   Armed(B)     release elsewhere        Idle
//   Cancelled    move back over B         Cancelled    (no re-arming)
//   Cancelled    release anywhere         Idle
class TapRecognizer {
public:
    void press(std::optional<std::size_t> target);
    void move(std::optional<std::size_t> target);
    // The tapped button, if the release completes a tap.
    std::optional<std::size_t> release(std::optional<std::size_t> target);

    std::optional<std::size_t> armed() const { return armed_; }

private:
    std::optional<std::size_t> armed_;
    bool cancelled_ = false;
};

// Keyboard focus over `count` focusable widgets in tree order.
//
//   focus      next()             previous()
//   none       0                  count-1
//   i          i+1 (wraps to 0)   i-1 (wraps to count-1)
class FocusChain {
public:
    void setCount(std::size_t count);
    std::optional<std::size_t> focused() const { return focused_; }
    void next();
    void previous();
    void clear() { focused_.reset(); }
    // Focuses the given index (nothing for nullopt or an index out of range).
    void focus(std::optional<std::size_t> index);

private:
    std::size_t count_ = 0;
    std::optional<std::size_t> focused_;
};

}  // namespace lark::detail
