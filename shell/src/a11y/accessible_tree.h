// The accessible tree: what a window shows assistive technologies, in the
// terms of AT-SPI2. A snapshot of the widget tree, taken under the scene's UI
// lock and read without it: the role, name, states, interfaces, relations
// and extents of every object, hit testing and object paths. Pure: no bus,
// no display.
//
// The shape: the application (the root object) holds one frame, the window;
// the frame holds the content. Boxes are fillers, which screen readers pass
// over silently while the nesting keeps extents and hit testing in step with
// the window; labels are labels, buttons push buttons, separators
// separators. Spacers are left out: they show nothing. While the window has
// the input focus and no button has the keyboard focus, the content (the
// outermost box) has it.
#pragma once

#include "draw/draw_list.h"
#include "text/text.h"
#include "widgets/geometry.h"
#include "widgets/theme.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lark::detail {

struct Node;
class ButtonNode;

namespace a11y {

// Roles, numbered as AtspiRole.
enum class Role : std::uint32_t {
    Filler = 20,
    Frame = 23,
    Label = 29,
    PushButton = 43,
    Separator = 50,
    Application = 75,
};

// States, numbered as AtspiStateType; a set is a 64-bit mask of 1 << state.
enum class State : std::uint32_t {
    Active = 1,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    Horizontal = 14,
    Resizable = 21,
    Sensitive = 24,
    Showing = 25,
    Vertical = 29,
    Visible = 30,
};
using StateSet = std::uint64_t;
constexpr StateSet bit(State s)
{
    return StateSet{1} << static_cast<std::uint32_t>(s);
}
// The state's name in events ("focused", "active", ...).
const char* stateName(State s);
// Every state an object of this tree can hold, for walking a set.
inline constexpr State kStates[] = {State::Active,     State::Enabled,   State::Focusable,
                                    State::Focused,    State::Horizontal, State::Resizable,
                                    State::Sensitive,  State::Showing,   State::Vertical,
                                    State::Visible};

// Interfaces an object implements, as a mask.
enum Interface : unsigned {
    kAccessible = 1,
    kComponent = 2,
    kAction = 4,
    kText = 8,
    kApplication = 16,
};
// The D-Bus names of the interfaces in `mask`, in a fixed order.
std::vector<const char*> interfaceNames(unsigned mask);

// Relations, numbered as AtspiRelationType.
enum class Relation : std::uint32_t {
    DescriptionFor = 17,
    DescribedBy = 18,
};

// How a caller gives coordinates, numbered as AtspiCoordType.
enum class CoordType : std::uint32_t {
    Screen = 0,  // the screen's top-left corner (on Wayland the window's)
    Window = 1,  // the window's top-left corner (of its content)
    Parent = 2,  // the top-left corner of the object's parent
};
// The coordinate type a caller sent, when it is one.
std::optional<CoordType> coordTypeFrom(std::uint32_t value);

// The role's name as AT-SPI spells it ("push button").
const char* roleName(Role role);

inline constexpr std::uint32_t kApplicationId = 0;
inline constexpr std::uint32_t kFrameId = 1;

struct Object {
    std::uint32_t id = 0;  // kApplicationId, kFrameId, or a widget's (from 2 up)
    Role role = Role::Filler;
    std::string name;         // a label's text, a button's caption, the title
    std::string description;  // a button alone with a label in its box: the label's text
    int parent = -1;          // index in Snapshot::objects; -1 for the application
    std::vector<int> children;
    Rect rect;                // units from the window's top-left; the frame's is the window
    StateSet states = 0;
    unsigned interfaces = kAccessible;
    std::vector<std::pair<Relation, int>> relations;  // the other side by index
    std::weak_ptr<ButtonNode> button;                 // behind a push button

    bool has(State s) const { return (states & bit(s)) != 0; }
};

// Where the window is, whether it has the input focus and how its pixels
// relate to its window coordinates; kept by the window, read by the
// accessibility thread.
//
// Assistive technologies are told geometry in window coordinates, as
// toolkits tell it: on X11 these are the window's pixels; on Wayland the
// window's logical coordinates, its pixels over the compositor's scale (and
// there no client knows where on the screen its window is: x and y stay 0).
struct WindowPlace {
    int x = 0, y = 0;  // window coordinates of the content's top-left corner on the screen
    bool active = false;
    float pixelsPerCoordinate = 1;  // the framebuffer's pixels per window coordinate
};

// Gives widgets ids that stay theirs for as long as they live, so that an
// object's path stays the same from one snapshot to the next.
class IdTable {
public:
    std::uint32_t idOf(const std::shared_ptr<Node>& node);
    // Forgets widgets that no longer exist.
    void prune();

private:
    struct Entry {
        std::weak_ptr<Node> node;
        std::uint32_t id;
    };
    std::unordered_map<const Node*, Entry> entries_;
    std::uint32_t next_ = kFrameId + 1;
};

// What a snapshot is taken from. Read under the scene's UI lock.
struct SnapshotSource {
    std::string appName;
    std::string title;
    std::shared_ptr<Node> root;  // the content; may be null
    float scale = 1;
    int width = 0, height = 0;   // the window's pixels
    WindowPlace place;
    Metrics metrics;
    LineMetrics line;
};

struct Snapshot {
    std::vector<Object> objects;  // [0] the application, [1] the frame, then tree order
    float scale = 1;
    int width = 0, height = 0;
    WindowPlace place;
    float textInset = 0;   // units from a label's edge to its text
    float textSize = 0;
    float lineHeight = 0;
    float lineAscent = 0;

    // The object with `id`; -1 when there is none.
    int indexOf(std::uint32_t id) const;
    // The object at an object path of this tree; -1 for any other path.
    int indexAtPath(std::string_view path) const;
    std::string pathOf(int index) const;
    // The focused object; -1 when none.
    int focused() const;

    // The object's extents in the window's pixels, snapped as they are
    // drawn; empty for the application.
    PixelRect pixelExtents(int index) const;
    // The object's extents as assistive technologies are told them, in
    // window coordinates from the origin of `type` (WindowPlace): the edges
    // of its pixels, each at the nearest whole coordinate. Empty for the
    // application, which is not on screen.
    PixelRect extents(int index, CoordType type) const;
    // `pixels`, a rect in the window's pixels, told as extents() tells the
    // extents of `index` in `type`.
    PixelRect reported(int index, PixelRect pixels, CoordType type) const;
    // The point (x, y), given in window coordinates from the origin of `type`
    // for `index`, in the window's pixels.
    Point toWindow(int index, int x, int y, CoordType type) const;
    // The deepest showing descendant of `index` under the window pixel `p`;
    // -1 when none of its children holds it.
    int descendantAt(int index, Point p) const;

private:
    // The place's pixels per window coordinate; 1 for a value that is not a
    // positive number.
    float pixelsPerCoordinate() const;
    // Where the origin of `type` for `index` is, in window coordinates from
    // the window's content.
    std::pair<int, int> origin(int index, CoordType type) const;
};

// The object path of an object id.
std::string objectPath(std::uint32_t id);
// The id an object path names; nullopt for paths of no object.
std::optional<std::uint32_t> idFromPath(std::string_view path);

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kObjectPathPrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// Takes a snapshot of `source`. The caller holds the scene's UI lock.
Snapshot takeSnapshot(const SnapshotSource& source, IdTable& ids);

}  // namespace a11y
}  // namespace lark::detail
