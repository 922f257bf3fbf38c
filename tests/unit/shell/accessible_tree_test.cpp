// The accessible tree of the client's window: what each kind of widget is to
// a screen reader, where it is in pixels at any scale, and what is under a
// point.
#include "a11y_window.h"
#include "param_name.h"
#include "window/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace lark::detail::a11y {
namespace {

// Folds the listed states into one bit set by or-ing bit(s) for each. An empty list gives 0, and a
// state listed twice counts once.
StateSet states(std::initializer_list<State> list)
{
    StateSet set = 0;
    for (const State s : list)
        set |= bit(s);
    return set;
}

// The names of the states in `set`, for readable failures.
std::string describe(StateSet set)
{
    // Walks kStates rather than the set, so equal sets give the same text in the same order.
    // Commas go between names, and a set of 0 gives "{}".
    std::string out;
    for (const State s : kStates) {
        if (set & bit(s))
            out += std::string(out.empty() ? "" : ",") + stateName(s);
    }
    return "{" + out + "}";
}

// One widget kind and what its object must report. `role`, `objectName` and `nth` pick the object,
// with `nth` counted from 0; the remaining fields are compared with it. `children` counts children
// in the accessible tree, which can be fewer than the widget's own.
struct KindCase {
    std::string name;
    Role role;
    std::string objectName;
    int nth;  // among objects of that role and name
    StateSet states;
    unsigned interfaces;
    std::size_t children;
    std::string description;
};

// The four states shared by the frame and widget cases below, which or their own extras onto it.
// The application case expects no states at all.
const StateSet kShown = states({State::Enabled, State::Sensitive, State::Visible, State::Showing});

class WidgetKinds : public testing::TestWithParam<KindCase> {};

TEST_P(WidgetKinds, HaveTheirRoleNameStatesAndInterfaces)
{
    const KindCase& c = GetParam();
    A11yWindow window;
    const Snapshot s = window.snapshot();
    const int index = A11yWindow::find(s, c.role, c.objectName, c.nth);
    // Stops the test here if nothing matched: a negative index cast to size_t would read far past
    // the end of the objects.
    ASSERT_GE(index, 0) << roleName(c.role) << " \"" << c.objectName << "\" is not in the tree";
    const Object& o = s.objects[static_cast<std::size_t>(index)];
    // Compared as text, so a mismatch prints the state names instead of two numbers.
    EXPECT_EQ(describe(o.states), describe(c.states));
    EXPECT_EQ(o.interfaces, c.interfaces);
    EXPECT_EQ(o.children.size(), c.children);
    EXPECT_EQ(o.description, c.description);
}

// Unnamed boxes are told apart by position among the fillers: the outer box is 0 and the toolbar
// 1. "Download" with nth 1 is the second row's button, hence the description "Bartender4". Labels
// add the text interface and buttons the action interface to the two that the other widgets have.
INSTANTIATE_TEST_SUITE_P(
    Tree, WidgetKinds,
    testing::Values(
        KindCase{"Application", Role::Application, "brimlark", 0, 0, kAccessible | kApplication, 1, ""},
        KindCase{"Frame", Role::Frame, "Brimlark 0123abc", 0, kShown | bit(State::Resizable) | bit(State::Active),
                 kAccessible | kComponent, 1, ""},
        // The content: where the keyboard focus rests while no button has it.
        KindCase{"OuterBox", Role::Filler, "", 0,
                 kShown | bit(State::Vertical) | bit(State::Focusable) | bit(State::Focused),
                 kAccessible | kComponent, 3, ""},
        // Six widgets, but the spacer shows nothing and is left out.
        KindCase{"Toolbar", Role::Filler, "", 1, kShown | bit(State::Horizontal), kAccessible | kComponent, 5, ""},
        KindCase{"Clock", Role::Label, "Time: 01:05:09", 0, kShown, kAccessible | kComponent | kText, 0, ""},
        KindCase{"ToolbarButton", Role::PushButton, "Refresh", 0, kShown | bit(State::Focusable),
                 kAccessible | kComponent | kAction, 0, ""},
        KindCase{"Separator", Role::Separator, "", 0, kShown | bit(State::Horizontal), kAccessible | kComponent, 0,
                 ""},
        KindCase{"RowLabel", Role::Label, "Deadly Boss Mods", 0, kShown, kAccessible | kComponent | kText, 0, ""},
        // A row's button is told from the others by its row's label.
        KindCase{"RowButton", Role::PushButton, "Download", 1, kShown | bit(State::Focusable),
                 kAccessible | kComponent | kAction, 0, "Bartender4"}),
    paramName<KindCase>);

TEST(A11yTree, EveryObjectKnowsItsParentIdAndPath)
{
    A11yWindow window;
    const Snapshot s = window.snapshot();
    ASSERT_EQ(s.objects.size(), 20u);  // application, frame, 5 boxes, 4 labels, 7 buttons, separator
    // Collects the ids seen so far; insert() reports false in `.second` when an id turns up again.
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        const int index = static_cast<int>(i);
        EXPECT_TRUE(ids.insert(s.objects[i].id).second) << "id " << s.objects[i].id << " twice";
        // Round trip: the path made for an object must lead back to that same index. Together with
        // the parent check below, this ties indices, paths and the links in both directions to
        // each other.
        EXPECT_EQ(s.indexAtPath(s.pathOf(index)), index) << s.pathOf(index);
        for (const int child : s.objects[i].children)
            EXPECT_EQ(s.objects[static_cast<std::size_t>(child)].parent, index);
    }
    EXPECT_EQ(s.pathOf(0), kRootPath);
}

TEST(A11yTree, FocusedButtonAndActiveFrameFollowTheWindow)
{
    // The third value of WindowPlace is whether the window is active, so this window starts in the
    // background.
    A11yWindow window(1, 900, 600, WindowPlace{0, 0, false});
    EXPECT_EQ(window.snapshot().focused(), -1);
    EXPECT_FALSE(window.snapshot().objects[1].has(State::Active));
    {
        // The scene is driven under its UI lock. The braces end the hold before the next snapshot
        // is taken.
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        // Two forward Tabs: the first focuses Refresh, the second moves on to Update All.
        window.scene.tabPressed(false);
        window.scene.tabPressed(false);
    }
    // The keyboard focus of a window in the background is nobody's ...
    const Snapshot background = window.snapshot();
    EXPECT_EQ(background.focused(), -1);
    const int updateAll = A11yWindow::find(background, Role::PushButton, "Update All");
    ASSERT_GE(updateAll, 0);
    // Being able to take the focus does not depend on the window being active; having it does.
    EXPECT_TRUE(background.objects[static_cast<std::size_t>(updateAll)].has(State::Focusable));
    // ... and the button's once the window is active.
    window.place.active = true;
    const Snapshot s = window.snapshot();
    ASSERT_GE(s.focused(), 0);
    EXPECT_EQ(s.objects[static_cast<std::size_t>(s.focused())].name, "Update All");
    EXPECT_TRUE(s.objects[1].has(State::Active));
    // Counts the holders to show that the content gave up its Focused state when the button took
    // it: focused() alone returns one index and would not reveal a second.
    int focused = 0;
    for (const Object& o : s.objects)
        focused += o.has(State::Focused) ? 1 : 0;
    EXPECT_EQ(focused, 1);
}

// The object with the keyboard focus, by name ("" for the content), or
// "nobody".
std::string focusOf(const Snapshot& s)
{
    // Names are put in quotes, so the content, whose name is empty, gives '' and cannot be
    // mistaken for "nobody".
    const int focused = s.focused();
    return focused < 0 ? "nobody" : "'" + s.objects[static_cast<std::size_t>(focused)].name + "'";
}

// A screen reader finds the focus in an active window from the start: the
// content holds it until a button takes it, and again once no button has
// it; a window in the background has it nowhere.
TEST(A11yTree, ContentHasTheFocusWhileNoButtonHasIt)
{
    // One step of a running story: the steps share one window, so each starts from the focus the
    // previous ones left. The fifth, for example, presses no Tab and still expects Refresh, which
    // shows that the scene kept its focus while the window was in the background.
    struct Step {
        const char* what;
        bool active;
        int tabs;  // Tab presses before it
        bool clickOnNothing;  // which drops the keyboard focus
        const char* focus;
    };
    const Step steps[] = {
        {"window shown in the background", false, 0, false, "nobody"},
        {"window activated, no button focused", true, 0, false, "''"},
        {"first Tab", true, 1, false, "'Refresh'"},
        {"left with a button focused", false, 0, false, "nobody"},
        {"back again", true, 0, false, "'Refresh'"},
        {"a click on nothing", true, 0, true, "''"},
    };
    A11yWindow window(1, 900, 600, WindowPlace{0, 0, false});
    for (const Step& step : steps) {
        {
            const std::lock_guard<std::mutex> hold(window.scene.uiLock());
            for (int i = 0; i < step.tabs; ++i)
                window.scene.tabPressed(false);
            if (step.clickOnNothing) {
                // At scale 1 this point lies below the rows, on empty background. Press and
                // release there reach no button, and the focus goes back to the content.
                window.scene.pointerMoved(450, 400);
                window.scene.primaryPressed();
                window.scene.primaryReleased();
            }
        }
        // Set after the input, so a step's Tabs and clicks happen while the window still has the
        // previous step's active state. The snapshot below sees the new one.
        window.place.active = step.active;
        const Snapshot s = window.snapshot();
        EXPECT_EQ(focusOf(s), step.focus) << step.what;
        // Object 2 is the outer box, right after the application and the frame. It stays focusable
        // in every step, whoever has the focus.
        EXPECT_TRUE(s.objects[2].has(State::Focusable)) << step.what;
        int focused = 0;
        for (const Object& o : s.objects)
            focused += o.has(State::Focused) ? 1 : 0;
        // At most one rather than exactly one, since the background steps have no holder.
        EXPECT_LE(focused, 1) << step.what;
    }
}

TEST(A11yTree, HiddenBoxHidesWhatItHolds)
{
    A11yWindow window;
    // The root's children are the toolbar, the separator and the box of rows. The cast is
    // unchecked, so it relies on the third being a BoxNode; a change to the window's tree must be
    // followed here.
    auto& items = static_cast<BoxNode&>(*window.tree.root->children[2]);
    // Hides the second row, the one labelled Bartender4. It keeps its place in the tree, which is
    // why the label can still be found below.
    items.children[1]->visible = false;
    const Snapshot s = window.snapshot();
    const int label = A11yWindow::find(s, Role::Label, "Bartender4");
    ASSERT_GE(label, 0);
    const Object& row = s.objects[static_cast<std::size_t>(s.objects[static_cast<std::size_t>(label)].parent)];
    EXPECT_FALSE(row.has(State::Visible));
    EXPECT_FALSE(row.has(State::Showing));
    // The label itself is still visible, but not shown.
    EXPECT_TRUE(s.objects[static_cast<std::size_t>(label)].has(State::Visible));
    // Visible is the widget's own flag, while Showing also needs its ancestors to be visible. The
    // hidden row therefore takes Showing from the label and leaves Visible alone.
    EXPECT_FALSE(s.objects[static_cast<std::size_t>(label)].has(State::Showing));
}

TEST(A11yTree, RowButtonsAndTheirLabelsPointAtEachOther)
{
    A11yWindow window;
    const Snapshot s = window.snapshot();
    const char* rows[] = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};
    for (int row = 0; row < 3; ++row) {
        // The three Download buttons share a name, so the row number doubles as `nth`; this relies
        // on `rows` being in the tree's order.
        const int button = A11yWindow::find(s, Role::PushButton, "Download", row);
        const int label = A11yWindow::find(s, Role::Label, rows[row]);
        ASSERT_GE(button, 0);
        ASSERT_GE(label, 0);
        // Compares the complete list, so an extra relation fails as well as a missing one. The
        // pair has to agree both ways: the button names its label's index, and the label names the
        // button's.
        EXPECT_EQ(s.objects[static_cast<std::size_t>(button)].relations,
                  (std::vector<std::pair<Relation, int>>{{Relation::DescribedBy, label}}));
        EXPECT_EQ(s.objects[static_cast<std::size_t>(label)].relations,
                  (std::vector<std::pair<Relation, int>>{{Relation::DescriptionFor, button}}));
    }
    // Four buttons and the clock share the toolbar: nobody describes anybody.
    EXPECT_TRUE(s.objects[static_cast<std::size_t>(A11yWindow::find(s, Role::PushButton, "About"))].relations.empty());
    EXPECT_TRUE(s.objects[static_cast<std::size_t>(A11yWindow::find(s, Role::Label, "Time: 01:05:09"))]
                    .relations.empty());
}

TEST(A11yTree, NamesAreValidUtf8)
{
    A11yWindow window;
    // The explicit length 8 covers "Time " and the three bytes after it. The zero byte is added as
    // a char because a literal converted to a string would end there. 0xff can't occur in UTF-8
    // and becomes U+FFFD; C3 A9 is a valid pair and stays. The zero byte is replaced too: it is
    // valid UTF-8, but a D-Bus string may not contain one.
    window.tree.clock->setText(std::string("Time \xff\xc3\xa9", 8) + '\0' + "x");
    const Snapshot s = window.snapshot();
    EXPECT_GE(A11yWindow::find(s, Role::Label, "Time \xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBDx"), 0);
}

// The fills drawn at `scale` for the toolbar's buttons and the separator,
// as the extents of the objects that stand for them must be.
struct ScaleCase {
    // `width` and `height` are the framebuffer's pixels, 900 by 600 times the scale: at 1.6 that
    // is 1440 by 960.
    std::string name;
    float scale;
    int width, height;
    PixelRect refresh;  // Refresh's extents in window pixels
};

class ExtentsAtScale : public testing::TestWithParam<ScaleCase> {};

// Records a real frame, collects the rectangles it fills, and looks up each object's extents among
// them. The match is exact, so an edge rounded differently by the tree and by the drawing fails by
// a single pixel.
TEST_P(ExtentsAtScale, MatchWhatIsDrawn)
{
    const ScaleCase& c = GetParam();
    A11yWindow window(c.scale, c.width, c.height, WindowPlace{100, 50, false});
    DrawList drawn;
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.record(drawn, SteadyClock::now());
    }
    std::set<std::tuple<int, int, int, int>> fills;
    for (const auto& cmd : drawn.commands) {
        // Commands of other types, such as those that are not fills, give a null pointer here and
        // are skipped.
        if (const auto* f = std::get_if<FillCommand>(&cmd))
            fills.insert({f->rect.x0, f->rect.y0, f->rect.x1, f->rect.y1});
    }
    const Snapshot s = window.snapshot();
    for (const char* name : {"Refresh", "Update All", "About", "Settings"}) {
        const PixelRect r = s.extents(A11yWindow::find(s, Role::PushButton, name), CoordType::Window);
        EXPECT_TRUE(fills.count({r.x0, r.y0, r.x1, r.y1})) << name << " at [" << r.x0 << "," << r.x1 << ")x["
                                                             << r.y0 << "," << r.y1 << ") is not drawn there";
    }
    const PixelRect line = s.extents(A11yWindow::find(s, Role::Separator, ""), CoordType::Window);
    EXPECT_TRUE(fills.count({line.x0, line.y0, line.x1, line.y1})) << "the separator";
    EXPECT_EQ(s.extents(A11yWindow::find(s, Role::PushButton, "Refresh"), CoordType::Window), c.refresh);
    // Object 1 is the frame. Window coordinates start at its own corner, so the place at (100, 50)
    // must not show up here.
    EXPECT_EQ(s.extents(1, CoordType::Window), (PixelRect{0, 0, c.width, c.height}));
}

// At scale 1.6 Refresh's left edge at 4 becomes 6.4 and is drawn at 6, and its bottom at 40
// becomes 64. Its right edge isn't on a whole coordinate, as 73 at scale 1 against 147 at scale 2
// shows, so the expected values can't be had by multiplying the first case.
INSTANTIATE_TEST_SUITE_P(Tree, ExtentsAtScale,
                         testing::Values(ScaleCase{"Scale1", 1, 900, 600, {4, 4, 73, 40}},
                                         ScaleCase{"Scale2", 2, 1800, 1200, {8, 8, 147, 80}},
                                         ScaleCase{"Scale1_6", 1.6f, 1440, 960, {6, 6, 118, 64}}),
                         paramName<ScaleCase>);

TEST(A11yTree, CoordinateTypesShiftTheSameRect)
{
    A11yWindow window(1, 900, 600, WindowPlace{100, 50, false});
    const Snapshot s = window.snapshot();
    const int button = A11yWindow::find(s, Role::PushButton, "Download", 2);
    const PixelRect inWindow = s.extents(button, CoordType::Window);
    // The button's parent is its row, whose corner is the origin for CoordType::Parent.
    const PixelRect row = s.extents(s.objects[static_cast<std::size_t>(button)].parent, CoordType::Window);
    const auto shifted = [](PixelRect r, int dx, int dy) { return PixelRect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; };
    EXPECT_EQ(s.extents(button, CoordType::Screen), shifted(inWindow, 100, 50));
    EXPECT_EQ(s.extents(button, CoordType::Parent), shifted(inWindow, -row.x0, -row.y0));
    // The window's parent is the screen.
    EXPECT_EQ(s.extents(1, CoordType::Screen), (PixelRect{100, 50, 1000, 650}));
    // 100 + 900 = 1000 and 50 + 600 = 650, the same for Screen and Parent.
    EXPECT_EQ(s.extents(1, CoordType::Parent), (PixelRect{100, 50, 1000, 650}));
    // A point given on the screen lands on the same window pixel.
    const Point p = s.toWindow(button, inWindow.x0 + 100 + 3, inWindow.y0 + 50 + 2, CoordType::Screen);
    EXPECT_EQ(p.x, static_cast<float>(inWindow.x0 + 3));
    EXPECT_EQ(p.y, static_cast<float>(inWindow.y0 + 2));
}

// On a Wayland output the window's framebuffer has the compositor's scale
// in pixels per window coordinate, and geometry is told in coordinates: at
// any scale, an object's extents lie within half a coordinate of what is
// drawn of it and within a coordinate of where the layout put it, and a
// point in their middle hits it.
class ExtentsInWindowCoordinates : public testing::TestWithParam<float> {};

TEST_P(ExtentsInWindowCoordinates, FollowWhatIsDrawnAndHitIt)
{
    const float scale = GetParam();
    // The framebuffer grows with the scale, 1125 by 750 at 1.25, and the place carries the same
    // scale. That is what makes the frame's extents come back as 900 by 600 below instead of as
    // pixels.
    A11yWindow window(scale, toPixels(900, scale), toPixels(600, scale), WindowPlace{0, 0, true, scale});
    const Snapshot s = window.snapshot();
    EXPECT_EQ(s.extents(1, CoordType::Window), (PixelRect{0, 0, 900, 600}));
    // Starts at 2 to leave out the application and the frame, which are not widgets drawn from the
    // layout.
    for (int i = 2; i < static_cast<int>(s.objects.size()); ++i) {
        const Object& o = s.objects[static_cast<std::size_t>(i)];
        const PixelRect told = s.extents(i, CoordType::Window);
        const PixelRect drawn = s.pixelExtents(i);
        const std::string what = std::string(roleName(o.role)) + " \"" + o.name + "\"";
        // Rounding to a whole coordinate moves an edge by at most half of one, which is scale / 2
        // pixels. At scale 3 an edge drawn at pixel 220 is told as 73, which is pixel 219: off by
        // 1, within 1.5.
        EXPECT_NEAR(static_cast<float>(told.x0) * scale, drawn.x0, scale / 2) << what;
        EXPECT_NEAR(static_cast<float>(told.y0) * scale, drawn.y0, scale / 2) << what;
        EXPECT_NEAR(static_cast<float>(told.x1) * scale, drawn.x1, scale / 2) << what;
        EXPECT_NEAR(static_cast<float>(told.y1) * scale, drawn.y1, scale / 2) << what;
        // The layout's edge is rounded twice, to a pixel and then to a coordinate. Half a pixel is
        // at most half a coordinate at these scales, so the two together stay within 1.
        EXPECT_NEAR(told.x0, o.rect.x, 1) << what;
        EXPECT_NEAR(told.y0, o.rect.y, 1) << what;
        EXPECT_NEAR(told.x1, o.rect.right(), 1) << what;
        EXPECT_NEAR(told.y1, o.rect.bottom(), 1) << what;
        EXPECT_EQ(s.extents(i, CoordType::Screen), told) << what << ": the window's origin is the screen's";
        // Boxes are left out because a child may cover their middle and would then be the deeper
        // hit.
        if (o.role == Role::PushButton || o.role == Role::Label) {
            const Point middle = s.toWindow(1, (told.x0 + told.x1) / 2, (told.y0 + told.y1) / 2, CoordType::Window);
            EXPECT_EQ(s.descendantAt(1, middle), i) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tree, ExtentsInWindowCoordinates, testing::Values(1.0f, 1.25f, 1.5f, 2.0f, 3.0f),
                         [](const testing::TestParamInfo<float>& scale) {
                             // std::to_string gives six decimals, "1.250000". Cutting the trailing
                             // zeros leaves "1.25", and "2.000000" becomes "2.", whose point is
                             // then dropped. The point inside 1.25 turns into an underscore, since
                             // test names may hold just letters, digits and underscores:
                             // Scale1_25.
                             std::string name = "Scale" + std::to_string(scale.param);
                             name.erase(name.find_last_not_of('0') + 1);
                             if (name.back() == '.')
                                 name.pop_back();
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A point and the object expected there; `nth` counts from 0 among objects of the same role and
// name.
struct HitCase {
    std::string name;
    int x, y;  // window pixels at scale 2
    Role role;
    std::string objectName;  // "" with Role::Application: nothing
    int nth;
};

class HitTesting : public testing::TestWithParam<HitCase> {};

TEST_P(HitTesting, FindsTheDeepestObjectUnderAPoint)
{
    const HitCase& c = GetParam();
    A11yWindow window(2, 1800, 1200);
    const Snapshot s = window.snapshot();
    const int found = s.descendantAt(1, {static_cast<float>(c.x), static_cast<float>(c.y)});
    // The search starts below the frame, so the application can't be a result and its role is free
    // to stand for "nothing", which descendantAt reports as -1.
    const int expected = c.role == Role::Application ? -1 : A11yWindow::find(s, c.role, c.objectName, c.nth);
    EXPECT_EQ(found, expected) << "found " << (found < 0 ? "nothing" : s.objects[static_cast<std::size_t>(found)].name);
}

// Refresh starts at pixel 8 at scale 2, so 8 hits it and 7 just misses. The factors of 2 turn
// coordinates into pixels: 2 * 107 is in the second row. Filler 4 is that row, after the outer
// box, the toolbar, the box of rows and the first row. A row's spacer has no object, so a point on
// it gives the row.
INSTANTIATE_TEST_SUITE_P(
    Tree, HitTesting,
    testing::Values(HitCase{"RefreshTopLeftPixel", 8, 8, Role::PushButton, "Refresh", 0},
                    HitCase{"LeftOfRefreshIsTheInset", 7, 20, Role::Application, "", 0},
                    HitCase{"SecondDownload", 1700, 2 * 107, Role::PushButton, "Download", 1},
                    HitCase{"SpacerOfARowIsTheRow", 900, 2 * 107, Role::Filler, "", 4},
                    HitCase{"Clock", 2 * 200, 2 * 20, Role::Label, "Time: 01:05:09", 0},
                    HitCase{"Separator", 900, 2 * 44, Role::Separator, "", 0},
                    HitCase{"BelowTheRowsIsTheOuterBox", 900, 1000, Role::Filler, "", 0},
                    HitCase{"OutsideTheWindow", 2000, 100, Role::Application, "", 0}),
    paramName<HitCase>);

TEST(A11yTree, HitTestingStaysInsideTheObjectAsked)
{
    A11yWindow window;
    const Snapshot s = window.snapshot();
    const int firstRow = s.objects[static_cast<std::size_t>(A11yWindow::find(s, Role::Label, "AtlasLoot"))].parent;
    // The second row's button, asked of the first row.
    EXPECT_EQ(s.descendantAt(firstRow, {850, 107}), -1);
}

// `id` is empty when the path must be refused.
struct PathCase {
    std::string name;
    std::string path;
    std::optional<std::uint32_t> id;
};

class ObjectPaths : public testing::TestWithParam<PathCase> {};

TEST_P(ObjectPaths, NameOneIdOrNone)
{
    EXPECT_EQ(idFromPath(GetParam().path), GetParam().id);
    // A path that is accepted must also be the one written for its id, so an id has a single
    // spelling. Refused paths have no id to turn back.
    if (GetParam().id) {
        EXPECT_EQ(objectPath(*GetParam().id), GetParam().path);
    }
}

// 4294967295 is the largest 32-bit value, and one more must be refused rather than wrap to 0. "0"
// is refused because id 0 is spelled "root", and "07" because 7 is written without the zero.
INSTANTIATE_TEST_SUITE_P(
    Tree, ObjectPaths,
    testing::Values(PathCase{"Root", "/org/a11y/atspi/accessible/root", 0u},
                    PathCase{"Frame", "/org/a11y/atspi/accessible/1", 1u},
                    PathCase{"Widget", "/org/a11y/atspi/accessible/4294967295", 4294967295u},
                    PathCase{"TooLarge", "/org/a11y/atspi/accessible/4294967296", std::nullopt},
                    PathCase{"LeadingZero", "/org/a11y/atspi/accessible/07", std::nullopt},
                    PathCase{"Zero", "/org/a11y/atspi/accessible/0", std::nullopt},
                    PathCase{"Sign", "/org/a11y/atspi/accessible/+7", std::nullopt},
                    PathCase{"NotANumber", "/org/a11y/atspi/accessible/7a", std::nullopt},
                    PathCase{"Prefix", "/org/a11y/atspi/accessible", std::nullopt},
                    PathCase{"Deeper", "/org/a11y/atspi/accessible/7/8", std::nullopt},
                    PathCase{"OtherPrefix", "/org/a11y/atspi/accessibles/7", std::nullopt},
                    PathCase{"Null", "/org/a11y/atspi/null", std::nullopt}),
    paramName<PathCase>);

TEST(A11yTree, WidgetsKeepTheirIdsAndNewOnesGetNewIds)
{
    A11yWindow window;
    const Snapshot first = window.snapshot();
    const Snapshot again = window.snapshot();
    ASSERT_EQ(first.objects.size(), again.objects.size());
    for (std::size_t i = 0; i < first.objects.size(); ++i)
        EXPECT_EQ(first.objects[i].id, again.objects[i].id);

    // Noted before the content is replaced; afterwards the old button can't be asked for its id.
    const std::uint32_t oldRefresh = first.objects[static_cast<std::size_t>(A11yWindow::find(first, Role::PushButton, "Refresh"))].id;
    const WindowTree other = makeWindowTree();
    {
        const std::lock_guard<std::mutex> hold(window.scene.uiLock());
        window.scene.setContent(other.root);
        // Lays out the new content under the same hold of the lock, so it has its rectangles
        // before the next snapshot reads them.
        window.scene.layout();
    }
    // Drops the test's own references to the old widgets, which would otherwise keep them alive
    // after the scene has switched to the new content.
    window.tree = {};  // the old widgets are gone
    const Snapshot replaced = window.snapshot();
    EXPECT_EQ(replaced.indexOf(oldRefresh), -1);
    const int refresh = A11yWindow::find(replaced, Role::PushButton, "Refresh");
    ASSERT_GE(refresh, 0);
    // The new button has the same role and name as the old one and still needs another id: a
    // screen reader holding the old id must not reach a different widget through it.
    EXPECT_NE(replaced.objects[static_cast<std::size_t>(refresh)].id, oldRefresh);
    // The frame is not part of the replaced content and keeps its fixed id.
    EXPECT_EQ(replaced.objects[1].id, kFrameId);
}

}  // namespace
}  // namespace lark::detail::a11y
