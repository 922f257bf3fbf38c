// Finding a process's window in sway's layout tree.
#include "sway_tree.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

// A tree as `swaymsg -t get_tree -r` gives it, cut down: a workspace with a
// tiled window of another client and a floating one of pid 4242, whose
// window_rect is its content inside the border and title.
constexpr const char* kTree = R"({
  "id": 1, "type": "root", "nodes": [
    {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
      {"id": 4, "type": "workspace", "name": "1",
       "nodes": [
         {"id": 5, "type": "con", "pid": 100, "app_id": "other",
          "rect": {"x": 0, "y": 0, "width": 1280, "height": 1024},
          "window_rect": {"x": 0, "y": 0, "width": 1280, "height": 1024}, "nodes": []}
       ],
       "floating_nodes": [
         {"id": 6, "type": "floating_con", "pid": 4242, "app_id": "org.brimlark.Brimlark",
          "rect": {"x": 190, "y": 199, "width": 904, "height": 627},
          "window_rect": {"x": 2, "y": 25, "width": 900, "height": 600}, "nodes": []}
       ]}
    ]}
  ]
})";

TEST(SwayTree, FindsTheWindowOfAProcessAmongFloatingOnes)
{
    const auto view = swayViewOf(kTree, 4242);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->appId, "org.brimlark.Brimlark");
    EXPECT_EQ(view->width, 900);
    EXPECT_EQ(view->height, 600);
    EXPECT_TRUE(view->floating);
}

TEST(SwayTree, FindsATiledWindow)
{
    const auto view = swayViewOf(kTree, 100);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->appId, "other");
    EXPECT_EQ(view->width, 1280);
    EXPECT_FALSE(view->floating);
}

TEST(SwayTree, NothingForAnotherProcessOrOtherText)
{
    EXPECT_FALSE(swayViewOf(kTree, 4243));
    EXPECT_FALSE(swayViewOf("", 4242));
    EXPECT_FALSE(swayViewOf("{\"nodes\": [", 4242));
    EXPECT_FALSE(swayViewOf("[]", 4242));
    // A container with a pid but no window of its own yet.
    EXPECT_FALSE(swayViewOf(R"({"nodes": [{"pid": 4242, "nodes": []}]})", 4242));
}

// A client that sets no app_id (an X11 client's view has a class instead).
TEST(SwayTree, AWindowWithoutAppId)
{
    const auto view =
        swayViewOf(R"({"nodes": [{"pid": 7, "app_id": null, "type": "con",
                       "window_rect": {"x": 0, "y": 0, "width": 10, "height": 20}}]})",
                   7);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->appId, "");
    EXPECT_EQ(view->height, 20);
}

}  // namespace
}  // namespace bench
