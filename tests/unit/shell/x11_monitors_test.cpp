// The monitors as the shell takes them from RandR 1.5's list: the primary
// one first, the others in RandR's order, and the millimetres of a turned
// panel turned with it.
#include "window/x11_monitors.h"

#include <gtest/gtest.h>

#include <vector>

namespace lark::detail {
namespace {

struct ListCase {
    const char* name;
    std::vector<RandrMonitor> listed;
    std::vector<MonitorInfo> taken;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

bool same(const MonitorInfo& a, const MonitorInfo& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.widthMm == b.widthMm && a.heightMm == b.heightMm;
}

class MonitorList : public testing::TestWithParam<ListCase> {};

TEST_P(MonitorList, IsTakenAsTheShellWantsIt)
{
    const auto taken = monitorsFromRandr(GetParam().listed);
    ASSERT_EQ(taken.size(), GetParam().taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const MonitorInfo& t = taken[i];
        EXPECT_TRUE(same(t, GetParam().taken[i]))
            << "monitor " << i << ": " << t.width << "x" << t.height << "+" << t.x << "+" << t.y << ", "
            << t.widthMm << "x" << t.heightMm << " mm";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorList,
    testing::Values(
        ListCase{"None", {}, {}},
        ListCase{"PrimaryFirstOthersInOrder",
                 {{0, 0, 1920, 1080, 510, 287, false},
                  {1920, 0, 2560, 1440, 600, 340, false},
                  {4480, 0, 3840, 2160, 600, 340, true}},
                 {{4480, 0, 3840, 2160, 600, 340},
                  {0, 0, 1920, 1080, 510, 287},
                  {1920, 0, 2560, 1440, 600, 340}}},
        // A landscape panel shown in portrait: its width in pixels is its
        // height in millimetres.
        ListCase{"TurnedPanel", {{0, 0, 2160, 3840, 600, 340, false}}, {{0, 0, 2160, 3840, 340, 600}}},
        ListCase{"UpsideDownPanelStays", {{0, 0, 3840, 2160, 600, 340, false}}, {{0, 0, 3840, 2160, 600, 340}}},
        // A square either way, or no size at all: nothing to turn.
        ListCase{"SquarePixels", {{0, 0, 1200, 1200, 300, 250, false}}, {{0, 0, 1200, 1200, 300, 250}}},
        ListCase{"SquareMillimetres", {{0, 0, 1080, 1920, 60, 60, false}}, {{0, 0, 1080, 1920, 60, 60}}},
        ListCase{"NoMillimetres", {{0, 0, 1080, 1920, 0, 0, false}}, {{0, 0, 1080, 1920, 0, 0}}}),
    [](const testing::TestParamInfo<ListCase>& c) { return c.param.name; });

}  // namespace
}  // namespace lark::detail
