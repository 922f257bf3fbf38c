// The reading of libwayland's client trace: which surface is the window's,
// what each of its commits carried, and which lines are the trace's.
#include "protocol_trace.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// A trace as libwayland 1.23 writes it for a window drawn through Mesa's
// EGL, with a libdecor title bar (a subsurface) and a probe's connection
// before it; shortened.
const std::string kTrace =
    "[4081682.455] {Default Queue}  -> wl_display#1.get_registry(new id wl_registry#2)\n"
    "[4081682.600] {Default Queue}  -> wl_compositor#4.create_surface(new id wl_surface#3)\n"
    "[4081682.610] {Default Queue}  -> wl_surface#3.commit()\n"
    "[4082051.681] {Default Queue}  -> wl_display#1.get_registry(new id wl_registry#3)\n"
    "[4082355.737] {Default Queue}  -> wl_compositor#4.create_surface(new id wl_surface#34)\n"
    "[4082355.765] {Default Queue}  -> wl_surface#34.set_opaque_region(wl_region#35)\n"
    "[4084345.925] {Default Queue}  -> xdg_wm_base#25.get_xdg_surface(new id xdg_surface#23, wl_surface#34)\n"
    "[4084345.974] {Default Queue}  -> xdg_surface#23.get_toplevel(new id xdg_toplevel#47)\n"
    "[4084345.990] {Default Queue}  -> xdg_toplevel#47.set_title(\"Brimlark 5ab5bc0, (test)\")\n"
    "[4084346.003] {Default Queue}  -> wl_subcompositor#29.get_subsurface(new id wl_subsurface#50, wl_surface#49, wl_surface#34)\n"
    "[4084346.010] {Default Queue}  -> wl_surface#34.commit()\n"
    "[4084409.149] {Default Queue}  -> wl_surface#49.damage_buffer(0, 0, 948, 672)\n"
    "[4084409.150] {Default Queue}  -> wl_surface#49.commit()\n"
    "[4084410.000] {Default Queue} xdg_surface#23.configure(5)\n"
    "lark: frame 1 layout=1 damage=whole repaint=whole\n"
    "[4085409.122] {mesa egl surface queue}  -> wl_surface#34.attach(wl_buffer#43, 0, 0)\n"
    "[4085409.163] {mesa egl surface queue}  -> wl_surface#34.damage(0, 0, 2147483647, 2147483647)\n"
    "[4085409.170] {mesa egl surface queue}  -> wl_surface#34.frame(new id wl_callback#60)\n"
    "[4085477.519] {mesa egl surface queue}  -> wl_surface#34.commit()\n"
    "Refresh\n"
    "[4085507.592] {mesa egl surface queue}  -> wl_surface#34.attach(wl_buffer#58, 0, 0)\n"
    "[4085507.598] {mesa egl surface queue}  -> wl_surface#34.damage_buffer(170, 4, 112, 36)\n"
    "[4085507.599] {mesa egl surface queue}  -> wl_surface#34.damage_buffer(300, 4, 10, 36)\n"
    "[4085507.600] {mesa egl surface queue}  -> wl_surface#34.set_buffer_scale(2)\n"
    "[4085507.601] {mesa egl surface queue}  -> wl_surface#34.commit()\n"
    "[4085508.000] {Default Queue}  -> wl_surface#34.attach(nil, 0, 0)\n"
    "[4085508.100] {Default Queue}  -> wl_surface#34.commit()\n"
    "[4085508.200] {Default Queue}  -> wl_surface#34.damage(1, 2, 3, 4)\n";  // no commit yet

// Runs the whole sample through windowCommits. xdg_surface#23 was made for wl_surface#34 and then
// got the toplevel, so the four commits of #34 are expected, in trace order.
TEST(ProtocolTraceTest, TheWindowsCommitsAndWhatEachCarried)
{
    const auto commits = windowCommits(kTrace);
    // The probe's surface#3 and the title bar's #49 are not the window's;
    // the last damage waits for its commit.
    ASSERT_EQ(commits.size(), 4u);
    // This commit only carries the opaque region, set before the surface had its xdg_surface; it
    // counts although no buffer was there yet.
    EXPECT_FALSE(commits[0].attached);
    EXPECT_TRUE(commits[0].damage.empty());

    EXPECT_TRUE(commits[1].attached);
    EXPECT_TRUE(commits[1].frameRequested);
    ASSERT_EQ(commits[1].damage.size(), 1u);
    // The largest int has to come through the parsing unchanged, since whole-surface damage is
    // sent this way.
    EXPECT_EQ(commits[1].damage[0].width, 2147483647);
    // The exact list also shows that the earlier set_opaque_region stayed with the first commit.
    EXPECT_EQ(commits[1].requests,
              (std::vector<std::string>{"attach", "damage", "frame", "commit"}));

    EXPECT_TRUE(commits[2].attached);
    // The previous commit asked for a frame callback and this one did not, so the flag must start
    // from false each time.
    EXPECT_FALSE(commits[2].frameRequested);
    EXPECT_EQ(commits[2].bufferScale, 2);
    ASSERT_EQ(commits[2].bufferDamage.size(), 2u);
    // The two rectangles span x 170 to 282 and 300 to 310, so the bounds run from 170 to 310, a
    // width of 140 that takes in the gap. Both cover y 4 to 40, hence the height of 36.
    const Rect bounds = boundsOf(commits[2].bufferDamage);
    EXPECT_EQ(bounds.x, 170);
    EXPECT_EQ(bounds.y, 4);
    EXPECT_EQ(bounds.width, 140);
    EXPECT_EQ(bounds.height, 36);

    EXPECT_FALSE(commits[3].attached);  // a nil buffer: the window hidden
}

TEST(ProtocolTraceTest, NoToplevelNoCommits)
{
    // The line is a valid request, but with no get_toplevel in the text no surface is the
    // window's, and its commit is not reported.
    EXPECT_TRUE(windowCommits("[1.000]  -> wl_surface#3.commit()\n").empty());
    EXPECT_TRUE(windowCommits("").empty());
}

// Feeds single lines to parseTraceRequest, both requests it must take apart and lines it must
// refuse.
TEST(ProtocolTraceTest, RequestsAndTheirArguments)
{
    struct Case {
        std::string line;
        // When this is false the remaining columns are unused and stay empty.
        bool request;
        std::string interface;
        unsigned id;
        std::string name;
        std::vector<std::string> args;
    };
    // The accepted rows cover a time padded with spaces and no queue name, a comma inside a quoted
    // title that must not split it, and nil kept as text. Among the refused ones, the event lacks
    // the arrow, "not a time" fails at its first letter, and wl_surface3 has no '#' to find an
    // object number by.
    const Case cases[] = {
        {"[  12.345]  -> wl_surface#7.commit()", true, "wl_surface", 7, "commit", {}},
        {"[1.000] {Default Queue}  -> xdg_toplevel#9.set_title(\"a, b\")", true, "xdg_toplevel", 9,
         "set_title", {"\"a, b\""}},
        {"[1.000] {Default Queue}  -> wl_surface#3.attach(nil, 0, 0)", true, "wl_surface", 3,
         "attach", {"nil", "0", "0"}},
        // Events and other lines are no requests.
        {"[1.000] {Default Queue} wl_callback#31.done(1234)", false, "", 0, "", {}},
        {"lark: frame 3 damage=whole", false, "", 0, "", {}},
        {"[not a time]  -> wl_surface#3.commit()", false, "", 0, "", {}},
        {"[1.000]  -> wl_surface3.commit()", false, "", 0, "", {}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so fields left by an earlier line cannot satisfy a later
        // comparison.
        TraceRequest r;
        EXPECT_EQ(parseTraceRequest(c.line, r), c.request) << c.line;
        // A refused line may have left fields partly filled, so they are not compared.
        if (!c.request)
            continue;
        EXPECT_EQ(r.interface, c.interface) << c.line;
        EXPECT_EQ(r.id, c.id) << c.line;
        EXPECT_EQ(r.name, c.name) << c.line;
        EXPECT_EQ(r.args, c.args) << c.line;
    }
}

TEST(ProtocolTraceTest, TheClientsOwnLinesStay)
{
    // The configure event goes as well as the requests: the filter looks only at the bracketed
    // time, not at the arrow.
    EXPECT_EQ(withoutProtocolTrace(kTrace), "lark: frame 1 layout=1 damage=whole repaint=whole\nRefresh\n");
    // "[Refresh]" is bracketed but has no space after the bracket, so it stays. The last line has
    // the shortest time accepted and no newline, and is still removed.
    EXPECT_EQ(withoutProtocolTrace("[Refresh]\nUpdate All\n[1.5] wl_x#1.y()"), "[Refresh]\nUpdate All\n");
    EXPECT_TRUE(isProtocolTraceLine("[4085507.601] {mesa egl surface queue}  -> wl_surface#34.commit()"));
    // Too short for a time, and without the dot that one needs.
    EXPECT_FALSE(isProtocolTraceLine("[12] x"));
}

// A window drawn into a content subsurface of its own: the drawn commits are
// that surface's, not the window surface's (which shows a backdrop) nor a
// title bar's.
TEST(ProtocolTraceTest, TheDrawnSurfaceIsTheSubsurfaceThatAttachesMost)
{
    // The window's surface is #30, with #35 and #49 as its subsurfaces. #35 is attached to its
    // parent before #30 gets its toplevel, so the pair has to be remembered until the window is
    // known. Buffers are attached twice to #35 and once each to #30 and #49.
    const std::string trace =
        "[1.000]  -> wl_compositor#4.create_surface(new id wl_surface#30)\n"
        "[1.001]  -> wl_compositor#40.create_surface(new id wl_surface#35)\n"
        "[1.002]  -> wl_subcompositor#41.get_subsurface(new id wl_subsurface#42, wl_surface#35, wl_surface#30)\n"
        "[1.003]  -> xdg_wm_base#25.get_xdg_surface(new id xdg_surface#23, wl_surface#30)\n"
        "[1.004]  -> xdg_surface#23.get_toplevel(new id xdg_toplevel#47)\n"
        "[1.005]  -> wl_subcompositor#29.get_subsurface(new id wl_subsurface#50, wl_surface#49, wl_surface#30)\n"
        "[1.006]  -> wl_surface#49.attach(wl_buffer#51, 0, 0)\n"
        "[1.007]  -> wl_surface#49.commit()\n"
        "[2.000] {mesa egl surface queue}  -> wl_surface#35.attach(wl_buffer#60, 0, 0)\n"
        "[2.001] {mesa egl surface queue}  -> wl_surface#35.damage_buffer(0, 0, 900, 600)\n"
        "[2.002] {mesa egl surface queue}  -> wl_surface#35.commit()\n"
        "[2.003]  -> wl_surface#30.attach(wl_buffer#61, 0, 0)\n"
        "[2.004]  -> wl_surface#30.commit()\n"
        "[3.000] {mesa egl surface queue}  -> wl_surface#35.attach(wl_buffer#62, 0, 0)\n"
        "[3.001] {mesa egl surface queue}  -> wl_surface#35.damage_buffer(170, 4, 112, 36)\n"
        "[3.002] {mesa egl surface queue}  -> wl_surface#35.commit()\n";
    // The choice starts at #30 with one attaching commit, moves to #35 with two, and #49 with one
    // does not displace it.
    const auto drawn = drawnCommits(trace);
    ASSERT_EQ(drawn.size(), 2u);
    // Only the second frame's small rectangle belongs here; the 900 by 600 one was filed with the
    // first commit.
    ASSERT_EQ(drawn[1].bufferDamage.size(), 1u);
    EXPECT_EQ(drawn[1].bufferDamage[0].x, 170);
    // The same trace read for the window's surface gives just the backdrop's single commit, which
    // shows why the two functions differ.
    EXPECT_EQ(windowCommits(trace).size(), 1u);
}

}  // namespace
