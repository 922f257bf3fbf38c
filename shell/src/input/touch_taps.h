// Taps by touch as a plain state machine over touch point ids and target
// indices, so that the rules can be checked without a display.
#pragma once

#include "input/taps_and_focus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lark::detail {

// Recognises taps by touch. Touch points are told apart by the ids the
// window system gives them while they are down. The window follows one
// press at a time: a touch point is followed only when it goes down alone,
// with no other touch point down and the primary mouse button up; the one
// followed taps as that button does (TapRecognizer: down arms the button
// under it, a move off cancels for good, up over the same button taps). A
// touch point not followed is ignored to its end. A target is a button's
// index; nullopt is "no button".
//
//   state          event                                next          result
//   Free           n down over B, nothing else down     Follows(n)    (B armed)
//   Free           n down, another touch point or the   Free          (n ignored)
//                  mouse's primary button down
//   Follows(n)     m down                               Follows(n)    (m ignored)
//   Follows(n)     n moves over X                       Follows(n)    move(X)
//   Follows(n)     n up, last over X                    Free          release(X): tap B if X is B
//                                                                     and n never left B
//   any            m moves or up, m not followed        unchanged
//   any            cancel                               Free          nothing (no point down)
//
// While any touch point is down, a press of the mouse's primary button is
// ignored (the scene asks anyDown()).
class TouchTaps {
public:
    // `pointerPressed`: the mouse's primary button is down.
    void down(std::int32_t id, std::optional<std::size_t> target, bool pointerPressed);
    void move(std::int32_t id, std::optional<std::size_t> target);
    // The tapped button, if `id`'s coming up over `target` completes a tap.
    std::optional<std::size_t> up(std::int32_t id, std::optional<std::size_t> target);
    // The window system took every touch point away (a gesture of its own,
    // or the touch device went): none of them taps.
    void cancel();

    // The touch point followed, if one is.
    std::optional<std::int32_t> followed() const { return followed_; }
    // Whether any touch point is down, followed or not.
    bool anyDown() const { return !down_.empty(); }
    std::optional<std::size_t> armed() const { return taps_.armed(); }

private:
    std::vector<std::int32_t> down_;  // every touch point down, in the order they came
    std::optional<std::int32_t> followed_;
    TapRecognizer taps_;
};

}  // namespace lark::detail
