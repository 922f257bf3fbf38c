/*
 * Turns the figures of all rounds into one Markdown text. markdownReport appends the sections in
 * reading order, and the sections build their tables row by row from strings. Figures are picked
 * by program and scale index, reduced to one value per round and then to a median; most targets
 * compare two such series round by round and mark the result, while the scale tables put the
 * programs side by side. An empty list of runs stands for a program that was not built, an absent
 * value for a figure that could not be had, and the two print differently.
 */
#include "report.h"

#include "report_text.h"

#include <cmath>

namespace bench {
namespace {

// Today's ratios against the baseline (README), for the reader to compare.
constexpr double kTodayStartupRatio = 1.01;
// Both ratios are only printed beside the limit; pass or miss is decided against 1.10.
constexpr double kTodayRssRatio = 1.02;

// `scale` is an index into kScales, not the scale itself: 0 stands for scale 1 and 1 for scale 2.
// The same index selects the traced runs.
const std::vector<RunFigures>& runsOf(const ReportInput& in, Contender c, std::size_t scale)
{
    return in.runs[indexOf(c)][scale];
}

std::string scaleName(std::size_t scale)
{
    return std::to_string(kScales[scale]);
}

// "pass", "miss", or why there is no mark.
std::string mark(std::optional<double> value, bool pass)
{
    // The absent value is tested first, so a missing figure never reads as a miss even though its
    // `pass` is false.
    return !value ? "n/a (no figures)" : pass ? "pass" : "miss";
}

// A target on Brimlark's figure against another series of the same rounds:
// the median of the per-round ratios, at most `limit`.
std::string ratioTarget(const std::string& name, const std::string& scale, const PerRound& mine,
                        const PerRound& theirs, const char* fmt, double limit, const std::string& limitText)
{
    // This can differ from the ratio of the two medians shown beside it: 1, 4, 9 against 2, 3, 10
    // gives the ratios 0.50, 1.33 and 0.90, so 0.90, while the medians 4 and 3 would give 1.33.
    const auto ratio = medianOfRatios(mine, theirs);
    // The limit is tested on the unrounded ratio: 1.004 prints as 1.00 and still misses a limit of
    // 1.00.
    return row({name, scale, format(fmt, medianOf(mine)), format(fmt, medianOf(theirs)),
                format("%.2f", ratio), limitText, mark(ratio, ratio && *ratio <= limit)});
}

// A ratio shown for the lead to judge, without a mark.
std::string ratioInfo(const std::string& name, const std::string& scale, const PerRound& mine,
                      const PerRound& theirs, const char* fmt, const std::string& note)
{
    const auto ratio = medianOfRatios(mine, theirs);
    return row({name, scale, format(fmt, medianOf(mine)), format(fmt, medianOf(theirs)),
                format("%.2f", ratio), note, "info"});
}

// A target on a figure of Brimlark's own.
std::string ownTarget(const std::string& name, const std::string& scale, std::optional<double> value,
                      const char* fmt, bool pass, const std::string& limitText)
{
    // The caller decides `pass`, because these limits do not all point the same way: the tap's
    // frame rate has a lower bound, latencies have an upper one and idle frames must lie in a
    // band.
    return row({name, scale, format(fmt, value), "-", "-", limitText, mark(value, pass)});
}

std::string targetsSection(const ReportInput& in)
{
    std::string out = "#### Targets\n\n";
    out += "Ratios are medians of per-round ratios: each round's Brimlark figure over the other "
           "figure of the same round.\n\n";
    out += head({"Target", "Scale", "Brimlark", "Against", "Ratio", "Limit", "Result"},
                {false, false, true, true, true, false, false});
    // Both helpers keep one value per round instead of a single median, because the ratios below
    // have to pair figures of the same round.
    const auto of = [&](Contender c, std::size_t s, const Figure& f) {
        return perRound(runsOf(in, c, s), f);
    };
    const auto mine = [&](std::size_t s, const Figure& f) { return of(Contender::Brimlark, s, f); };

    // Brimlark stands on both sides here, index 1 over index 0. 4.4 ms per s at scale 2 against
    // 4.0 at scale 1 gives 1.10 and passes.
    out += ratioTarget("Idle CPU at scale 2 against scale 1 (ms per s)", "2 / 1", mine(1, figure::idleCpu),
                       mine(0, figure::idleCpu), "%.2f", 1.15, "<= 1.15");
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        // The cheaper one is chosen anew in each round: GTK 3 at 5 and Qt 5 at 6, then 7 and 4,
        // give the series 5, 4. The Against column therefore shows the median of a mixed series,
        // which need not be either program's own median.
        const PerRound cheaper =
            smallerPerRound(of(Contender::Gtk3, s, figure::idleCpu), of(Contender::Qt5, s, figure::idleCpu));
        out += ratioTarget("Idle CPU against the cheaper of GTK 3 and Qt 5 (ms per s)", scaleName(s),
                           mine(s, figure::idleCpu), cheaper, "%.2f", 1.0, "<= 1.00");
    }
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        out += ratioTarget("Idle wake-ups against GTK 3 (per s)", scaleName(s), mine(s, figure::idleWakeups),
                           of(Contender::Gtk3, s, figure::idleWakeups), "%.1f", 1.0, "<= 1.00");
    }
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        out += ratioTarget("Tab to changed pixels, median, against Qt 5 (ms)", scaleName(s),
                           mine(s, figure::tabMedianMs), of(Contender::Qt5, s, figure::tabMedianMs), "%.2f",
                           1.0, "<= 1.00");
    }
    char today[64];
    // The buffer serves both baseline targets in turn; ratioTarget takes the text as a string and
    // has built its row before the buffer is written again.
    std::snprintf(today, sizeof today, "<= 1.10 (before: %.2f)", kTodayStartupRatio);
    out += ratioTarget("Start-up against the baseline (ms)", "1", mine(0, figure::startupMs),
                       of(Contender::Baseline, 0, figure::startupMs), "%.1f", 1.10, today);
    std::snprintf(today, sizeof today, "<= 1.10 (before: %.2f)", kTodayRssRatio);
    out += ratioTarget("VmRSS against the baseline (MiB)", "1", mine(0, figure::rssMiB),
                       of(Contender::Baseline, 0, figure::rssMiB), "%.1f", 1.10, today);
    // At scale 2 the baseline is shown for information only; the limits above apply to scale 1.
    out += ratioInfo("Start-up against the baseline (ms)", "2", mine(1, figure::startupMs),
                     of(Contender::Baseline, 1, figure::startupMs), "%.1f", "-");
    out += ratioInfo("VmRSS against the baseline (MiB)", "2", mine(1, figure::rssMiB),
                     of(Contender::Baseline, 1, figure::rssMiB), "%.1f", "-");
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        const auto fps = medianOf(mine(s, figure::tapFps));
        out += ownTarget("Tap effect (frames per s)", scaleName(s), fps, "%.1f", fps && *fps >= 54,
                         ">= 54 (60)");
    }
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        // The band around 1 leaves room for a window that ran slightly longer than asked: 10
        // frames in 10.1 s is 0.99 and passes, while one extra frame in 10 s is 1.10 and misses.
        const auto frames = medianOf(mine(s, figure::idleFrames));
        out += ownTarget("Idle frames on screen (per s)", scaleName(s), frames, "%.2f",
                         frames && std::fabs(*frames - 1.0) < 0.05, "exactly 1");
    }
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        // Latencies are pooled as single values, so a round with more clock frames weighs more
        // than one with few.
        std::vector<double> all;
        for (const RunFigures& r : in.traced[s])
            all.insert(all.end(), r.clockLatencyMs.begin(), r.clockLatencyMs.end());
        std::optional<double> med, p95;
        if (!all.empty()) {
            med = median(all);
            p95 = percentile(all, 95);
        }
        out += ownTarget("Clock latency, median (ms)", scaleName(s), med, "%.2f", med && *med <= 16.7,
                         "<= 16.7");
        out += ownTarget("Clock latency, 95th percentile (ms)", scaleName(s), p95, "%.2f",
                         p95 && *p95 <= 16.7, "<= 16.7");
    }
    return out;
}

// One row of the side-by-side table: the median of `f` for each program.
std::string sideBySideRow(const ReportInput& in, std::size_t s, const std::string& name, const Figure& f,
                          const char* fmt)
{
    std::vector<std::string> cells{name};
    for (const Contender c : kContenders) {
        const auto& runs = runsOf(in, c, s);
        // No runs at all prints "not built"; runs without this figure print "-".
        cells.push_back(runs.empty() ? "not built" : format(fmt, medianOf(perRound(runs, f)), "-"));
    }
    return row(cells);
}

std::string scaleSection(const ReportInput& in, std::size_t s)
{
    const int scale = kScales[s];
    std::string out = "\n#### Scale " + scaleName(s) + ": " + std::to_string(900 * scale) + "x" +
                      std::to_string(600 * scale) + "\n\n";
    std::vector<std::string> titles{"Figure (median over the rounds)"};
    // Must grow in step with titles: one alignment flag for each column, the first one
    // left-aligned for the names.
    std::vector<bool> right{false};
    for (const Contender c : kContenders) {
        titles.push_back(contenderName(c));
        right.push_back(true);
    }
    out += head(titles, right);
    out += sideBySideRow(in, s, "Start-up to first complete frame (ms)", figure::startupMs, "%.1f");
    out += sideBySideRow(in, s, "Resident memory, VmRSS (MiB)", figure::rssMiB, "%.1f");
    out += sideBySideRow(in, s, "Proportional memory, Pss (MiB)", figure::pssMiB, "%.1f");
    out += sideBySideRow(in, s, "Idle CPU, all threads (ms per s)", figure::idleCpu, "%.2f");
    out += sideBySideRow(in, s, "Idle wake-ups, all threads (per s)", figure::idleWakeups, "%.1f");
    out += sideBySideRow(in, s, "Threads", figure::threadCount, "%.0f");
    out += sideBySideRow(in, s, "Idle frames on screen (per s)", figure::idleFrames, "%.2f");
    // Tabs pooled over the rounds.
    const auto tabRow = [&](const std::string& name, double p) {
        // Every Tab counts alike here, while the target takes a median per round first, so the two
        // can differ: three rounds with the times 10, 10, 10, then 20, then 30 pool to a median of
        // 10, but their round medians 10, 20, 30 give 20.
        std::vector<std::string> cells{name};
        for (const Contender c : kContenders) {
            const auto& runs = runsOf(in, c, s);
            const auto all = allTabs(runs);
            cells.push_back(runs.empty() ? "not built"
                            : all.empty() ? "-"
                                          : format("%.2f", p == 50 ? median(all) : percentile(all, p)));
        }
        return row(cells);
    };
    out += tabRow("Tab to changed pixels, median (ms)", 50);
    out += tabRow("Tab to changed pixels, 90th percentile (ms)", 90);
    {
        std::vector<std::string> cells{"Tabs timed / missed"};
        for (const Contender c : kContenders) {
            const auto& runs = runsOf(in, c, s);
            // Misses are summed over the rounds, from successful runs only. A window without
            // buttons shows "-" instead of "0 / 0", which would look like a test that was run.
            int missed = 0;
            for (const RunFigures& r : runs)
                missed += r.ok ? r.tabsMissed : 0;
            const auto timed = allTabs(runs).size();
            cells.push_back(runs.empty() ? "not built"
                            : !hasButtons(c) ? "-"
                                             : std::to_string(timed) + " / " + std::to_string(missed));
        }
        out += row(cells);
    }
    out += sideBySideRow(in, s, "Frames after a click on Refresh", figure::tapFrames, "%.0f");
    out += sideBySideRow(in, s, "Those frames per second", figure::tapFps, "%.1f");
    return out;
}

std::string notes(const ReportInput& in)
{
    char idle[32];
    std::snprintf(idle, sizeof idle, "%.0f s", in.idleSeconds);
    // The fixed numbers in this text repeat constants of the measuring code, such as 3 s for
    // kMemoryAfter and 250 ms for kSampleEvery in one_run.cpp, so a change there has to be made
    // here as well.
    std::string out = "\nStart-up runs from just before the program is started to the arrival of the XDamage "
                      "event of the first frame that equals the settled window everywhere but the clock. "
                      "Memory is read 3 s after that frame. The idle figures cover the next ";
    out += idle;
    out += ", with no input and no captures: CPU is the sum over all threads of the first field of "
           "/proc/<pid>/task/<tid>/schedstat; wake-ups are voluntary context switches (a thread "
           "blocked, then was woken), from the threads' status files, per thread name (comm) in the "
           "thread tables, the main thread apart; frames are damage events on the window, coalesced "
           "when less than 4 ms apart. Threads that start inside the window count whole, threads "
           "that end count up to their last sample (every 250 ms); a thread missing from a round "
           "counts 0 in the thread medians. Then, for the windows with buttons, " +
           std::to_string(in.tabs) +
           " Tab presses (XTest), a few after each clock frame, each once the window was still for "
           "60 ms and the last at most 600 ms after the frame: each is timed from sending it to the damage "
           "event after which the window, read back on every damage event, first differs from its "
           "capture just before the press (a press that shows nothing within 300 ms is missed). "
           "Then a click on Refresh right after a clock frame, with the pointer at rest over it: "
           "the frames until the window is still for 100 ms, and their rate from the first to the "
           "last. Clock latency is the shell's own request-to-present of the clock frames "
           "(layout=1) after start-up, from separate traced rounds, pooled over the rounds.\n\n";
    out += "Before the rounds each program is started once at scale 1 and ended at its first frame, "
           "unmeasured: the file cache then holds its libraries, and GTK 3 finds the GL visuals it "
           "probes on its first start on an X server (with Mesa's driver, about 55 MiB) stored "
           "on the root window, as on a desktop where a GTK program has run before. Qt 5's default "
           "style (Fusion) draws no focus on a flat button: its Tabs from one Download button to the "
           "next change no pixels and count as missed.\n\n";
    out += "Each round runs every program at scale 1 and at scale 2 (the order of the scales "
           "alternates from round to round, the order of the programs turns by one), under one "
           "X server without a window manager; the runner gives each new window the keyboard "
           "focus. Every program gets DISPLAY, LIBGL_ALWAYS_SOFTWARE=1, "
           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus and TZ=UTC, and besides:\n\n";
    for (const Contender c : kContenders)
        out += std::string("- ") + contenderName(c) + ": " + describeEnvironment(c) + "\n";
    return out;
}

}  // namespace

std::string markdownReport(const ReportInput& in)
{
    std::string out;
    out += "### Brimlark beside GTK 3, Qt 5 and a bare GLFW + OpenGL 2.1 window\n\n";
    out += "- Date: " + in.machine.date + "\n";
    out += "- Machine: " + in.machine.cpu + ", " + std::to_string(in.machine.cores) + " cores, " +
           in.machine.kernel + "\n";
    out += "- GL: " + in.gl + " (LIBGL_ALWAYS_SOFTWARE=1) under Xvfb " + in.screen + "\n";
    // The traced count is taken from the first scale and printed for each scale, which holds as
    // long as both were traced equally often.
    out += "- Rounds: " + std::to_string(in.rounds) + " of each program at each scale, interleaved, plus " +
           std::to_string(in.traced[0].size()) +
           " traced rounds of Brimlark at each scale for the clock latency\n\n";
    out += targetsSection(in);
    for (std::size_t s = 0; s < kScales.size(); ++s)
        out += scaleSection(in, s);
    out += threadSection(in);
    // One of the two series is enough to show the section; with neither, the report leaves it out.
    if (!in.a11yOn.empty() || !in.a11yOff.empty())
        out += accessibilitySection(in);
    out += roundsSection(in);
    out += tracedSection(in);
    out += notes(in);
    return out;
}

}  // namespace bench
