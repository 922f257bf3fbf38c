// Reading the shell's trace, /proc text and the order statistics.
#include "proc_reader.h"
#include "statistics.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace bench {
namespace {

TEST(TraceLines, ParsesTheFrameLineWhateverTimingsItCarries)
{
    struct Case {
        const char* line;
        unsigned long number;
        bool layout;
        double latency;
    };
    const Case cases[] = {
        {"lark: frame 12 layout=1 build+draw=0.861ms request-to-present=1.250ms", 12, true, 1.25},
        {"lark: frame 3 layout=0 build=0.063ms draw=6.223ms present=0.839ms request-to-present=7.141ms",
         3, false, 7.141},
        {"lark: frame 7 request-to-present=0.5ms layout=1", 7, true, 0.5},
        // Fields the runner does not know are skipped, whatever they hold.
        {"lark: frame 9 layout=0 build=0.1ms draw=fast request-to-present=2.0ms damage=100x35 "
         "swap=copy-sub-buffer",
         9, false, 2.0},
    };
    for (const Case& c : cases) {
        const auto f = parseTraceLine(c.line);
        ASSERT_TRUE(f) << c.line;
        EXPECT_EQ(f->number, c.number) << c.line;
        EXPECT_EQ(f->layout, c.layout) << c.line;
        EXPECT_DOUBLE_EQ(f->requestToPresentMs, c.latency) << c.line;
    }
}

TEST(TraceLines, RefusesOtherLines)
{
    for (const char* line : {"", "Refresh", "lark: frame 1 layout=2 build=1ms request-to-present=1ms",
                             "lark: frame 1 layout=1 build=1ms",
                             "lark: frame 1 build=1ms request-to-present=1ms",
                             "lark: frame 1 layout=1 build=1ms request-to-present=1ms extra",
                             "lark: frame 1 layout=1 =1ms request-to-present=1ms",
                             "lark: frame 1 layout=one request-to-present=1ms",
                             "lark: frame 1 layout=1 request-to-present=1",
                             "lark: frame 1 layout=1 request-to-present=soonms",
                             "lark: frame x layout=1 request-to-present=1ms",
                             "lark: drawing thread: context current in 1.481ms, renderer ready in 1.436ms",
                             "xlark: frame 1 layout=1 build=1ms request-to-present=1ms"})
        EXPECT_FALSE(parseTraceLine(line)) << line;
}

TEST(TraceLines, TakesOnlyCompleteFrameLines)
{
    const std::string text =
        "lark: drawing thread: context current in 1.5ms, renderer ready in 1.4ms\n"
        "lark: frame 1 layout=1 build+draw=3.0ms request-to-present=9.0ms\n"
        "Refresh\n"
        "lark: frame 2 layout=0 build+draw=1.0ms request-to-present=2.0ms\n"
        "lark: frame 3 layout=1 build+dr";
    const auto frames = traceFrames(text);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].number, 1u);
    EXPECT_EQ(frames[1].number, 2u);
    EXPECT_FALSE(frames[1].layout);
}

TEST(TraceLines, CoalescesDamageEventsPerFrame)
{
    EXPECT_EQ(coalesceFrames({}, 0.004).size(), 0u);
    // Two events of one frame, a frame a second later, two more 20 ms apart.
    const auto frames = coalesceFrames({0.100, 0.1015, 1.100, 2.100, 2.120}, 0.004);
    EXPECT_EQ(frames, (std::vector<double>{0.100, 1.100, 2.100, 2.120}));
}

TEST(ProcText, ReadsFields)
{
    const std::string status =
        "Name:\tbrimlark\nVmRSS:\t   51234 kB\nThreads:\t7\nvoluntary_ctxt_switches:\t42\n"
        "nonvoluntary_ctxt_switches:\t3\n";
    EXPECT_EQ(parseKbField(status, "VmRSS"), 51234);
    EXPECT_EQ(parseKbField(status, "Threads"), std::nullopt);  // not in kB
    EXPECT_EQ(parseKbField(status, "VmRS"), std::nullopt);     // a prefix is not the name
    EXPECT_EQ(parseCountField(status, "voluntary_ctxt_switches"), 42u);
    EXPECT_EQ(parseCountField(status, "nonvoluntary_ctxt_switches"), 3u);
    EXPECT_EQ(parseCountField(status, "Missing"), std::nullopt);
    EXPECT_EQ(parseSchedstatRunNs("123456789 2000 17\n"), 123456789u);
    EXPECT_EQ(parseSchedstatRunNs(""), std::nullopt);
}

// utime and stime are fields 14 and 15 counted from the last ')': the
// command name may hold blanks and parentheses of its own.
TEST(ProcText, ReadsUtimePlusStimeFromStat)
{
    struct Case {
        const char* text;
        std::optional<unsigned long long> ticks;
    };
    const Case cases[] = {
        {"1234 (sway) S 1 1234 1234 0 -1 4194560 1000 0 0 0 150 75 0 0 20 0 1 0 100 0 0\n", 225},
        {"77 (a b) c) R 1 77 77 0 -1 0 5 0 0 0 3 4 0 0 20 0 1 0 100 0 0", 7},
        {"77 (x (y)) S 1 77 77 0 -1 0 5 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n", 0},
        // Nothing past stime is needed.
        {"9 (sway) S 1 9 9 0 -1 0 5 0 0 0 10 20", 30},
        {"9 (sway) S 1 9 9 0 -1 0 5 0 0 0 10\n", std::nullopt},  // stime missing
        {"9 (sway) S 1 9 9 0 -1 0 5 0 0 0 10 x2 0", std::nullopt},
        {"9 (sway) S 1 9 9 0 -1 0 5 0 0 0 -1 2 0", std::nullopt},
        {"9 sway S 1 9 9 0 -1 0 5 0 0 0 10 20 0", std::nullopt},  // no name
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseStatCpuTicks(c.text), c.ticks) << c.text;
    EXPECT_TRUE(readStatCpuMs(getpid()));
    EXPECT_FALSE(readStatCpuMs(-1));
}

TEST(ProcText, ReadsThisProcess)
{
    const auto memory = readMemory(getpid());
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->rssKb, 0);
    EXPECT_GT(memory->pssKb, 0);
    const auto tasks = sampleTasks(getpid());
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.front().tid > 0, true);
    // The first thread is marked and named like the process.
    const auto main = std::find_if(tasks.begin(), tasks.end(), [](const TaskSample& t) { return t.main; });
    ASSERT_NE(main, tasks.end());
    EXPECT_EQ(main->tid, getpid());
    EXPECT_EQ(main->name, readProcFile("/proc/self/comm").value_or("?").substr(0, main->name.size()));
    EXPECT_FALSE(main->name.empty());
    EXPECT_EQ(main->name.find('\n'), std::string::npos);
    EXPECT_FALSE(readMemory(-1));
}

TEST(Statistics, MedianAndPercentile)
{
    EXPECT_EQ(median({}), 0);
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    EXPECT_EQ(percentile(hundred, 95), 95);
    EXPECT_EQ(percentile(hundred, 100), 100);
    EXPECT_EQ(percentile({7, 1, 5}, 95), 7);
    EXPECT_EQ(percentile({7}, 0), 7);
}

// Per-round ratios pair the rounds up first; a round without both figures
// is left out rather than paired with another round's.
TEST(Statistics, MedianOfPerRoundRatios)
{
    EXPECT_EQ(medianOfRatios({2.0, 3.0, 8.0}, {1.0, 2.0, 2.0}), 2.0);  // 2, 1.5, 4
    // Round 2 lacks its denominator, round 3 its numerator, round 4's is 0.
    EXPECT_EQ(medianOfRatios({2.0, 5.0, std::nullopt, 1.0, 6.0}, {1.0, std::nullopt, 2.0, 0.0, 2.0}), 2.5);
    EXPECT_EQ(medianOfRatios({1.0}, {}), std::nullopt);
    EXPECT_EQ(medianOfRatios({std::nullopt}, {1.0}), std::nullopt);
    // The ratio of medians would differ: drift across rounds stays out.
    EXPECT_EQ(medianOfRatios({1.0, 10.0, 100.0}, {2.0, 20.0, 200.0}), 0.5);
}

TEST(Statistics, SmallerPerRound)
{
    const PerRound smaller = smallerPerRound({1.0, 5.0, std::nullopt, 4.0}, {2.0, 3.0, 1.0});
    ASSERT_EQ(smaller.size(), 4u);
    EXPECT_EQ(smaller[0], 1.0);
    EXPECT_EQ(smaller[1], 3.0);
    EXPECT_EQ(smaller[2], std::nullopt);  // only one of the two
    EXPECT_EQ(smaller[3], std::nullopt);
}

}  // namespace
}  // namespace bench
