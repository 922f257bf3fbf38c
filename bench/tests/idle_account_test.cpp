// Adding up thread counters over a window in which threads come and go.
#include "idle_account.h"
#include "thread_rates.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

// One thread's counters; unnamed threads carry the process's name.
TaskSample task(pid_t tid, std::uint64_t runNs, std::uint64_t switches, const char* name = "prog",
                bool main = false)
{
    return {tid, runNs, switches, name, main};
}

// Counters are cumulative, so the reading at start is subtracted: thread 10 gives 2000 - 1000 and
// 9 - 5, thread 11 gives 700 - 500 and 4 - 2. An unchanged reading, as thread 11's last, adds
// nothing.
TEST(IdleAccount, CountsOnlyWhatHappenedInsideTheWindow)
{
    IdleAccount account;
    account.start({task(10, 1000, 5), task(11, 500, 2)});
    account.add({task(10, 1500, 6), task(11, 700, 4)});
    account.add({task(10, 2000, 9), task(11, 700, 4)});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 1000u + 200u);
    EXPECT_EQ(t.voluntarySwitches, 4u + 2u);
    EXPECT_EQ(t.threadsStarted, 0);
    EXPECT_EQ(t.threadsEnded, 0);
}

// Thread 12 is not in the opening sample, so its base is zero and its last reading, 400 ns and 7
// switches, counts in full, including what it spent before it was first seen. Thread 10 adds 200
// ns and 1 switch.
TEST(IdleAccount, ThreadsStartedInsideCountWhole)
{
    IdleAccount account;
    account.start({task(10, 1000, 5)});
    account.add({task(10, 1100, 5), task(12, 300, 3)});
    account.add({task(10, 1200, 6), task(12, 400, 7)});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 200u + 400u);
    EXPECT_EQ(t.voluntarySwitches, 1u + 7u);
    EXPECT_EQ(t.threadsStarted, 1);
}

// Thread 11 is missing from the last sample but keeps what it had reached, 150 - 100 ns and 2 - 1
// switches. What a thread does between its last sample and its end is not counted.
TEST(IdleAccount, ThreadsEndedCountUpToTheirLastSample)
{
    IdleAccount account;
    account.start({task(10, 1000, 5), task(11, 100, 1)});
    account.add({task(10, 1100, 5), task(11, 150, 2)});
    account.add({task(10, 1200, 6)});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 200u + 50u);
    EXPECT_EQ(t.voluntarySwitches, 1u + 1u);
    EXPECT_EQ(t.threadsEnded, 1);
}

// The counters fall from 5000 to 100 under the same id. They are unsigned, so a plain subtraction
// would wrap to a huge number; the expected result is zero.
TEST(IdleAccount, AReusedThreadIdNeverCountsBackwards)
{
    IdleAccount account;
    account.start({task(10, 5000, 50)});
    account.add({task(10, 100, 1)});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 0u);
    EXPECT_EQ(t.voluntarySwitches, 0u);
}

// Thread 11 belongs to the first window only and must not show up as started in the second. The
// base of thread 10 moves to 900, which leaves 1000 - 900.
TEST(IdleAccount, StartForgetsAnEarlierWindow)
{
    IdleAccount account;
    account.start({task(10, 0, 0)});
    account.add({task(10, 900, 9), task(11, 50, 1)});
    account.start({task(10, 900, 9)});
    account.add({task(10, 1000, 10)});
    const IdleTotals t = account.totals();
    EXPECT_EQ(t.runNs, 100u);
    EXPECT_EQ(t.threadsStarted, 0);
}

// Threads that share a name are summed; the main thread stays apart even
// when another thread carries its name, as unnamed threads do.
TEST(IdleAccount, ByThreadName)
{
    IdleAccount account;
    account.start({task(10, 1000, 5, "prog", true),
                   task(11, 100, 1, "prog", false),
                   task(12, 0, 0, "llvmpipe-0", false),
                   task(13, 0, 0, "llvmpipe-1", false)});
    account.add({task(10, 1400, 6, "prog", true),
                 task(11, 300, 4, "prog", false),
                 task(12, 50, 2, "llvmpipe-0", false),
                 task(13, 50, 2, "llvmpipe-1", false),
                 task(14, 80, 5, "prog", false)});  // started inside: counts whole
    // Groups come with the most wake-ups first: 8 for the two unnamed threads, 2 and 2 for the
    // llvmpipe ones, 1 for the main thread, although that one used the most CPU time.
    const auto groups = account.byThread();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "prog");
    EXPECT_FALSE(groups[0].main);
    EXPECT_EQ(groups[0].threads, 2);
    EXPECT_EQ(groups[0].runNs, 200u + 80u);
    EXPECT_EQ(groups[0].voluntarySwitches, 3u + 5u);
    // Two wake-ups each: ordered by name.
    EXPECT_EQ(groups[1].name, "llvmpipe-0");
    EXPECT_EQ(groups[2].name, "llvmpipe-1");
    EXPECT_TRUE(groups[3].main);
    EXPECT_EQ(groups[3].runNs, 400u);
    EXPECT_EQ(groups[3].voluntarySwitches, 1u);
    // The per-thread sums add up to the process's.
    std::uint64_t switches = 0;
    // 8 + 2 + 2 + 1 = 13, the same as adding up the five threads one by one.
    for (const auto& g : groups)
        switches += g.voluntarySwitches;
    EXPECT_EQ(switches, account.totals().voluntarySwitches);
}

// Thread 11 starts as "prog" and is "worker" when last sampled. All 3 of its switches go to the
// new name, and no group is left under the old one: the second group is the main thread.
TEST(IdleAccount, AThreadThatRenamesItselfCountsUnderItsLastName)
{
    IdleAccount account;
    account.start({task(10, 0, 0, "prog", true), task(11, 0, 0, "prog", false)});
    account.add({task(10, 0, 0, "prog", true), task(11, 10, 3, "worker", false)});
    const auto groups = account.byThread();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "worker");
    EXPECT_EQ(groups[0].voluntarySwitches, 3u);
}

TEST(ThreadRates, PerSecond)
{
    // 20,000,000 ns are 20 ms, over 10 s 2 ms per second; 30 switches give 3 per second.
    const auto rates = threadRates({{"gmain", false, 1, 20'000'000, 30}}, 10);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0].cpuMsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(rates[0].wakeupsPerSecond, 3.0);
    // A window of no length yields a rate of 0 instead of a division by zero.
    EXPECT_EQ(threadRates({{"gmain", false, 1, 5, 5}}, 0)[0].wakeupsPerSecond, 0);
}

// A thread missing from a round cost nothing in it: its median takes a 0.
TEST(ThreadRates, MediansOverRounds)
{
    const std::vector<std::vector<ThreadRates>> rounds = {
        {{"prog", true, 1, 1.0, 3.0}, {"gdbus", false, 1, 0.5, 9.0}},
        {{"prog", true, 1, 3.0, 2.0}, {"gdbus", false, 1, 0.1, 1.0}, {"pool", false, 2, 0.2, 4.0}},
        {{"prog", true, 1, 2.0, 1.0}, {"gdbus", false, 1, 0.3, 5.0}},
    };
    // Each figure has its own median, so a row need not match one round: prog takes its wake-ups,
    // 2 of 3, 2, 1, from the second round and its CPU time, 2 of 1, 3, 2, from the third. Rows are
    // ordered by median wake-ups: 5, 2, 0.
    const auto medians = medianOverRounds(rounds);
    ASSERT_EQ(medians.size(), 3u);
    EXPECT_EQ(medians[0].name, "gdbus");
    EXPECT_DOUBLE_EQ(medians[0].wakeupsPerSecond, 5.0);
    EXPECT_DOUBLE_EQ(medians[0].cpuMsPerSecond, 0.3);
    EXPECT_EQ(medians[1].name, "prog");
    EXPECT_TRUE(medians[1].main);
    EXPECT_DOUBLE_EQ(medians[1].wakeupsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(medians[1].cpuMsPerSecond, 2.0);
    EXPECT_EQ(medians[2].name, "pool");
    // The thread count is not pulled down by the rounds without the thread, unlike the rates.
    EXPECT_EQ(medians[2].threads, 2);
    EXPECT_DOUBLE_EQ(medians[2].wakeupsPerSecond, 0.0);  // 0, 4, 0
    EXPECT_TRUE(medianOverRounds({}).empty());
}

}  // namespace
}  // namespace bench
