// Reading the shell's trace, /proc text and the order statistics.
#include "proc_reader.h"
#include "statistics.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
                             "lark: frame 1 layout=1 draw=fast request-to-present=1ms",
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

TEST(ProcText, ReadsThisProcess)
{
    const auto memory = readMemory(getpid());
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->rssKb, 0);
    EXPECT_GT(memory->pssKb, 0);
    const auto tasks = sampleTasks(getpid());
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.front().tid > 0, true);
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

}  // namespace
}  // namespace bench
