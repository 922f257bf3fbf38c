// Damage: what each kind of change to the window damages, read from two
// frames of the real window tree recorded without a display, and the
// regions and buffer ages the drawing thread works with.
#include "draw/damage.h"
#include "widgets/scene.h"
#include "window_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

// Rectangles in a fixed order, to compare regions.
std::vector<PixelRect> sorted(std::vector<PixelRect> rects)
{
    std::sort(rects.begin(), rects.end(), [](const PixelRect& a, const PixelRect& b) {
        return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
    });
    return rects;
}

std::string describe(const Region& region)
{
    std::string out;
    for (const PixelRect& r : sorted(region.rects()))
        out += "[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + " " +
               std::to_string(r.x1) + "," + std::to_string(r.y1) + ") ";
    return out.empty() ? "nothing" : out;
}

// The client's window at 900x600, scale 1, recorded once as the frame on
// screen.
struct Window {
    Window()
    {
        const WindowTree tree = makeWindowTree();
        clock = tree.clock;
        firstName = std::static_pointer_cast<LabelNode>(
            std::static_pointer_cast<BoxNode>(
                std::static_pointer_cast<BoxNode>(tree.root->children[2])->children[0])
                ->children[0]);
        scene.setContent(tree.root);
        scene.setScale(1);
        scene.setFramebuffer(900, 600);
        scene.layout();
        scene.record(shown, t0);
    }

    const ButtonNode& button(std::size_t i) const { return *scene.buttons().at(i); }
    // The pixels a node's group may touch at the scene's scale.
    PixelRect pixels(const Node& node) const { return coverRect(node.rect, scene.scale()); }
    void pointAt(const Node& node)
    {
        scene.pointerMoved((node.rect.x + node.rect.width / 2) * scene.scale(),
                           (node.rect.y + node.rect.height / 2) * scene.scale());
    }

    // Records the next frame at `now`, laid out anew, and its damage.
    Region next(SteadyClock::time_point now)
    {
        scene.layout();
        DrawList list;
        scene.record(list, now);
        Region damage = damageBetween(shown, list);
        shown = std::move(list);
        return damage;
    }

    std::shared_ptr<TextShaper> text = std::make_shared<TextShaper>();
    std::shared_ptr<FrameRequests> requests = std::make_shared<FrameRequests>();
    Scene scene{text, requests};
    std::shared_ptr<LabelNode> clock;
    std::shared_ptr<LabelNode> firstName;
    DrawList shown;
    SteadyClock::time_point t0 = SteadyClock::now();
};

// The look's inputs with a red accent, all else as at start.
LookInputs withAccent()
{
    LookInputs look;
    look.accent = Color::rgba(0xe01c24ff);
    return look;
}

struct Change {
    const char* name;
    // Changes the window; returns the rectangles that must be damaged (in
    // the order the frame lists them), or nothing for the whole window.
    std::function<std::optional<std::vector<PixelRect>>(Window&)> apply;
};

using Rects = std::optional<std::vector<PixelRect>>;
const Rects kWhole = std::nullopt;

const Change kChanges[] = {
    {"nothing", [](Window&) { return Rects(std::vector<PixelRect>{}); }},
    {"the clock's next second",
     [](Window& w) {
         w.clock->setText("Time: 01:05:10");
         return Rects({{w.pixels(*w.clock)}});
     }},
    {"the clock set to the text it shows", [](Window& w) {
         w.clock->setText("Time: 01:05:09");
         return Rects(std::vector<PixelRect>{});
     }},
    {"a longer name: its label, and nothing the spacer keeps in place",
     [](Window& w) {
         const PixelRect before = w.pixels(*w.firstName);
         w.firstName->setText("AtlasLoot Enhanced");
         w.scene.layout();
         return Rects({before, w.pixels(*w.firstName)});
     }},
    {"the pointer over Refresh",
     [](Window& w) {
         w.pointAt(w.button(0));
         return Rects({{w.pixels(w.button(0))}});
     }},
    {"the pointer over a flat Download",
     [](Window& w) {
         w.pointAt(w.button(6));
         return Rects({{w.pixels(w.button(6))}});
     }},
    {"the pointer on empty background", [](Window& w) {
         w.scene.pointerMoved(450, 400);
         return Rects(std::vector<PixelRect>{});
     }},
    {"Tab from no focus to Refresh",
     [](Window& w) {
         w.scene.tabPressed(false);
         return Rects({{w.pixels(w.button(0))}});
     }},
    {"Shift+Tab from no focus to the last Download, and nothing else",
     [](Window& w) {
         w.scene.tabPressed(true);
         return Rects({{w.pixels(w.button(6))}});
     }},
    {"an accent colour with nothing focused", [](Window& w) {
         w.scene.setLook(withAccent());
         return Rects(std::vector<PixelRect>{});
     }},
    {"an accent colour on the focused Refresh, and nothing else",
     [](Window& w) {
         w.scene.tabPressed(false);
         w.next(w.t0);
         w.scene.setLook(withAccent());
         return Rects({{w.pixels(w.button(0))}});
     }},
    {"a variant switch", [](Window& w) {
         w.scene.setVariant(Variant::Light);
         return kWhole;
     }},
    {"a scale change", [](Window& w) {
         w.scene.setScale(1.5f);
         return kWhole;
     }},
    {"a resize", [](Window& w) {
         w.scene.setFramebuffer(1000, 600);
         return kWhole;
     }},
};

class DamageOf : public testing::TestWithParam<Change> {};

TEST_P(DamageOf, IsWhatChanged)
{
    Window w;
    const Rects expected = GetParam().apply(w);
    const Region damage = w.next(w.t0 + 1s);
    if (!expected) {
        EXPECT_TRUE(damage.covers({0, 0, w.scene.width(), w.scene.height()})) << describe(damage);
        return;
    }
    Region want;
    for (const PixelRect& r : *expected)
        want.add(r);
    EXPECT_EQ(sorted(damage.rects()), sorted(want.rects()))
        << "damage " << describe(damage) << ", expected " << describe(want);
}

// The change's words as a test name: letters and digits only.
std::string changeName(const testing::TestParamInfo<Change>& change)
{
    std::string name;
    for (const char* c = change.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Changes, DamageOf, testing::ValuesIn(kChanges), changeName);

TEST(Damage, FocusMovingFarDamagesBothButtonsApart)
{
    Window w;
    w.scene.tabPressed(false);  // Refresh
    w.next(w.t0 + 1s);
    w.scene.tabPressed(true);  // wraps to the last Download, across the window
    const Region damage = w.next(w.t0 + 2s);
    EXPECT_EQ(sorted(damage.rects()), sorted({w.pixels(w.button(0)), w.pixels(w.button(6))}))
        << describe(damage);
}

TEST(Damage, FocusMovingToTheNeighbourIsOneRectangle)
{
    Window w;
    w.scene.tabPressed(false);
    w.next(w.t0 + 1s);
    w.scene.tabPressed(false);  // Refresh to Update All, a gap apart
    const Region damage = w.next(w.t0 + 2s);
    ASSERT_EQ(damage.rects().size(), 1u) << describe(damage);
    EXPECT_EQ(damage.rects()[0], w.pixels(w.button(0)).united(w.pixels(w.button(1))));
}

TEST(Damage, TapEffectDamagesItsButtonEachFrameAndOnceMoreAtTheEnd)
{
    Window w;
    const PixelRect about = w.pixels(w.button(2));
    w.scene.startTapEffect(const_cast<ButtonNode&>(w.button(2)), w.t0);
    for (auto at : {16ms, 100ms, 200ms, 299ms, 300ms}) {
        const Region damage = w.next(w.t0 + at);
        EXPECT_EQ(damage.rects(), std::vector<PixelRect>{about}) << at.count() << " ms: " << describe(damage);
    }
    EXPECT_TRUE(w.next(w.t0 + 316ms).empty()) << "the effect has ended: nothing more to draw";
}

TEST(Damage, FractionalScaleTakesEveryPixelAWidgetTouches)
{
    Window w;
    w.scene.setScale(1.5f);
    w.scene.setFramebuffer(1350, 900);
    w.next(w.t0 + 1s);
    w.clock->setText("Time: 01:05:10");
    const Region damage = w.next(w.t0 + 2s);
    const Rect& r = w.clock->rect;
    ASSERT_EQ(damage.rects().size(), 1u);
    const PixelRect got = damage.rects()[0];
    // Rounded outwards: every pixel the label's rect covers even in part.
    EXPECT_LE(static_cast<float>(got.x0), r.x * 1.5f);
    EXPECT_LE(static_cast<float>(got.y0), r.y * 1.5f);
    EXPECT_GE(static_cast<float>(got.x1), r.right() * 1.5f);
    EXPECT_GE(static_cast<float>(got.y1), r.bottom() * 1.5f);
    EXPECT_LT(static_cast<float>(got.x1) - r.right() * 1.5f, 1.0f);
}

TEST(Region, MergesOverlapsAndNeighboursButKeepsDistantRectanglesApart)
{
    Region r;
    r.add({0, 0, 10, 10});
    r.add({5, 5, 15, 15});  // overlaps
    EXPECT_EQ(r.rects(), std::vector<PixelRect>({{0, 0, 15, 15}}));
    r.add({16, 0, 30, 15});  // a pixel apart, same height
    EXPECT_EQ(r.rects(), std::vector<PixelRect>({{0, 0, 30, 15}}));
    r.add({500, 400, 510, 410});  // far away
    EXPECT_EQ(r.rects().size(), 2u);
    r.add({2, 2, 4, 4});  // inside
    EXPECT_EQ(r.rects().size(), 2u);
    r.add(PixelRect{});  // empty
    EXPECT_EQ(r.area(), 30 * 15 + 100);
}

TEST(Region, NeverHoldsMoreThanItsLimit)
{
    Region r;
    for (int i = 0; i < 20; ++i)
        r.add({i * 100, i * 50, i * 100 + 10, i * 50 + 10});
    EXPECT_LE(r.rects().size(), Region::kMaxRects);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(Region(r.bounds()).covers({i * 100, i * 50, i * 100 + 10, i * 50 + 10}));
    // Every original rectangle is still inside one of the region's.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(r.covers({i * 100, i * 50, i * 100 + 10, i * 50 + 10})) << i;
}

TEST(Region, ClipsToTheWindow)
{
    Region r;
    r.add({-5, -5, 10, 10});
    r.add({890, 590, 950, 650});
    const Region clipped = r.clippedTo({0, 0, 900, 600});
    EXPECT_EQ(sorted(clipped.rects()), sorted({{0, 0, 10, 10}, {890, 590, 900, 600}}));
}

TEST(DamageHistory, RepaintsWhatTheBufferMissed)
{
    const PixelRect whole{0, 0, 900, 600};
    const PixelRect a{10, 10, 20, 20}, b{400, 300, 410, 310}, c{800, 500, 810, 510};
    DamageHistory history;
    history.presented(Region(a));  // two frames ago
    history.presented(Region(b));  // the last frame
    struct Case {
        int age;
        std::vector<PixelRect> repaint;  // empty: the whole window
    } cases[] = {
        {0, {}},          // unknown content
        {1, {c}},         // holds the last frame: only this frame's change
        {2, {c, b}},      // one frame behind: the last frame's change too
        {3, {c, b, a}},   // two behind
        {4, {}},          // older than the history goes
    };
    for (const Case& k : cases) {
        const Region repaint = history.repaintFor(k.age, Region(c), whole);
        if (k.repaint.empty()) {
            EXPECT_TRUE(repaint.covers(whole)) << "age " << k.age << ": " << describe(repaint);
        } else {
            EXPECT_EQ(sorted(repaint.rects()), sorted(k.repaint)) << "age " << k.age;
        }
    }
    history.clear();
    EXPECT_TRUE(history.repaintFor(2, Region(c), whole).covers(whole));
}

}  // namespace
}  // namespace lark::detail
