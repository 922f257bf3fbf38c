// The compositor's CPU per clock tick of a window, net of its own floor.
#include "compositor_cost.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

// Each round's figure is taken against the floor of the same round, not the
// median floor: the floor drifts with the machine's load from round to round.
TEST(CompositorCost, NetPerTickPairsEachRoundWithItsOwnFloor)
{
    const PerRound net = netPerTick({0.9, 2.4, 1.1}, {0.4, 1.9, 0.6}, 1);
    ASSERT_EQ(net.size(), 3u);
    for (const auto& n : net)
        EXPECT_NEAR(*n, 0.5, 1e-12);
}

TEST(CompositorCost, NetPerTickDividesByTheTicksOfASecond)
{
    const PerRound net = netPerTick({3.0}, {1.0}, 2);
    EXPECT_NEAR(*net.at(0), 1.0, 1e-12);
}

TEST(CompositorCost, NetPerTickLeavesOutRoundsWithoutBothFigures)
{
    const PerRound net = netPerTick({1.0, std::nullopt, 2.0, 3.0}, {0.5, 0.5, std::nullopt}, 1);
    ASSERT_EQ(net.size(), 4u);
    EXPECT_NEAR(*net[0], 0.5, 1e-12);
    EXPECT_EQ(net[1], std::nullopt);  // no figure with the window
    EXPECT_EQ(net[2], std::nullopt);  // no floor
    EXPECT_EQ(net[3], std::nullopt);  // no floor round at all
}

// Below the floor's movement a window's cost comes out negative, and is
// shown so rather than clamped to a zero that was not measured.
TEST(CompositorCost, NetPerTickKeepsANegativeDifference)
{
    EXPECT_NEAR(*netPerTick({0.3}, {0.5}, 1).at(0), -0.2, 1e-12);
}

TEST(CompositorCost, NoTicksNoFigure)
{
    const PerRound net = netPerTick({1.0, 2.0}, {0.5, 0.5}, 0);
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net[0], std::nullopt);
    EXPECT_EQ(net[1], std::nullopt);
}

}  // namespace
}  // namespace bench
