/*
 * Builds the Markdown report as one string from the figures of all runs, with no output of its
 * own. Each table cell takes the same path: rounds() pulls one figure out of every run of a
 * program at a scale, a median, mean or ratio reduces that series, and format() and row() turn it
 * into text. The sections differ only in how they arrange such cells, apart from the closing
 * notes. Series of different programs are matched by position, so the runs must be stored in round
 * order, with failed ones kept in place.
 */
#include "wayland_report.h"

#include "compositor_cost.h"
#include "report_text.h"

namespace bench {
namespace {

using WaylandFigure = std::function<std::optional<double>(const WaylandFigures&)>;

// This and the accessors after it give figures a common signature, so that rounds() and the table
// rows can take any of them as a parameter. They do not look at the ok flag; rounds() checks it
// before calling them.
std::optional<double> swayCpu(const WaylandFigures& r)
{
    return r.swayCpuMsPerSecond;
}

std::optional<double> swayStat(const WaylandFigures& r)
{
    return r.swayStatMsPerSecond;
}

std::optional<double> swayWakeups(const WaylandFigures& r)
{
    return r.swayWakeupsPerSecond;
}

std::optional<double> clientCpu(const WaylandFigures& r)
{
    return r.clientCpuMsPerSecond;
}

std::optional<double> clientWakeups(const WaylandFigures& r)
{
    return r.clientWakeupsPerSecond;
}

std::optional<double> clientThreads(const WaylandFigures& r)
{
    return r.clientThreads;
}

// The mean of the values present: for figures counted in coarse steps,
// whose median would be one of a few steps.
std::optional<double> meanOf(const PerRound& values)
{
    // With a 10 s window, one hundredth of a second of CPU is a step of 1 ms per second. Rounds of
    // 1, 1, 2, 2 and 2 have a median of 2, while their mean of 1.6 keeps more of the detail.
    double sum = 0;
    int n = 0;
    for (const auto& v : values) {
        // A failed round is left out of both the sum and the count, so it does not pull the mean
        // towards zero.
        if (v) {
            sum += *v;
            ++n;
        }
    }
    // With no good round there is nothing to divide by, and the caller shows its placeholder.
    if (n == 0)
        return std::nullopt;
    return sum / n;
}

std::string scaleName(std::size_t s)
{
    // %g drops needless zeros: the scales read "1" and "1.5".
    return format("%g", kWaylandScales[s]);
}

// The figure of each round of `program` at scale `s`; nullopt for a failed run.
PerRound rounds(const WaylandReportInput& in, WaylandProgram program, std::size_t s, const WaylandFigure& f)
{
    PerRound out;
    // A failed run still takes its place in the series. Dropping it would shift the later rounds
    // and pair them with the wrong rounds of another program.
    for (const WaylandFigures& r : in.runs[indexOf(program)][s])
        out.push_back(r.ok ? f(r) : std::nullopt);
    return out;
}

// sway's CPU per tick of `program`'s clock, net of sway alone in the same round.
PerRound netRounds(const WaylandReportInput& in, WaylandProgram program, std::size_t s)
{
    // Both series are in ms per second, so dividing their difference by ticks per second leaves ms
    // per tick: 3.5 with the window, 1.5 alone and one tick a second make 2 ms.
    return netPerTick(rounds(in, program, s, swayCpu), rounds(in, WaylandProgram::SwayAlone, s, swayCpu),
                      ticksPerSecond(program));
}

bool hasClient(WaylandProgram program)
{
    return program != WaylandProgram::SwayAlone;
}

// One ratio row: the medians of both series and the median of their per-round ratios.
std::string ratioRow(const std::string& name, std::size_t s, const PerRound& mine, const PerRound& theirs,
                     const char* fmt)
{
    // The last cell is not the quotient of the two before it. For rounds of 1, 2, 9 against 2, 8,
    // 3 the medians are 2 and 3, but the ratios 0.5, 0.25 and 3 have a median of 0.5.
    return row({name, scaleName(s), format(fmt, medianOf(mine)), format(fmt, medianOf(theirs)),
                format("%.2f", medianOfRatios(mine, theirs))});
}

std::string ratiosSection(const WaylandReportInput& in)
{
    std::string out = "#### Ratios\n\n";
    out += "Medians of per-round ratios: each round's figure over the other figure of the same round.\n\n";
    out += head({"Figure", "Scale", "Brimlark", "Against", "Ratio"}, {false, false, true, true, true});
    // A program that was left out has no runs to compare with, so its rows are omitted altogether.
    const bool gtk = in.included[indexOf(WaylandProgram::Gtk3)];
    const bool before = in.included[indexOf(WaylandProgram::Before)];
    // Each figure has a loop over the scales of its own, which keeps the rows of one figure
    // together in the table; a single loop would group them by scale instead.
    for (std::size_t s = 0; s < kWaylandScales.size(); ++s) {
        const PerRound mine = netRounds(in, WaylandProgram::Brimlark, s);
        if (gtk)
            out += ratioRow("sway's CPU per clock tick, net of its floor, against GTK 3 (ms)", s, mine,
                            netRounds(in, WaylandProgram::Gtk3, s), "%.3f");
        if (before)
            out += ratioRow("sway's CPU per clock tick, net of its floor, against Brimlark before (ms)", s,
                            mine, netRounds(in, WaylandProgram::Before, s), "%.3f");
    }
    // These rows keep sway's floor in both figures, which draws the ratio towards 1: with a floor
    // of 2, net costs of 1 and 3 compare as 3 to 5, or 0.6, instead of 0.33.
    for (std::size_t s = 0; s < kWaylandScales.size(); ++s) {
        if (gtk)
            out += ratioRow("sway's CPU, against sway with GTK 3 (ms per s)", s,
                            rounds(in, WaylandProgram::Brimlark, s, swayCpu),
                            rounds(in, WaylandProgram::Gtk3, s, swayCpu), "%.2f");
    }
    for (std::size_t s = 0; s < kWaylandScales.size(); ++s) {
        if (gtk)
            out += ratioRow("The client's idle CPU against GTK 3 (ms per s)", s,
                            rounds(in, WaylandProgram::Brimlark, s, clientCpu),
                            rounds(in, WaylandProgram::Gtk3, s, clientCpu), "%.2f");
        if (before)
            out += ratioRow("The client's idle CPU against Brimlark before (ms per s)", s,
                            rounds(in, WaylandProgram::Brimlark, s, clientCpu),
                            rounds(in, WaylandProgram::Before, s, clientCpu), "%.2f");
    }
    for (std::size_t s = 0; s < kWaylandScales.size(); ++s) {
        if (gtk)
            out += ratioRow("The client's idle wake-ups against GTK 3 (per s)", s,
                            rounds(in, WaylandProgram::Brimlark, s, clientWakeups),
                            rounds(in, WaylandProgram::Gtk3, s, clientWakeups), "%.1f");
    }
    return out;
}

// The window's size as sway has it in the last good round, with its pixels.
std::string windowText(const std::vector<WaylandFigures>& runs, double scale)
{
    // The search runs from the newest round backwards and skips failed runs and those without a
    // width. At scale 1.5 a window of 800x600 reads "800x600 (1200x900 px)".
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        if (r->ok && r->view.width > 0)
            return std::to_string(r->view.width) + "x" + std::to_string(r->view.height) + " (" +
                   format("%.0f", r->view.width * scale) + "x" + format("%.0f", r->view.height * scale) +
                   " px)";
    }
    return "-";
}

std::string scaleSection(const WaylandReportInput& in, std::size_t s)
{
    std::string out = "\n#### Output scale " + scaleName(s) + "\n\n";
    // The titles, the alignments and the shown programs grow together, one entry per included
    // program after the label column. Every row below walks the same list, so its cells stay under
    // the right titles.
    std::vector<std::string> titles{"Figure (median over the rounds)"};
    std::vector<bool> right{false};
    std::vector<WaylandProgram> shown;
    for (const WaylandProgram p : kWaylandPrograms) {
        if (!in.included[indexOf(p)])
            continue;
        shown.push_back(p);
        titles.push_back(programName(p));
        right.push_back(true);
    }
    out += head(titles, right);
    // Makes a row of medians for any figure read from a single run. With `clients` set, sway alone
    // gets a dash, since it has no client whose cost could be shown as a number.
    const auto figureRow = [&](const std::string& name, const WaylandFigure& f, const char* fmt, bool clients) {
        std::vector<std::string> cells{name};
        for (const WaylandProgram p : shown)
            cells.push_back(clients && !hasClient(p) ? "-" : format(fmt, medianOf(rounds(in, p, s, f)), "-"));
        return row(cells);
    };
    {
        std::vector<std::string> cells{"Window in layout coordinates (on the output, pixels)"};
        for (const WaylandProgram p : shown)
            cells.push_back(hasClient(p) ? windowText(in.runs[indexOf(p)][s], kWaylandScales[s]) : "-");
        out += row(cells);
    }
    out += figureRow("sway's CPU, all threads (ms per s)", swayCpu, "%.3f", false);
    {
        // This row is built by hand because a net figure needs the runs of two programs, while a
        // WaylandFigure sees only one run. Sway alone has no clock ticks to spread a cost over, so
        // it gets a dash.
        std::vector<std::string> cells{"sway's CPU per clock tick, net of sway alone (ms)"};
        for (const WaylandProgram p : shown)
            cells.push_back(hasClient(p) ? format("%.3f", medianOf(netRounds(in, p, s)), "-") : "-");
        out += row(cells);
    }
    out += figureRow("sway's wake-ups (per s)", swayWakeups, "%.2f", false);
    {
        // The mean replaces the median here, so figureRow does not fit. Sway alone has a value
        // too, as the figure is sway's own.
        std::vector<std::string> cells{"sway's utime + stime, mean over the rounds (ms per s)"};
        for (const WaylandProgram p : shown)
            cells.push_back(format("%.2f", meanOf(rounds(in, p, s, swayStat)), "-"));
        out += row(cells);
    }
    out += figureRow("The client's idle CPU, all threads (ms per s)", clientCpu, "%.2f", true);
    out += figureRow("The client's idle wake-ups, all threads (per s)", clientWakeups, "%.1f", true);
    out += figureRow("The client's threads", clientThreads, "%.0f", true);
    return out;
}

std::string roundsSection(const WaylandReportInput& in)
{
    std::string out = "\n#### Every round\n\n";
    out += head({"Round", "Scale", "Program", "Load", "sway CPU (ms/s)", "sway stat (ms/s)",
                 "sway wake-ups (/s)", "Net per tick (ms)", "Client CPU (ms/s)", "Client wake-ups (/s)",
                 "Window", "End"},
                {false, false, false, true, true, true, true, true, true, true, false, false});
    // Rows follow round, then scale, then program in their fixed order, not the turning order in
    // which the runs were made.
    for (int round = 0; round < in.rounds; ++round) {
        const auto i = static_cast<std::size_t>(round);
        for (std::size_t s = 0; s < kWaylandScales.size(); ++s) {
            for (const WaylandProgram p : kWaylandPrograms) {
                const auto& runs = in.runs[indexOf(p)][s];
                // A program that was left out has an empty series and so gets no rows.
                if (i >= runs.size())
                    continue;
                const WaylandFigures& r = runs[i];
                const std::string end =
                    hasClient(p) ? r.clientExit + "; sway " + r.swayExit : "sway " + r.swayExit;
                std::vector<std::string> cells{std::to_string(round + 1), scaleName(s), programName(p)};
                if (!r.ok) {
                    // A failed run must still fill all twelve columns of the head. The three cells
                    // so far are padded with empty ones, the problem goes under "Load" and the
                    // exit texts under "End"; a change to the columns has to change these indices
                    // as well.
                    cells.resize(12, "");
                    cells[3] = "failed: " + r.problem;
                    cells[11] = end;
                    out += row(cells);
                    continue;
                }
                // The whole series is worked out for each row and only this round's entry is used,
                // so the value is the same one that enters the medians above. The index is checked
                // against the net series' own length before it is read.
                const PerRound net = netRounds(in, p, s);
                const std::string window = hasClient(p) ? std::to_string(r.view.width) + "x" +
                                                              std::to_string(r.view.height)
                                                        : "-";
                out += row({std::to_string(round + 1), scaleName(s), programName(p),
                            format("%.1f", r.loadAverage), format("%.3f", r.swayCpuMsPerSecond),
                            format("%.1f", r.swayStatMsPerSecond), format("%.2f", r.swayWakeupsPerSecond),
                            hasClient(p) && i < net.size() ? format("%.3f", net[i], "-") : "-",
                            hasClient(p) ? format("%.2f", r.clientCpuMsPerSecond) : "-",
                            hasClient(p) ? format("%.1f", r.clientWakeupsPerSecond) : "-", window, end});
            }
        }
    }
    return out;
}

std::string notes(const WaylandReportInput& in)
{
    // Only the output's size and the two durations come from the input. The other numbers and
    // settings in this text are fixed words, so a change to how runs are measured has to be made
    // here too.
    std::string out =
        "\nEach run starts a sway of its own (WLR_BACKENDS=headless, WLR_RENDERER=pixman, one output of " +
        std::to_string(in.outputWidth) + "x" + std::to_string(in.outputHeight) +
        " in layout coordinates at the round's scale, every window floating at the size it asks for, no "
        "XWayland, no input devices), then the client, waits for its window in sway's tree, lets it "
        "settle for " + format("%.0f", in.settleSeconds) +
        " s and measures the next " + format("%.0f", in.idleSeconds) +
        " s, which begin half-way between two seconds of the wall clock, without input and without "
        "asking sway anything: sway's and the client's CPU are the sums over all their threads of the "
        "first field of /proc/<pid>/task/<tid>/schedstat, sampled every 250 ms, their wake-ups the "
        "voluntary context switches of their threads; sway's utime + stime (from /proc/<pid>/stat, counted "
        "in hundredths of a second: too coarse for one window, so its mean over the rounds) is a check "
        "on the same windows. \"Net per tick\" is sway's CPU with the "
        "window over the window's length less sway's CPU alone in the same round at the same scale, "
        "divided by the clock ticks in the window (both clocks tick once a second), so the window's cost "
        "to the compositor beyond its floor; its medians are of the per-round figures. Sway alone runs "
        "in every round as the floor. Load is the machine's load average over a minute at the start "
        "of each window.\n\n";
    out += "Each round runs every program at each scale (the order of the scales alternates from round "
           "to round, the order of the programs turns by one). Before the rounds each client is started "
           "once and ended at its window, unmeasured. Every client gets XDG_RUNTIME_DIR and "
           "WAYLAND_DISPLAY of its sway, XDG_SESSION_TYPE=wayland, LIBGL_ALWAYS_SOFTWARE=1, "
           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus and TZ=UTC, and besides:\n\n";
    // Lists what differs between the clients. The variables come from waylandEnvironment by way of
    // its description, so this part follows a change there by itself, unlike the shared ones named
    // in the paragraph above.
    for (const WaylandProgram p : kWaylandPrograms) {
        if (!in.included[indexOf(p)] || !hasClient(p))
            continue;
        out += std::string("- ") + programName(p) + " (`" + in.paths[indexOf(p)] +
               "`): " + describeWaylandEnvironment(p) + "\n";
    }
    return out;
}

}  // namespace

std::string waylandMarkdownReport(const WaylandReportInput& in)
{
    std::string out;
    out += "### The compositor's cost: Brimlark beside GTK 3 under headless sway\n\n";
    out += "- Date: " + in.machine.date + "\n";
    out += "- Machine: " + in.machine.cpu + ", " + std::to_string(in.machine.cores) + " cores, " +
           in.machine.kernel + "; load average " + format("%.2f", in.loadAtStart) + " at the start, " +
           format("%.2f", in.loadAtEnd) + " at the end\n";
    out += "- Compositor: " + in.sway + ", headless, pixman renderer\n";
    out += "- Rounds: " + std::to_string(in.rounds) + " of each program at each scale, interleaved\n\n";
    // The heading lines end with a blank line, so the ratios start at once, while the later
    // sections each bring their own leading newline. Markdown needs that blank line to end the
    // table before.
    out += ratiosSection(in);
    for (std::size_t s = 0; s < kWaylandScales.size(); ++s)
        out += scaleSection(in, s);
    out += roundsSection(in);
    out += notes(in);
    return out;
}

}  // namespace bench
