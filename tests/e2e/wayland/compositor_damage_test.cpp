// What the compositor is told of a clock tick: the commit of the surface the
// window is drawn into for that frame (read from libwayland's trace) damages
// the clock's region and nothing else, on sway, mutter and KWin alike. The
// frame trace says which frames were ticks and what they changed; the k-th
// commit that attaches a buffer is the k-th frame.
#include "compositor_fixture.h"
#include "frame_trace.h"

#include <cstdio>
#include <sstream>

using namespace e2e;

namespace {

// The rectangles of a frame trace's damage ("WxH+X+Y,..."); empty for "whole".
std::vector<Rect> traceRects(const std::string& damage)
{
    std::vector<Rect> rects;
    std::istringstream list(damage);
    for (std::string item; std::getline(list, item, ',');) {
        Rect r;
        if (std::sscanf(item.c_str(), "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) == 4)
            rects.push_back(r);
    }
    return rects;
}

std::string describe(const Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
           "+" + std::to_string(r.y);
}

class CompositorDamageTest : public CompositorTest {};

TEST_P(CompositorDamageTest, AClockTickDamagesTheClockAlone)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(launch());
    // Two ticks of the clock after the first frames.
    const auto ticks = [](const std::string& err) {
        int count = 0;
        for (const TraceFrame& f : traceFrames(err))
            count += f.whole() ? 0 : 1;
        return count;
    };
    ASSERT_TRUE(client_->waitForErr([&](const std::string& err) { return ticks(err) >= 2; }, kDeadline))
        << "no two clock ticks: " << ownErr();
    const std::string err = client_->err();
    const auto frames = traceFrames(err);
    std::vector<Commit> drawn;
    for (const Commit& c : drawnCommits(err)) {
        if (c.attached)
            drawn.push_back(c);
    }
    ASSERT_GE(drawn.size(), frames.size()) << "fewer commits with a buffer than frames";
    int checked = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].whole())
            continue;
        const Rect expected = boundsOf(traceRects(frames[k].damage));
        std::vector<Rect> told = drawn[k].damage;
        told.insert(told.end(), drawn[k].bufferDamage.begin(), drawn[k].bufferDamage.end());
        const Rect damaged = boundsOf(told);
        EXPECT_TRUE(damaged.x == expected.x && damaged.y == expected.y &&
                    damaged.width == expected.width && damaged.height == expected.height)
            << kindName(kind()) << ": frame " << frames[k].number << " changed "
            << describe(expected) << ", its commit damages " << describe(damaged) << " ("
            << drawn[k].damage.size() << " damage, " << drawn[k].bufferDamage.size()
            << " damage_buffer)";
        ++checked;
    }
    EXPECT_GE(checked, 2);
    EXPECT_EQ(ownErr(), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorDamageTest,
                         testing::Values(CompositorKind::Sway, CompositorKind::Mutter,
                                         CompositorKind::KWin),
                         [](const testing::TestParamInfo<CompositorKind>& kind) {
                             return kindName(kind.param);
                         });

}  // namespace
