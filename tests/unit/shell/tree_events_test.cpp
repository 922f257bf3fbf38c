// The events a screen reader gets when the window changes, found by
// comparing snapshots; and the inbox that tells the accessibility thread to
// take one.
#include "a11y/change_inbox.h"
#include "a11y/tree_events.h"
#include "a11y_window.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <sstream>
#include <thread>
#include <vector>

namespace lark::detail::a11y {
namespace {

// One line per event: "<kind> <source's name or id> <detail> <d1> <d2> <text>".
std::string spell(const std::vector<Event>& events, const Snapshot& s)
{
    // Indexed by the numeric value of Event::Kind, so the order must match the enumerators. A new
    // kind needs its word at the same place, or the lookup reads a wrong entry or runs past the
    // end.
    static const char* const kKinds[] = {"children", "name", "description", "text", "state",
                                         "focus",    "activate", "deactivate", "bounds"};
    std::ostringstream out;
    for (const Event& e : events) {
        // The source is looked up in the given snapshot. An object that is not in it, such as one
        // already removed, is printed by its id instead.
        const int index = s.indexOf(e.source);
        out << kKinds[static_cast<int>(e.kind)] << " "
            << (index < 0 ? std::to_string(e.source) : "'" + s.objects[static_cast<std::size_t>(index)].name + "'")
            << " " << e.detail << " " << e.detail1 << " " << e.detail2 << " " << e.text << "\n";
    }
    return out.str();
}

TEST(A11yEvents, NoChangeNoEvents)
{
    // Two snapshots of an unchanged window must compare as equal, which requires that objects keep
    // their ids from one snapshot to the next.
    A11yWindow window;
    EXPECT_TRUE(changesBetween(window.snapshot(), window.snapshot()).empty());
}

TEST(A11yEvents, TabLosesTheOldFocusBeforeTheNewOneGainsIt)
{
    A11yWindow window;
    {
        // Calls into the scene are made with the UI lock held. The extra braces end the hold
        // before the next snapshot is taken.
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        // False moves the focus forward, here from nothing to the first button, Refresh; true
        // moves it backward.
        window.scene.tabPressed(false);
    }
    const Snapshot before = window.snapshot();
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.tabPressed(true);  // wraps to the third Download
    }
    const Snapshot after = window.snapshot();
    // The old button loses its state before the new one gains it, so at no point do two buttons
    // count as focused. The focus event comes last, when the states are already right.
    EXPECT_EQ(spell(changesBetween(before, after), after),
              "state 'Refresh' focused 0 0 \n"
              "state 'Download' focused 1 0 \n"
              "focus 'Download'  0 0 \n");
    // Several buttons are named Download, so the spelled text cannot tell which one got the focus.
    // The index 2 finds the third, and its id settles it.
    const int third = A11yWindow::find(after, Role::PushButton, "Download", 2);
    EXPECT_EQ(changesBetween(before, after).back().source, after.objects[static_cast<std::size_t>(third)].id);
}

TEST(A11yEvents, ClockTickTellsTheNewNameAndOnlyTheDigitsThatChanged)
{
    A11yWindow window;
    const Snapshot before = window.snapshot();
    window.tree.clock->setText("Time: 01:05:10");
    const Snapshot after = window.snapshot();
    // The name event carries the whole new label, while the text events carry only the changed
    // part: at offset 12, two characters, "09" out and "10" in. Deletion goes before insertion, so
    // both use the same offset. All three lines show the new name because the source is looked up
    // in the later snapshot.
    EXPECT_EQ(spell(changesBetween(before, after), after),
              "name 'Time: 01:05:10'  0 0 Time: 01:05:10\n"
              "text 'Time: 01:05:10' delete 12 2 09\n"
              "text 'Time: 01:05:10' insert 12 2 10\n");
}

TEST(A11yEvents, BurstOfChangesArrivesAsWhatItAddsUpTo)
{
    A11yWindow window;
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.tabPressed(false);
    }
    const Snapshot before = window.snapshot();
    // No snapshot is taken between the two changes. Events come from comparing two states and not
    // from a log of changes, so the tick to 10 and back leaves no trace.
    window.tree.clock->setText("Time: 01:05:10");
    window.tree.clock->setText("Time: 01:05:09");
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.tabPressed(false);
        window.scene.tabPressed(true);
    }
    // The focus moved on and back, the clock rewritten and back: nothing to
    // tell.
    EXPECT_EQ(spell(changesBetween(before, window.snapshot()), before), "");
}

// Leaving the window takes the focus with it, and coming back (Alt+Tab)
// gives it back: a reader hears the focused button again.
TEST(A11yEvents, ActivationComesBetweenLostAndGainedStatesAndCarriesTheFocus)
{
    A11yWindow window;
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.tabPressed(false);
    }
    window.place.active = true;
    // This pair of snapshots is compared in both directions, so one setup checks leaving the
    // window as well as coming back.
    const Snapshot active = window.snapshot();
    window.place.active = false;
    const Snapshot inactive = window.snapshot();
    // Lost states come first, then the deactivate or activate event, then the gained states, and
    // the focus last. While the window is inactive its snapshot shows no focused button, although
    // the scene was not told to drop the focus; that is why the way back reports Refresh as
    // focused again.
    EXPECT_EQ(spell(changesBetween(active, inactive), inactive),
              "state 'Brimlark 0123abc' active 0 0 \n"
              "state 'Refresh' focused 0 0 \n"
              "deactivate 'Brimlark 0123abc'  0 0 Brimlark 0123abc\n");
    EXPECT_EQ(spell(changesBetween(inactive, active), active),
              "activate 'Brimlark 0123abc'  0 0 Brimlark 0123abc\n"
              "state 'Brimlark 0123abc' active 1 0 \n"
              "state 'Refresh' focused 1 0 \n"
              "focus 'Refresh'  0 0 \n");
}

// What a reader that learns of the window only now is told: the same as on
// an activation (the focus on the content while no button has it), or
// nothing for a window in the background.
TEST(A11yEvents, ActivationEventsTellTheWindowAsItIsNow)
{
    A11yWindow window;
    // No Tab has been pressed yet, so the focus is reported on the content, which has no name and
    // prints as ''.
    EXPECT_EQ(spell(activationEvents(window.snapshot()), window.snapshot()),
              "activate 'Brimlark 0123abc'  0 0 Brimlark 0123abc\n"
              "state 'Brimlark 0123abc' active 1 0 \n"
              "state '' focused 1 0 \n"
              "focus ''  0 0 \n");
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        // Going backward without a focus starts at the last button, a Download.
        window.scene.tabPressed(true);
    }
    const Snapshot focused = window.snapshot();
    const std::string events = spell(activationEvents(focused), focused);
    EXPECT_EQ(events,
              "activate 'Brimlark 0123abc'  0 0 Brimlark 0123abc\n"
              "state 'Brimlark 0123abc' active 1 0 \n"
              "state 'Download' focused 1 0 \n"
              "focus 'Download'  0 0 \n");
    window.place.active = false;
    EXPECT_TRUE(activationEvents(window.snapshot()).empty());
}

TEST(A11yEvents, MovedOrResizedWindowTellsItsNewBounds)
{
    A11yWindow window(1, 900, 600, WindowPlace{10, 20, false});
    const Snapshot before = window.snapshot();
    window.place.x = 30;
    const Snapshot moved = window.snapshot();
    auto events = changesBetween(before, moved);
    // Stops the test here if the count is wrong, since the next lines read events[0].
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Kind::BoundsChanged);
    // Bounds are given as left, top, right and bottom: 30 + 900 = 930 and 20 + 600 = 620.
    EXPECT_EQ(events[0].bounds, (PixelRect{30, 20, 930, 620}));

    window.resize(1000, 600, 1);
    // A resize may bring further events before the window's own, so only the last one is checked.
    // Calling back() on an empty list would be undefined, hence the assertion first.
    events = changesBetween(moved, window.snapshot());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().bounds, (PixelRect{30, 20, 1030, 620}));
}

TEST(A11yEvents, RemovedAndAddedRowsAreChildrenChanges)
{
    A11yWindow window;
    // The cast is unchecked: it relies on the third child of the root being the list of rows. If
    // the tree is built in another order, this line must change with it.
    auto& items = static_cast<BoxNode&>(*window.tree.root->children[2]);
    const Snapshot before = window.snapshot();
    const auto parentOf = [&](int index) { return before.objects[static_cast<std::size_t>(index)].parent; };
    // Climbs from the label to its row and from the row to the list. The result refers into the
    // earlier snapshot, which must therefore stay alive until the last check.
    const Object& itemsObject =
        before.objects[static_cast<std::size_t>(parentOf(parentOf(A11yWindow::find(before, Role::Label, "AtlasLoot"))))];
    // Kept from before the removal, since the later snapshot no longer holds this row.
    const std::uint32_t secondRow = before.objects[static_cast<std::size_t>(itemsObject.children[1])].id;

    auto added = std::make_shared<BoxNode>(Axis::Horizontal);
    added->children = {std::make_shared<LabelNode>("Details! Damage Meter")};
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        items.children.erase(items.children.begin() + 1);
        items.children.push_back(added);
        // Lays the new row out before the lock is released and the next snapshot is taken.
        window.scene.layout();
    }
    const Snapshot after = window.snapshot();
    const auto events = changesBetween(before, after);
    // Only the first two events are fixed; others may follow them.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Kind::ChildrenChanged);
    EXPECT_EQ(events[0].detail, "remove");
    // Removals come first and use the position in the old list, here 1. The addition uses the
    // position in the new list: three rows less one leaves 0 and 1, so the new row is at 2.
    EXPECT_EQ(events[0].detail1, 1);
    EXPECT_EQ(events[0].child, secondRow);
    EXPECT_EQ(events[1].detail, "add");
    EXPECT_EQ(events[1].detail1, 2);
    EXPECT_EQ(events[1].source, itemsObject.id);
    EXPECT_GE(after.indexOf(events[1].child), 0);
}

// Whether the inbox's descriptor is readable now.
bool readable(const ChangeInbox& inbox)
{
    // A timeout of 0 makes poll() return at once, so an unreadable descriptor gives false instead
    // of a wait.
    pollfd p{inbox.fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(ChangeInbox, PostsCoalesceIntoOneWakeUp)
{
    ChangeInbox inbox;
    ASSERT_TRUE(inbox.valid());
    EXPECT_FALSE(inbox.take());
    EXPECT_FALSE(readable(inbox));
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            for (int n = 0; n < 1000; ++n)
                inbox.post();
        });
    // All 4000 posts are finished before the checks begin, so none can wake the inbox again after
    // take().
    for (auto& t : posters)
        t.join();
    EXPECT_TRUE(readable(inbox));
    // One take() answers for all the posts: it clears both the pending mark and the descriptor.
    EXPECT_TRUE(inbox.take());
    EXPECT_FALSE(readable(inbox));
    EXPECT_FALSE(inbox.take());
}

TEST(ChangeInbox, DrainingTheWakeupKeepsWhatWasPosted)
{
    ChangeInbox inbox;
    inbox.post();
    // Quiets the descriptor only. The pending mark stays until take(), so a loop can clear its
    // wake-up first and fetch the change later without losing it.
    inbox.drainWakeup();
    EXPECT_FALSE(readable(inbox));
    EXPECT_TRUE(inbox.pending());
    inbox.post();  // still pending: no second wake-up
    EXPECT_FALSE(readable(inbox));
    EXPECT_TRUE(inbox.take());
    // After take() nothing is pending, so the next post must make the descriptor readable again.
    inbox.post();
    EXPECT_TRUE(readable(inbox));
}

}  // namespace
}  // namespace lark::detail::a11y
