// The report's later parts: the wake-ups per thread, the figures of every
// round, the traced rounds and the accessibility rounds.
#include "report.h"

#include "report_text.h"
#include "thread_rates.h"

#include <cmath>

namespace bench {
namespace {

// "+started/-ended" threads over the idle window.
std::string threadChanges(const IdleTotals& idle)
{
    std::string out = "+";  // not "+" + to_string(): GCC 12 warns wrongly at -O3
    out += std::to_string(idle.threadsStarted);
    out += "/-";
    out += std::to_string(idle.threadsEnded);
    return out;
}

// How the program ended, or "-" when it was not asked to.
std::string exitText(const RunFigures& r)
{
    return r.exitStatus.empty() ? "-" : r.exitStatus;
}

// A run's Tabs: "median / p90", with the missed and the upper bounds noted.
std::string tabText(const RunFigures& r)
{
    // Both conditions matter: with no samples but some missed presses, the text still goes on to
    // report the misses. A run with neither shows its problem, or "-" when there is none to show.
    if (r.tabMs.empty() && r.tabsMissed == 0)
        return r.tabProblem.empty() ? "-" : r.tabProblem;
    // The samples alone feed the two numbers, so missed presses don't move them. With samples 10,
    // 12 and 30 this reads "12.00 / 30.00", as the nearest rank for 90 % of three values is the
    // third.
    std::string out = format("%.2f", median(r.tabMs)) + " / " + format("%.2f", percentile(r.tabMs, 90));
    if (r.tabsMissed > 0)
        out += ", " + std::to_string(r.tabsMissed) + " missed";
    if (r.tabsUpperBound > 0)
        out += ", " + std::to_string(r.tabsUpperBound) + " at most";
    // A problem can come along with usable samples, so it is appended here instead of replacing
    // the numbers.
    if (!r.tabProblem.empty())
        out += ", " + r.tabProblem;
    return out;
}

// A run's click: "frames, fps".
std::string tapText(const RunFigures& r)
{
    // A run without a click has no frame count or rate to print, so the cell gives the reason, or
    // "-" when none was recorded.
    if (!r.tapped)
        return r.tapProblem.empty() ? "-" : r.tapProblem;
    // The span in brackets lets a reader judge the rate: 12 frames at 59.8 fps over 184 ms come
    // out as "12, 59.8 (184 ms)".
    return std::to_string(r.tapFrames) + ", " + format("%.1f", r.tapFps) + " (" +
           format("%.0f", r.tapSpanMs) + " ms)";
}

}  // namespace

// Builds one table per scale, with rows grouped by program in the order of kContenders. Each
// program's successful rounds are collected first and handed together to medianOverRounds, whose
// entries become the rows.
std::string threadSection(const ReportInput& in)
{
    std::string out;
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        out += "\n#### Idle wake-ups per thread, scale " + std::to_string(kScales[s]) + "\n\n";
        out += head({"Program", "Thread", "Threads", "Wake-ups (per s)", "CPU (ms per s)"},
                    {false, false, true, true, true});
        for (const Contender c : kContenders) {
            std::vector<std::vector<ThreadRates>> rounds;
            for (const RunFigures& r : in.runs[indexOf(c)][s]) {
                // A failed run is left out altogether; an empty thread list in its place would
                // count as a round in which no thread was seen.
                if (r.ok)
                    rounds.push_back(r.threads);
            }
            for (const ThreadRates& t : medianOverRounds(rounds)) {
                // The main thread is marked in the text so that it can be told from other threads,
                // whatever its own name is.
                const std::string name = t.main ? "main (" + t.name + ")" : t.name;
                out += row({contenderName(c), name, std::to_string(t.threads),
                            format("%.2f", t.wakeupsPerSecond), format("%.2f", t.cpuMsPerSecond)});
            }
        }
    }
    return out;
}

// Lists the runs one by one, with no median taken across rounds. The round is the outermost loop,
// then the scale, then the program, so the programs of one round and scale stand next to each
// other for comparison.
std::string roundsSection(const ReportInput& in)
{
    std::string out = "\n#### Every round\n\n";
    out += head({"Round", "Scale", "Program", "Start-up (ms)", "Frame", "VmRSS (MiB)", "Pss (MiB)",
                 "CPU (ms/s)", "Wake-ups (/s)", "Frames (/s)", "Threads +/-", "Tab median / p90 (ms)",
                 "Click: frames, fps", "End"},
                {false, false, false, true, true, true, true, true, true, true, true, false, false, false});
    for (int round = 0; round < in.rounds; ++round) {
        for (std::size_t s = 0; s < kScales.size(); ++s) {
            for (const Contender c : kContenders) {
                const auto& runs = in.runs[indexOf(c)][s];
                // The list is empty for a program that was not built and may be shorter than the
                // number of rounds, so the index is checked before use. Such a round gets no row
                // at all, unlike a failed one.
                if (static_cast<std::size_t>(round) >= runs.size())
                    continue;
                const RunFigures& r = runs[static_cast<std::size_t>(round)];
                const std::string n = std::to_string(round + 1), scale = std::to_string(kScales[s]);
                if (!r.ok) {
                    // The 14 cells must match the 14 titles above, and index 13 is the "End"
                    // column. Adding a column means changing this count, that index, the alignment
                    // list and the successful row below together. The reason for the failure takes
                    // the start-up column, and the measurements stay blank so that no unmeasured
                    // zero is shown.
                    std::vector<std::string> cells(14, "");
                    cells[0] = n;
                    cells[1] = scale;
                    cells[2] = contenderName(c);
                    cells[3] = "failed: " + r.problem;
                    cells[13] = exitText(r);
                    out += row(cells);
                    continue;
                }
                // The cells follow the order of the titles. A start-up time that is an upper bound
                // is marked "(at most)", since the frame may have been complete earlier.
                out += row({n, scale, contenderName(c),
                            format("%.1f", r.startupMs) + (r.startupUpperBound ? " (at most)" : ""),
                            std::to_string(r.startupFrame), format("%.1f", figure::rssMiB(r)),
                            format("%.1f", figure::pssMiB(r)), format("%.2f", r.cpuMsPerSecond),
                            format("%.1f", r.wakeupsPerSecond), format("%.2f", r.framesPerSecond),
                            threadChanges(r.idle), tabText(r), tapText(r), exitText(r)});
            }
        }
    }
    return out;
}

// Returns an empty string when no scale has traced rounds, so the caller can append the result
// without a check of its own.
std::string tracedSection(const ReportInput& in)
{
    std::string out;
    for (std::size_t s = 0; s < kScales.size(); ++s) {
        // Skipping before the heading is written keeps a scale without traced rounds from leaving
        // an empty table behind.
        if (in.traced[s].empty())
            continue;
        out += "\n#### Traced rounds (Brimlark, LARK_TRACE=1), scale " + std::to_string(kScales[s]) + "\n\n";
        out += head({"Round", "Clock frames", "Median (ms)", "p95 (ms)", "Frames seen (damage)",
                     "Frames traced", "End"},
                    {false, true, true, true, true, true, false});
        for (std::size_t i = 0; i < in.traced[s].size(); ++i) {
            const RunFigures& r = in.traced[s][i];
            if (!r.ok) {
                // Four blank cells pad the row to the table's seven columns, which keeps the exit
                // status under "End".
                out += row({std::to_string(i + 1), "failed: " + r.problem, "", "", "", "", exitText(r)});
                continue;
            }
            // The clock frames are the number of latency samples behind the median and the p95, so
            // a reader can see how much the two rest on.
            out += row({std::to_string(i + 1), std::to_string(r.clockLatencyMs.size()),
                        format("%.2f", median(r.clockLatencyMs)),
                        format("%.2f", percentile(r.clockLatencyMs, 95)),
                        std::to_string(r.damageFrames), std::to_string(r.tracedFrames), exitText(r)});
        }
    }
    return out;
}

// Sets the medians of three groups of rounds side by side. There is no check for absent
// accessibility rounds: their columns would then read "n/a" and the ratio "-", so the caller
// decides whether the section belongs in the report.
std::string accessibilitySection(const ReportInput& in)
{
    // The baseline comes from the ordinary rounds at the first entry of kScales, which has to be
    // scale 1 for the heading below to hold.
    const auto& plain = in.runs[indexOf(Contender::Brimlark)][0];
    std::string out = "\n#### Brimlark with the accessibility bus, scale 1\n\n";
    out += head({"Figure", "No session bus", "Accessibility off", "Accessibility on", "On / no bus"},
                {false, true, true, true, true});
    // Each row applies the same figure to all three groups. The last column divides one median by
    // another instead of pairing rounds, so the groups may differ in size: medians of 200 without
    // a bus and 250 with accessibility on give 1.25. A missing median or a baseline of zero leaves
    // no ratio, and the cell shows "-".
    const auto figureRow = [&](const std::string& name, const Figure& f, const char* fmt) {
        const auto none = medianOf(perRound(plain, f));
        const auto off = medianOf(perRound(in.a11yOff, f));
        const auto on = medianOf(perRound(in.a11yOn, f));
        const std::optional<double> ratio =
            none && on && *none > 0 ? std::optional<double>(*on / *none) : std::nullopt;
        return row({name, format(fmt, none), format(fmt, off), format(fmt, on), format("%.2f", ratio, "-")});
    };
    out += figureRow("Start-up to first complete frame (ms)", figure::startupMs, "%.1f");
    out += figureRow("Resident memory, VmRSS (MiB)", figure::rssMiB, "%.1f");
    out += figureRow("Proportional memory, Pss (MiB)", figure::pssMiB, "%.1f");
    out += figureRow("Idle CPU, all threads (ms per s)", figure::idleCpu, "%.2f");
    out += figureRow("Idle wake-ups, all threads (per s)", figure::idleWakeups, "%.1f");
    out += figureRow("Idle frames on screen (per s)", figure::idleFrames, "%.2f");
    out += "\nOff and on run on a session bus of the runner's own with at-spi2-core's launcher, "
           "accessibility bus and registry, org.a11y.Status IsEnabled set false or true before each "
           "round; no assistive technology listens.\n";
    return out;
}

}  // namespace bench
