// The drawing thread's recording step: a size change that comes after the
// thread took its work, but before it takes the UI lock, is recorded in the
// arrangement of the new size, never the old one.
#include "draw/frame_recorder.h"
#include "window_tree.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lark::detail {
namespace {

// The pixels of the group of `node` in `list`: the group whose bounds are
// the node's rectangle at the list's scale.
bool hasGroupAt(const DrawList& list, const Node& node)
{
    const PixelRect want = coverRect(node.rect, list.scale);
    for (const DrawGroup& group : list.groups) {
        if (group.bounds == want)
            return true;
    }
    return false;
}

TEST(FrameRecorder, ASizeChangeAfterTheWorkWasTakenIsLaidOutBeforeItIsRecorded)
{
    auto requests = std::make_shared<FrameRequests>();
    Scene scene(std::make_shared<TextShaper>(), requests);
    const WindowTree tree = makeWindowTree();
    {
        const std::lock_guard<std::mutex> hold(scene.uiLock());
        scene.setContent(tree.root);
        scene.setScale(1);
        scene.setFramebuffer(900, 600);
    }
    DrawList list;
    const auto now = SteadyClock::now();
    recordFrame(scene, *requests, requests->take(now).layout, list, now);
    const auto settings = scene.buttons().at(3);  // at the toolbar's right end
    const float settingsRight = settings->rect.x + settings->rect.width;

    // The work is taken (no layout asked for yet); then the window is made
    // wider before the drawing thread takes the lock.
    const FrameRequests::Work work = [&] {
        {
            const std::lock_guard<std::mutex> hold(scene.uiLock());
            scene.setFramebuffer(900, 600);  // no change: nothing asked
        }
        requests->requestPaint();
        return requests->take(now);
    }();
    ASSERT_FALSE(work.layout);
    {
        const std::lock_guard<std::mutex> hold(scene.uiLock());
        scene.setFramebuffer(1000, 600);
    }
    const RecordedFrame frame = recordFrame(scene, *requests, work.layout, list, now);

    EXPECT_TRUE(frame.minSize.has_value()) << "the new size was not laid out";
    EXPECT_EQ(list.width, 1000);
    EXPECT_FLOAT_EQ(settings->rect.x + settings->rect.width, settingsRight + 100);
    EXPECT_TRUE(hasGroupAt(list, *settings));
}

}  // namespace
}  // namespace lark::detail
