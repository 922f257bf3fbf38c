#include "report.h"

#include "statistics.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace bench {
namespace {

using Figure = std::function<double(const RunFigures&)>;

// The figure of every run that has figures.
std::vector<double> collect(const std::vector<RunFigures>& runs, const Figure& figure)
{
    std::vector<double> out;
    for (const RunFigures& r : runs) {
        if (r.ok)
            out.push_back(figure(r));
    }
    return out;
}

// One number in a printf format.
std::string format(const char* fmt, double v)
{
    char s[64];
    std::snprintf(s, sizeof s, fmt, v);
    return s;
}

// One Markdown table row.
std::string row(const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const std::string& c : cells)
        line += " " + c + " |";
    return line + "\n";
}

// A figure compared by the ratio of the medians, client over baseline.
std::string ratioRow(const std::string& name, const ReportInput& in, const Figure& figure,
                     const char* fmt, double limit, const char* target)
{
    const auto c = collect(in.client, figure), b = collect(in.baseline, figure);
    if (c.empty() || b.empty())
        return row({name, "n/a", "n/a", "n/a", target, "FAIL (no figures)"});
    const double cm = median(c), bm = median(b);
    const double ratio = bm > 0 ? cm / bm : INFINITY;
    const std::string result = limit <= 0 ? "info" : ratio <= limit ? "pass" : "FAIL";
    return row({name, format(fmt, cm), format(fmt, bm), format("%.2f", ratio), target, result});
}

// "+started/-ended" threads over the idle window.
std::string threadChanges(const IdleTotals& idle)
{
    char s[32];
    std::snprintf(s, sizeof s, "+%d/-%d", idle.threadsStarted, idle.threadsEnded);
    return s;
}

// How the program ended, or "-" when it was not asked to.
std::string exitText(const RunFigures& r)
{
    return r.exitStatus.empty() ? "-" : r.exitStatus;
}

// The medians of the client without a session bus (as in the rounds
// above), and on the desktop's bus with accessibility off and on.
std::string accessibilitySection(const ReportInput& in)
{
    std::string out = "\n#### Brimlark with the accessibility bus\n\n";
    out += row({"Figure", "No session bus", "Accessibility off", "Accessibility on", "On / no bus"});
    out += row({"---", "---:", "---:", "---:", "---:"});
    const auto figureRow = [&](const std::string& name, const Figure& figure, const char* fmt) {
        std::vector<std::string> cells{name};
        double none = 0, on = 0;
        for (const auto* runs : {&in.client, &in.a11yOff, &in.a11yOn}) {
            const auto values = collect(*runs, figure);
            const double m = values.empty() ? NAN : median(values);
            cells.push_back(values.empty() ? "n/a" : format(fmt, m));
            if (runs == &in.client)
                none = m;
            if (runs == &in.a11yOn)
                on = m;
        }
        cells.push_back(none > 0 && std::isfinite(on) ? format("%.2f", on / none) : "-");
        return row(cells);
    };
    out += figureRow("Start-up to first complete frame (ms)", [](const RunFigures& r) { return r.startupMs; }, "%.1f");
    out += figureRow("Resident memory, VmRSS (MiB)",
                     [](const RunFigures& r) { return static_cast<double>(r.rssKb) / 1024; }, "%.1f");
    out += figureRow("Proportional memory, Pss (MiB)",
                     [](const RunFigures& r) { return static_cast<double>(r.pssKb) / 1024; }, "%.1f");
    out += figureRow("Idle CPU, all threads (ms per s)", [](const RunFigures& r) { return r.cpuMsPerSecond; },
                     "%.2f");
    out += figureRow("Idle wake-ups, all threads (per s)", [](const RunFigures& r) { return r.wakeupsPerSecond; },
                     "%.1f");
    out += figureRow("Idle frames on screen (per s)", [](const RunFigures& r) { return r.framesPerSecond; }, "%.2f");
    out += "\nOff and on run on a session bus of the runner's own with at-spi2-core's launcher, "
           "accessibility bus and registry, org.a11y.Status IsEnabled set false or true before each "
           "round; no assistive technology listens.\n";
    return out;
}

}  // namespace

std::string markdownReport(const ReportInput& in)
{
    std::string out;
    out += "### Brimlark against a bare GLFW + OpenGL 2.1 window\n\n";
    out += "- Date: " + in.machine.date + "\n";
    out += "- Machine: " + in.machine.cpu + ", " + std::to_string(in.machine.cores) + " cores, " +
           in.machine.kernel + "\n";
    out += "- GL: " + in.gl + " (LIBGL_ALWAYS_SOFTWARE=1) under Xvfb 1920x1200x24\n";
    out += "- Rounds: " + std::to_string(in.rounds) +
           " of each program, alternating, plus " + std::to_string(in.traced.size()) +
           " traced rounds of Brimlark for the clock latency; medians over the rounds\n\n";

    out += row({"Figure", "Brimlark", "Baseline", "Ratio", "Target", "Result"});
    out += row({"---", "---:", "---:", "---:", "---", "---"});
    out += ratioRow("Start-up to first complete frame (ms)", in,
                    [](const RunFigures& r) { return r.startupMs; }, "%.1f", 1.10, "ratio <= 1.10");
    out += ratioRow("Resident memory, VmRSS (MiB)", in,
                    [](const RunFigures& r) { return static_cast<double>(r.rssKb) / 1024; }, "%.1f",
                    1.10, "ratio <= 1.10");
    out += ratioRow("Proportional memory, Pss (MiB)", in,
                    [](const RunFigures& r) { return static_cast<double>(r.pssKb) / 1024; }, "%.1f",
                    0, "-");
    out += ratioRow("Idle CPU, all threads (ms per s)", in,
                    [](const RunFigures& r) { return r.cpuMsPerSecond; }, "%.2f", 1.2, "ratio <= 1.2");
    out += ratioRow("Idle wake-ups, all threads (per s)", in,
                    [](const RunFigures& r) { return r.wakeupsPerSecond; }, "%.1f", 1.2, "ratio <= 1.2");
    {
        const Figure fps = [](const RunFigures& r) { return r.framesPerSecond; };
        const auto c = collect(in.client, fps), b = collect(in.baseline, fps);
        const double cm = median(c);
        const bool pass = !c.empty() && std::fabs(cm - 1.0) < 0.05;
        out += row({"Idle frames on screen (per s)", c.empty() ? "n/a" : format("%.2f", cm),
                    b.empty() ? "n/a" : format("%.2f", median(b)), "-", "Brimlark exactly 1",
                    pass ? "pass" : "FAIL"});
    }
    {
        std::vector<double> all;
        for (const RunFigures& r : in.traced)
            all.insert(all.end(), r.clockLatencyMs.begin(), r.clockLatencyMs.end());
        const double med = median(all), p95 = percentile(all, 95);
        const auto result = [&](double v) { return all.empty() ? "FAIL (no figures)" : v <= 16.7 ? "pass" : "FAIL"; };
        out += row({"Clock latency, median (ms)", all.empty() ? "n/a" : format("%.2f", med), "-", "-",
                    "<= 16.7", result(med)});
        out += row({"Clock latency, 95th percentile (ms)", all.empty() ? "n/a" : format("%.2f", p95),
                    "-", "-", "<= 16.7", result(p95)});
    }

    if (!in.a11yOn.empty() || !in.a11yOff.empty())
        out += accessibilitySection(in);

    out += "\n#### Every round\n\n";
    out += row({"Round", "Program", "Start-up (ms)", "Frame", "VmRSS (MiB)", "Pss (MiB)",
                "CPU (ms/s)", "Wake-ups (/s)", "Frames (/s)", "Threads +/-", "End"});
    out += row({"---", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---"});
    const std::pair<const std::vector<RunFigures>*, const char*> programs[] = {
        {&in.client, "Brimlark"},
        {&in.baseline, "baseline"},
        {&in.a11yOff, "Brimlark, a11y off"},
        {&in.a11yOn, "Brimlark, a11y on"}};
    for (std::size_t i = 0; i < in.client.size() || i < in.baseline.size(); ++i) {
        for (const auto& [runs, name] : programs) {
            if (i >= runs->size())
                continue;
            const RunFigures& r = (*runs)[i];
            if (!r.ok) {
                out += row({std::to_string(i + 1), name, "failed: " + r.problem, "", "", "", "", "", "",
                            "", exitText(r)});
                continue;
            }
            out += row({std::to_string(i + 1), name,
                        format("%.1f", r.startupMs) + (r.startupUpperBound ? " (at most)" : ""),
                        std::to_string(r.startupFrame),
                        format("%.1f", static_cast<double>(r.rssKb) / 1024),
                        format("%.1f", static_cast<double>(r.pssKb) / 1024),
                        format("%.2f", r.cpuMsPerSecond), format("%.1f", r.wakeupsPerSecond),
                        format("%.2f", r.framesPerSecond),
                        threadChanges(r.idle),
                        exitText(r)});
        }
    }

    if (!in.traced.empty()) {
        out += "\n#### Traced rounds (Brimlark, LARK_TRACE=1)\n\n";
        out += row({"Round", "Clock frames", "Median (ms)", "p95 (ms)", "Frames seen (damage)",
                    "Frames traced", "End"});
        out += row({"---", "---:", "---:", "---:", "---:", "---:", "---"});
        for (std::size_t i = 0; i < in.traced.size(); ++i) {
            const RunFigures& r = in.traced[i];
            if (!r.ok) {
                out += row({std::to_string(i + 1), "failed: " + r.problem, "", "", "", "", exitText(r)});
                continue;
            }
            out += row({std::to_string(i + 1), std::to_string(r.clockLatencyMs.size()),
                        format("%.2f", median(r.clockLatencyMs)),
                        format("%.2f", percentile(r.clockLatencyMs, 95)),
                        std::to_string(r.damageFrames), std::to_string(r.tracedFrames), exitText(r)});
        }
    }

    out += "\nStart-up runs from just before the program is started to the arrival of the XDamage "
           "event of the first frame that equals the settled window everywhere but the clock. "
           "Memory is read 3 s after that frame. The idle figures cover the next 10 s, with no "
           "input and no captures: CPU is the sum over all threads of the first field of "
           "/proc/<pid>/task/<tid>/schedstat; wake-ups are voluntary context switches (a thread "
           "blocked, then was woken), summed over all threads from their status files; frames are "
           "damage events on the window, coalesced when less than 4 ms apart. Threads that start "
           "inside the window count whole, threads that end count up to their last sample (every "
           "250 ms). Clock latency is the shell's own request-to-present of the clock frames "
           "(layout=1) over 10 s after start-up, from separate traced rounds, pooled over the "
           "rounds; the frames seen and traced in the same 10 s are listed to check the damage "
           "count.\n";
    return out;
}

}  // namespace bench
