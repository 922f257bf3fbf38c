// Adding up thread counters over a window in which threads come and go.
#include "idle_account.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(IdleAccount, CountsOnlyWhatHappenedInsideTheWindow)
{
    IdleAccount account;
    account.start({{10, 1000, 5}, {11, 500, 2}});
    account.add({{10, 1500, 6}, {11, 700, 4}});
    account.add({{10, 2000, 9}, {11, 700, 4}});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 1000u + 200u);
    EXPECT_EQ(t.voluntarySwitches, 4u + 2u);
    EXPECT_EQ(t.threadsStarted, 0);
    EXPECT_EQ(t.threadsEnded, 0);
}

TEST(IdleAccount, ThreadsStartedInsideCountWhole)
{
    IdleAccount account;
    account.start({{10, 1000, 5}});
    account.add({{10, 1100, 5}, {12, 300, 3}});
    account.add({{10, 1200, 6}, {12, 400, 7}});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 200u + 400u);
    EXPECT_EQ(t.voluntarySwitches, 1u + 7u);
    EXPECT_EQ(t.threadsStarted, 1);
}

TEST(IdleAccount, ThreadsEndedCountUpToTheirLastSample)
{
    IdleAccount account;
    account.start({{10, 1000, 5}, {11, 100, 1}});
    account.add({{10, 1100, 5}, {11, 150, 2}});
    account.add({{10, 1200, 6}});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 200u + 50u);
    EXPECT_EQ(t.voluntarySwitches, 1u + 1u);
    EXPECT_EQ(t.threadsEnded, 1);
}

TEST(IdleAccount, AReusedThreadIdNeverCountsBackwards)
{
    IdleAccount account;
    account.start({{10, 5000, 50}});
    account.add({{10, 100, 1}});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 0u);
    EXPECT_EQ(t.voluntarySwitches, 0u);
}

TEST(IdleAccount, StartForgetsAnEarlierWindow)
{
    IdleAccount account;
    account.start({{10, 0, 0}});
    account.add({{10, 900, 9}, {11, 50, 1}});
    account.start({{10, 900, 9}});
    account.add({{10, 1000, 10}});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 100u);
    EXPECT_EQ(t.threadsStarted, 0);
}

}  // namespace
}  // namespace bench
