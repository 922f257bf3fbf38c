// The events that tell assistive technologies how the accessible tree
// changed, found by comparing two snapshots. Comparing instead of recording
// each change as it happens means that a burst of changes (focus moved twice,
// the clock ticked while a frame was late) reaches the bus as the one change
// it adds up to, and that no event ever disagrees with what a reader then
// finds in the tree.
#pragma once

#include "a11y/accessible_tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lark::detail::a11y {

struct Event {
    enum class Kind {
        ChildrenChanged,      // detail "add" / "remove", detail1 the index, child
        NameChanged,          // text: the new name
        DescriptionChanged,   // text: the new description
        TextChanged,          // detail "delete" / "insert", detail1 start, detail2 length, text
        StateChanged,         // detail the state's name, detail1 1 (gained) or 0 (lost)
        Focus,                // the object took the focus
        Activate,             // the frame became the active window
        Deactivate,           // ... stopped being it
        BoundsChanged,        // the frame moved or took another size; bounds on screen
    };
    Kind kind;
    std::uint32_t source = 0;  // the object's id
    std::string detail;
    int detail1 = 0;
    int detail2 = 0;
    std::string text;
    std::uint32_t child = 0;  // ChildrenChanged: the child's id
    PixelRect bounds;         // BoundsChanged: on screen, in window coordinates

    friend bool operator==(const Event&, const Event&) = default;
};

// The events that turn `before` into `after`, in the order a reader wants
// them: children, names and texts, states lost, the frame's activation,
// states gained, the focus, and last the frame's bounds.
std::vector<Event> changesBetween(const Snapshot& before, const Snapshot& after);

// The events of `s`'s window becoming active as it is now (the frame's
// activation, the focus), for a reader that learns of the window only now;
// none when the window is not active.
std::vector<Event> activationEvents(const Snapshot& s);

}  // namespace lark::detail::a11y
