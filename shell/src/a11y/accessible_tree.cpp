#include "a11y/accessible_tree.h"

#include "a11y/text_units.h"
#include "widgets/widget_nodes.h"

#include <charconv>
#include <cmath>

namespace lark::detail::a11y {

const char* stateName(State s)
{
    switch (s) {
    case State::Active: return "active";
    case State::Enabled: return "enabled";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::Horizontal: return "horizontal";
    case State::Resizable: return "resizable";
    case State::Sensitive: return "sensitive";
    case State::Showing: return "showing";
    case State::Vertical: return "vertical";
    case State::Visible: return "visible";
    }
    return "invalid";
}

std::vector<const char*> interfaceNames(unsigned mask)
{
    static constexpr std::pair<Interface, const char*> kNames[] = {
        {kAccessible, "org.a11y.atspi.Accessible"},
        {kApplication, "org.a11y.atspi.Application"},
        {kComponent, "org.a11y.atspi.Component"},
        {kAction, "org.a11y.atspi.Action"},
        {kText, "org.a11y.atspi.Text"},
    };
    std::vector<const char*> names;
    for (const auto& [flag, name] : kNames) {
        if (mask & flag)
            names.push_back(name);
    }
    return names;
}

std::optional<CoordType> coordTypeFrom(std::uint32_t value)
{
    if (value > static_cast<std::uint32_t>(CoordType::Parent))
        return std::nullopt;
    return static_cast<CoordType>(value);
}

const char* roleName(Role role)
{
    switch (role) {
    case Role::Filler: return "filler";
    case Role::Frame: return "frame";
    case Role::Label: return "label";
    case Role::PushButton: return "push button";
    case Role::Separator: return "separator";
    case Role::Application: return "application";
    }
    return "invalid";
}

std::uint32_t IdTable::idOf(const std::shared_ptr<Node>& node)
{
    auto [it, added] = entries_.try_emplace(node.get(), Entry{node, 0});
    // A widget made where a dead one lived gets an id of its own.
    if (added || it->second.node.lock() != node)
        it->second = Entry{node, next_++};
    return it->second.id;
}

void IdTable::prune()
{
    std::erase_if(entries_, [](const auto& entry) { return entry.second.node.expired(); });
}

std::string objectPath(std::uint32_t id)
{
    if (id == kApplicationId)
        return kRootPath;
    return std::string(kObjectPathPrefix) + "/" + std::to_string(id);
}

std::optional<std::uint32_t> idFromPath(std::string_view path)
{
    if (path == kRootPath)
        return kApplicationId;
    const std::string_view prefix = kObjectPathPrefix;
    if (!path.starts_with(prefix) || path.size() < prefix.size() + 2 || path[prefix.size()] != '/')
        return std::nullopt;
    const std::string_view digits = path.substr(prefix.size() + 1);
    if (digits[0] == '0')
        return std::nullopt;  // one spelling per id
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

int Snapshot::indexOf(std::uint32_t id) const
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int Snapshot::indexAtPath(std::string_view path) const
{
    const auto id = idFromPath(path);
    return id ? indexOf(*id) : -1;
}

std::string Snapshot::pathOf(int index) const
{
    return objectPath(objects[static_cast<std::size_t>(index)].id);
}

int Snapshot::focused() const
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].has(State::Focused))
            return static_cast<int>(i);
    }
    return -1;
}

PixelRect Snapshot::pixelExtents(int index) const
{
    const Object& o = objects[static_cast<std::size_t>(index)];
    if (o.role == Role::Application)
        return {};  // not on screen
    return o.id == kFrameId ? PixelRect{0, 0, width, height} : snapRect(o.rect, scale);
}

float Snapshot::pixelsPerCoordinate() const
{
    const float given = place.pixelsPerCoordinate;
    return std::isfinite(given) && given > 0 ? given : 1;
}

std::pair<int, int> Snapshot::origin(int index, CoordType type) const
{
    const Object& o = objects[static_cast<std::size_t>(index)];
    switch (type) {
    case CoordType::Window: return {0, 0};
    case CoordType::Screen: return {-place.x, -place.y};
    case CoordType::Parent: {
        if (o.id == kFrameId || o.parent < 0)
            return {-place.x, -place.y};  // a window's parent is the screen
        const PixelRect p = extents(o.parent, CoordType::Window);
        return {p.x0, p.y0};
    }
    }
    return {0, 0};
}

PixelRect Snapshot::reported(int index, PixelRect pixels, CoordType type) const
{
    const double perCoordinate = pixelsPerCoordinate();
    // Each edge to the nearest coordinate, halves up: the same pixel edge
    // always lands on the same coordinate, so that what touches on screen
    // (a label's characters) still touches, and nothing overlaps.
    const auto nearest = [&](int v) { return static_cast<int>(std::floor(v / perCoordinate + 0.5 + 1e-6)); };
    const auto [ox, oy] = origin(index, type);
    return {nearest(pixels.x0) - ox, nearest(pixels.y0) - oy, nearest(pixels.x1) - ox, nearest(pixels.y1) - oy};
}

PixelRect Snapshot::extents(int index, CoordType type) const
{
    if (objects[static_cast<std::size_t>(index)].role == Role::Application)
        return {};
    return reported(index, pixelExtents(index), type);
}

Point Snapshot::toWindow(int index, int x, int y, CoordType type) const
{
    const auto [ox, oy] = origin(index, type);
    const float perCoordinate = pixelsPerCoordinate();
    return {static_cast<float>(x + ox) * perCoordinate, static_cast<float>(y + oy) * perCoordinate};
}

int Snapshot::descendantAt(int index, Point p) const
{
    const auto holds = [&](int i) {
        const PixelRect r = pixelExtents(i);
        return p.x >= static_cast<float>(r.x0) && p.x < static_cast<float>(r.x1) &&
               p.y >= static_cast<float>(r.y0) && p.y < static_cast<float>(r.y1);
    };
    int found = -1;
    for (int at = index;;) {
        int next = -1;
        // The last child drawn is the one on top.
        for (const int child : objects[static_cast<std::size_t>(at)].children) {
            if (objects[static_cast<std::size_t>(child)].has(State::Showing) && holds(child))
                next = child;
        }
        if (next < 0)
            return found;
        found = at = next;
    }
}

namespace {

constexpr StateSet kUsable = bit(State::Enabled) | bit(State::Sensitive);

// Walks the widget tree into the snapshot's objects, in tree order.
class Walker {
public:
    Walker(Snapshot& out, IdTable& ids) : out_(out), ids_(ids), windowActive_(out.place.active) {}

    void add(const std::shared_ptr<Node>& node, int parent, bool parentShowing)
    {
        if (node->kind == Node::Kind::Spacer)
            return;
        Object o;
        o.id = ids_.idOf(node);
        o.parent = parent;
        o.rect = node->rect;
        o.states = kUsable;
        if (node->visible)
            o.states |= bit(State::Visible);
        const bool showing = parentShowing && node->visible;
        if (showing)
            o.states |= bit(State::Showing);
        o.interfaces = kAccessible | kComponent;
        switch (node->kind) {
        case Node::Kind::Label:
            o.role = Role::Label;
            o.name = displayable(static_cast<const LabelNode&>(*node).text());
            o.interfaces |= kText;
            break;
        case Node::Kind::Button: {
            const auto button = std::static_pointer_cast<ButtonNode>(node);
            o.role = Role::PushButton;
            o.name = displayable(button->caption());
            o.states |= bit(State::Focusable);
            // The keyboard focus of a window that does not have the input
            // focus is nobody's: a reader would otherwise take a button of
            // a window in the background for the one the user works.
            if (button->state.focused && windowActive_)
                o.states |= bit(State::Focused);
            o.interfaces |= kAction;
            o.button = button;
            break;
        }
        case Node::Kind::Separator:
            o.role = Role::Separator;
            o.states |= bit(parentAxis_ == Axis::Vertical ? State::Horizontal : State::Vertical);
            break;
        case Node::Kind::Box:
            o.role = Role::Filler;
            o.states |= bit(static_cast<const BoxNode&>(*node).axis() == Axis::Horizontal
                                ? State::Horizontal
                                : State::Vertical);
            break;
        case Node::Kind::Spacer: break;
        }
        const int index = static_cast<int>(out_.objects.size());
        out_.objects[static_cast<std::size_t>(parent)].children.push_back(index);
        out_.objects.push_back(std::move(o));
        if (node->kind != Node::Kind::Box)
            return;
        const auto& box = static_cast<const BoxNode&>(*node);
        const Axis outer = parentAxis_;
        parentAxis_ = box.axis();
        for (const auto& child : box.children)
            add(child, index, showing);
        parentAxis_ = outer;
        describeLoneButton(index);
    }

private:
    // A button alone with one label in its box (a row of a list) is hard to
    // tell from its like in other rows by its caption: the label describes it.
    void describeLoneButton(int box)
    {
        int label = -1, button = -1, labels = 0, buttons = 0;
        for (const int child : out_.objects[static_cast<std::size_t>(box)].children) {
            const Role role = out_.objects[static_cast<std::size_t>(child)].role;
            if (role == Role::Label) {
                label = child;
                ++labels;
            } else if (role == Role::PushButton) {
                button = child;
                ++buttons;
            }
        }
        if (labels != 1 || buttons != 1)
            return;
        Object& b = out_.objects[static_cast<std::size_t>(button)];
        Object& l = out_.objects[static_cast<std::size_t>(label)];
        b.description = l.name;
        b.relations.emplace_back(Relation::DescribedBy, label);
        l.relations.emplace_back(Relation::DescriptionFor, button);
    }

    Snapshot& out_;
    IdTable& ids_;
    const bool windowActive_;
    Axis parentAxis_ = Axis::Vertical;  // the window stacks its content
};

// Gives the content (the box that holds everything) the keyboard focus
// while the window has the input focus and no button has it. A screen
// reader's focus is then inside the window from its start on, not on the
// frame: Orca, handling a key while its focus is a frame (or window, or
// dialog), takes the focused object it finds in the window for its focus
// unannounced; when the window's events of the key came in before the key
// (on Wayland Orca hears the keys from the compositor, beside the window),
// the button's own focus event then found it Orca's focus already, and the
// first Tab went unannounced.
void focusContentWhenNoButtonHasIt(Snapshot& s)
{
    if (s.objects.size() < 3)
        return;
    Object& content = s.objects[2];
    if (content.role != Role::Filler)
        return;  // a lone widget: a button has its own focus, others take none
    content.states |= bit(State::Focusable);
    if (s.place.active && s.focused() < 0)
        content.states |= bit(State::Focused);
}

}  // namespace

Snapshot takeSnapshot(const SnapshotSource& source, IdTable& ids)
{
    Snapshot s;
    s.scale = source.scale;
    s.width = source.width;
    s.height = source.height;
    s.place = source.place;
    s.textInset = source.metrics.innerMargin;
    s.textSize = source.metrics.textSize;
    s.lineHeight = source.line.height();
    s.lineAscent = source.line.ascent;

    Object app;
    app.id = kApplicationId;
    app.role = Role::Application;
    app.name = displayable(source.appName);
    app.interfaces = kAccessible | kApplication;
    app.children = {1};
    s.objects.push_back(std::move(app));

    Object frame;
    frame.id = kFrameId;
    frame.role = Role::Frame;
    frame.name = displayable(source.title);
    frame.parent = 0;
    frame.rect = {0, 0, static_cast<float>(source.width) / source.scale,
                  static_cast<float>(source.height) / source.scale};
    frame.states = kUsable | bit(State::Visible) | bit(State::Showing) | bit(State::Resizable);
    if (source.place.active)
        frame.states |= bit(State::Active);
    frame.interfaces = kAccessible | kComponent;
    s.objects.push_back(std::move(frame));

    if (source.root) {
        Walker walker(s, ids);
        walker.add(source.root, 1, true);
        focusContentWhenNoButtonHasIt(s);
    }
    ids.prune();
    return s;
}

}  // namespace lark::detail::a11y
