/*
 * Turns two snapshots into events by pairing the objects that have the same id in both.
 * changesBetween builds the pairs once, then walks them once per group of events, so the list is
 * ordered by kind of change over the whole tree, not object by object. An object found in only one
 * snapshot gets no content or state events; it shows up as a child added to or removed from a
 * parent that is in both. activationEvents runs the same comparison against an altered copy of one
 * snapshot.
 */
#include "a11y/tree_events.h"

#include "a11y/text_units.h"

#include <algorithm>
#include <unordered_map>

namespace lark::detail::a11y {
namespace {

// The ids of `index`'s children in `s`.
std::vector<std::uint32_t> childIds(const Snapshot& s, int index)
{
    std::vector<std::uint32_t> ids;
    for (const int child : s.objects[static_cast<std::size_t>(index)].children)
        ids.push_back(s.objects[static_cast<std::size_t>(child)].id);
    return ids;
}

// Children-changed events of one object present in both snapshots.
void childrenChanges(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after,
                     std::uint32_t source, std::vector<Event>& out)
{
    const auto holds = [](const std::vector<std::uint32_t>& ids, std::uint32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Removals carry positions in the old list and additions positions in the new one, with no
    // allowance for earlier events: {1, 2, 3} becoming {3, 4} gives remove at 0, remove at 1, add
    // at 1. Children that merely change places produce nothing.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!holds(after, before[i]))
            out.push_back({Event::Kind::ChildrenChanged, source, "remove", static_cast<int>(i), 0, {}, before[i], {}});
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (!holds(before, after[i]))
            out.push_back({Event::Kind::ChildrenChanged, source, "add", static_cast<int>(i), 0, {}, after[i], {}});
    }
}

// Name, description and text events of one object present in both.
void contentChanges(const Object& was, const Object& is, std::vector<Event>& out)
{
    if (was.name != is.name) {
        out.push_back({Event::Kind::NameChanged, is.id, {}, 0, 0, is.name, 0, {}});
        if (is.interfaces & kText) {
            // The name doubles as the text here. "Play" becoming "Pause" deletes 3 characters at
            // 1, then inserts 4 at 1; both share one start because the delete goes first.
            const TextChange change = textChange(was.name, is.name);
            if (!change.removed.empty())
                out.push_back({Event::Kind::TextChanged, is.id, "delete", change.start,
                               characterCount(change.removed), change.removed, 0, {}});
            if (!change.inserted.empty())
                out.push_back({Event::Kind::TextChanged, is.id, "insert", change.start,
                               characterCount(change.inserted), change.inserted, 0, {}});
        }
    }
    if (was.description != is.description)
        out.push_back({Event::Kind::DescriptionChanged, is.id, {}, 0, 0, is.description, 0, {}});
}

// State events of one object present in both: `gained` picks the states it
// gained, else those it lost.
void stateChanges(const Object& was, const Object& is, bool gained, std::vector<Event>& out)
{
    for (const State s : kStates) {
        if (was.has(s) == is.has(s) || is.has(s) != gained)
            continue;
        out.push_back({Event::Kind::StateChanged, is.id, stateName(s), gained ? 1 : 0, 0, {}, 0, {}});
        if (s == State::Focused && gained)
            out.push_back({Event::Kind::Focus, is.id, {}, 0, 0, {}, 0, {}});
    }
}

}  // namespace

std::vector<Event> changesBetween(const Snapshot& before, const Snapshot& after)
{
    std::unordered_map<std::uint32_t, int> was;
    for (std::size_t i = 0; i < before.objects.size(); ++i)
        was.emplace(before.objects[i].id, static_cast<int>(i));
    // Pairs of (before, after) indices of the objects in both, in tree order.
    std::vector<std::pair<int, int>> both;
    for (std::size_t i = 0; i < after.objects.size(); ++i) {
        if (const auto it = was.find(after.objects[i].id); it != was.end())
            both.emplace_back(it->second, static_cast<int>(i));
    }
    const auto obj = [](const Snapshot& s, int i) -> const Object& {
        return s.objects[static_cast<std::size_t>(i)];
    };

    std::vector<Event> out;
    for (const auto& [b, a] : both)
        childrenChanges(childIds(before, b), childIds(after, a), obj(after, a).id, out);
    for (const auto& [b, a] : both)
        contentChanges(obj(before, b), obj(after, a), out);
    // Losses go out for the whole tree before any gain, so when the focus moves, its old holder is
    // reported first, wherever the two sit in the tree.
    for (const auto& [b, a] : both)
        stateChanges(obj(before, b), obj(after, a), false, out);
    // Index 1 is read as the frame, here and for the bounds below, so `after` must hold at least
    // two objects.
    if (before.place.active != after.place.active)
        out.push_back({after.place.active ? Event::Kind::Activate : Event::Kind::Deactivate, kFrameId,
                       {}, 0, 0, obj(after, 1).name, 0, {}});
    for (const auto& [b, a] : both)
        stateChanges(obj(before, b), obj(after, a), true, out);
    const PixelRect bounds = after.extents(1, CoordType::Screen);
    if (before.extents(1, CoordType::Screen) != bounds)
        out.push_back({Event::Kind::BoundsChanged, kFrameId, {}, 0, 0, {}, 0, bounds});
    return out;
}

std::vector<Event> activationEvents(const Snapshot& s)
{
    if (!s.place.active)
        return {};
    // The copy differs from `s` only in the active flag and these two states, so names and
    // children are not announced again.
    Snapshot inactive = s;
    inactive.place.active = false;
    for (Object& o : inactive.objects)
        o.states &= ~(bit(State::Active) | bit(State::Focused));
    return changesBetween(inactive, s);
}

}  // namespace lark::detail::a11y
