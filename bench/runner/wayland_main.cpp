// bench_wayland: what the windows cost the compositor. Starts a headless
// sway of its own for every run, alone (its floor), with Brimlark, with an
// older build of Brimlark where one is given, and with the GTK 3 window of
// the same content (native Wayland), at output scales 1 and 1.5, in
// interleaved rounds; measures sway and the client from outside while the
// window is idle and prints a Markdown report on stdout (progress on
// stderr).
//   bench_wayland [--rounds N] [--quick] [--idle SECONDS]
//                 [--client PATH] [--before PATH] [--gtk3 PATH]
// --quick: 2 rounds unless --rounds says otherwise and a 5 s idle window
// unless --idle does. --before: the program to set beside Brimlark as
// "Brimlark before". A GTK 3 window that was not built (an empty path) is
// left out.
#include "machine.h"
#include "proc_reader.h"
#include "report_text.h"
#include "sway_session.h"
#include "wayland_programs.h"
#include "wayland_report.h"
#include "wayland_run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using bench::WaylandProgram;
using bench::kWaylandPrograms;
using bench::kWaylandScales;

struct Options {
    int rounds = 5;
    bool roundsGiven = false;
    double idleSeconds = 10;
    bool idleGiven = false;
    bool quick = false;
    std::array<std::string, kWaylandPrograms.size()> paths = {"", BENCH_CLIENT_PROGRAM, "",
                                                              BENCH_GTK3_PROGRAM};
};

constexpr const char* kUsage =
    "usage: bench_wayland [--rounds N] [--quick] [--idle SECONDS]\n"
    "                     [--client PATH] [--before PATH] [--gtk3 PATH]\n";

// Reads the command line into `options`; false when it is not understood.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto path = [&](WaylandProgram p) { options.paths[bench::indexOf(p)] = argv[++i]; };
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
            options.roundsGiven = true;
            if (options.rounds < 1 || options.rounds > 100)
                return false;
        } else if (arg == "--idle" && hasValue) {
            options.idleSeconds = std::atof(argv[++i]);
            options.idleGiven = true;
            if (options.idleSeconds < 1 || options.idleSeconds > 600)
                return false;
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--client" && hasValue) {
            path(WaylandProgram::Brimlark);
        } else if (arg == "--before" && hasValue) {
            path(WaylandProgram::Before);
        } else if (arg == "--gtk3" && hasValue) {
            path(WaylandProgram::Gtk3);
        } else {
            return false;
        }
    }
    if (options.quick && !options.roundsGiven)
        options.rounds = 2;
    if (options.quick && !options.idleGiven)
        options.idleSeconds = 5;
    return !options.paths[bench::indexOf(WaylandProgram::Brimlark)].empty();
}

// One line of progress on stderr, so that stdout carries the report only.
void progress(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A run's main figures for the progress line.
std::string summary(const bench::WaylandFigures& r, bool client)
{
    if (!r.ok)
        return "failed: " + r.problem + " (" + r.clientExit + "; sway " + r.swayExit + ")";
    std::string out = "sway " + bench::format("%.3f", r.swayCpuMsPerSecond) + " ms/s, " +
                      bench::format("%.2f", r.swayWakeupsPerSecond) + " wake-ups/s";
    if (client)
        out += "; client " + bench::format("%.2f", r.clientCpuMsPerSecond) + " ms/s, " +
               bench::format("%.1f", r.clientWakeupsPerSecond) + " wake-ups/s, window " +
               std::to_string(r.view.width) + "x" + std::to_string(r.view.height);
    return out + "; load " + bench::format("%.1f", r.loadAverage);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        bench::WaylandReportInput report;
        report.machine = bench::describeMachine();
        report.sway = bench::swayVersion();
        report.rounds = options.rounds;
        report.idleSeconds = options.idleSeconds;
        report.paths = options.paths;
        report.loadAtStart = bench::readLoadAverage();

        const auto setupFor = [&](WaylandProgram p, double scale) {
            bench::WaylandSetup setup;
            setup.program = options.paths[bench::indexOf(p)];
            setup.env = bench::waylandEnvironment(p);
            setup.scale = scale;
            setup.idleFor = std::chrono::milliseconds(static_cast<int>(options.idleSeconds * 1000));
            return setup;
        };
        report.outputWidth = bench::WaylandSetup{}.outputWidth;
        report.outputHeight = bench::WaylandSetup{}.outputHeight;
        report.settleSeconds = static_cast<double>(bench::WaylandSetup{}.settle.count()) / 1000;
        for (const WaylandProgram p : kWaylandPrograms) {
            const bool client = p != WaylandProgram::SwayAlone;
            report.included[bench::indexOf(p)] = !client || !options.paths[bench::indexOf(p)].empty();
            if (!client)
                continue;
            if (!report.included[bench::indexOf(p)]) {
                if (p == WaylandProgram::Gtk3)
                    progress("GTK 3 was not built: left out");
                continue;
            }
            progress(std::string("warming up ") + bench::programName(p));
            bench::warmUpWayland(setupFor(p, 1));
        }

        const std::string of = "/" + std::to_string(options.rounds);
        for (int i = 0; i < options.rounds; ++i) {
            const std::string round = "round " + std::to_string(i + 1) + of;
            // Drift within a round falls on every program alike: the scales
            // take turns going first, and the programs' order turns by one.
            const auto turn = static_cast<std::size_t>(i);
            for (std::size_t k = 0; k < kWaylandScales.size(); ++k) {
                const std::size_t s = (k + turn) % kWaylandScales.size();
                for (std::size_t j = 0; j < kWaylandPrograms.size(); ++j) {
                    const WaylandProgram p = kWaylandPrograms[(j + turn) % kWaylandPrograms.size()];
                    if (!report.included[bench::indexOf(p)])
                        continue;
                    auto& runs = report.runs[bench::indexOf(p)][s];
                    runs.push_back(bench::measureWaylandRun(setupFor(p, kWaylandScales[s])));
                    progress(round + " scale " + bench::format("%g", kWaylandScales[s]) + " " +
                             bench::programName(p) + ": " +
                             summary(runs.back(), p != WaylandProgram::SwayAlone));
                }
            }
        }
        report.loadAtEnd = bench::readLoadAverage();
        std::fputs(bench::waylandMarkdownReport(report).c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_wayland: %s\n", e.what());
        return 1;
    }
    return 0;
}
