// bench_runner: starts Brimlark, a GTK 3 and a Qt 5 window of the same
// content and the bare baseline window in turn, at scale 1 and at scale 2,
// under an Xvfb of its own, measures them from outside and prints a Markdown
// report on stdout (progress on stderr).
//   bench_runner [--rounds N] [--quick] [--a11y]
//                [--client PATH] [--gtk3 PATH] [--qt5 PATH] [--baseline PATH]
// --quick: 2 rounds unless --rounds says otherwise, a 5 s idle window and 10
// Tab presses a run. --a11y adds rounds of Brimlark at scale 1 on a session
// bus with at-spi2-core's accessibility bus, with accessibility off and on.
// A comparison window that was not built (an empty path) is left out.
// With BENCH_TRACE set it also lists each start-up's window changes on stderr.
#include "a11y_desktop.h"
#include "contenders.h"
#include "gl_info.h"
#include "machine.h"
#include "one_run.h"
#include "report.h"
#include "report_text.h"
#include "temp_dir.h"
#include "window_watch.h"
#include "xvfb.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using bench::Contender;
using bench::kContenders;
using bench::kScales;
using Clock = bench::WindowWatch::Clock;

constexpr int kScreenWidth = 2560;  // room for a 1800x1200 window and a pointer beside it
constexpr int kScreenHeight = 1600;

struct Options {
    int rounds = 5;
    bool roundsGiven = false;
    bool quick = false;
    std::array<std::string, kContenders.size()> programs = {
        BENCH_CLIENT_PROGRAM, BENCH_GTK3_PROGRAM, BENCH_QT5_PROGRAM, BENCH_BASELINE_PROGRAM};
    bool a11y = false;
};

constexpr const char* kUsage =
    "usage: bench_runner [--rounds N] [--quick] [--a11y]\n"
    "                    [--client PATH] [--gtk3 PATH] [--qt5 PATH] [--baseline PATH]\n";

// Reads the command line into `options`; false when it is not understood.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto path = [&](Contender c) { options.programs[bench::indexOf(c)] = argv[++i]; };
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
            options.roundsGiven = true;
            if (options.rounds < 1 || options.rounds > 100)
                return false;
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--client" && hasValue) {
            path(Contender::Brimlark);
        } else if (arg == "--gtk3" && hasValue) {
            path(Contender::Gtk3);
        } else if (arg == "--qt5" && hasValue) {
            path(Contender::Qt5);
        } else if (arg == "--baseline" && hasValue) {
            path(Contender::Baseline);
        } else if (arg == "--a11y") {
            options.a11y = true;
        } else {
            return false;
        }
    }
    if (options.quick && !options.roundsGiven)
        options.rounds = 2;
    return true;
}

// One line of progress on stderr, so that stdout carries the report only.
void progress(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A run's main figures for the progress line.
std::string summary(const bench::RunFigures& r)
{
    if (!r.ok)
        return "failed: " + r.problem + " (" + r.exitStatus + ")";
    char s[200];
    if (!r.clockLatencyMs.empty()) {
        std::snprintf(s, sizeof s, "%zu clock frames", r.clockLatencyMs.size());
        return s;
    }
    std::snprintf(s, sizeof s, "start-up %.1f ms, VmRSS %.1f MiB, idle CPU %.2f ms/s, %.1f wake-ups/s",
                  r.startupMs, static_cast<double>(r.rssKb) / 1024, r.cpuMsPerSecond, r.wakeupsPerSecond);
    std::string out = s;
    if (const auto tab = bench::figure::tabMedianMs(r))
        out += ", Tab " + bench::format("%.2f", tab) + " ms";
    if (!r.tabProblem.empty())
        out += " (" + r.tabProblem + ")";
    if (r.tapped)
        out += ", click " + std::to_string(r.tapFrames) + " frames at " + bench::format("%.1f", r.tapFps) +
               "/s";
    else if (!r.tapProblem.empty())
        out += ", click: " + r.tapProblem;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--gl-info")
        return bench::printGlInfo();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        testsupport::XvfbOptions screen;
        screen.width = kScreenWidth;
        screen.height = kScreenHeight;
        testsupport::Xvfb xvfb(screen);
        bench::WindowWatch watch(xvfb.displayName());
        const testsupport::TempDir runtimeDir;
        bench::ReportInput report;
        report.machine = bench::describeMachine();
        report.gl = bench::queryGlInfo(xvfb.displayName());
        report.screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        report.rounds = options.rounds;
        report.tabs = options.quick ? 10 : 20;
        report.idleSeconds = options.quick ? 5 : 10;

        // The setup of one program at one scale.
        const auto setupFor = [&](Contender c, int scale) {
            bench::RunSetup setup;
            setup.program = options.programs[bench::indexOf(c)];
            setup.display = xvfb.displayName();
            setup.env = bench::contenderEnvironment(c, scale, runtimeDir.path());
            setup.scale = scale;
            setup.idleFor = std::chrono::milliseconds(static_cast<int>(report.idleSeconds * 1000));
            setup.tabs = bench::hasButtons(c) ? report.tabs : 0;
            setup.tap = bench::hasButtons(c);
            setup.parkX = kScreenWidth - 1;
            setup.parkY = kScreenHeight - 1;
            return setup;
        };
        for (const Contender c : kContenders) {
            if (options.programs[bench::indexOf(c)].empty()) {
                progress(std::string(bench::contenderName(c)) + " was not built: left out");
                continue;
            }
            progress(std::string("warming up ") + bench::contenderName(c));
            bench::warmUp(watch, setupFor(c, 1));
        }

        // The accessibility rounds: the desktop's session bus with its
        // accessibility stack, switched off and on between rounds.
        std::unique_ptr<testsupport::A11yDesktop> desktop;
        bench::RunSetup onDesktop = setupFor(Contender::Brimlark, 1);
        if (options.a11y) {
            desktop = std::make_unique<testsupport::A11yDesktop>();
            onDesktop.env["DBUS_SESSION_BUS_ADDRESS"] = desktop->sessionAddress();
        }
        const std::string of = "/" + std::to_string(options.rounds);
        for (int i = 0; i < options.rounds; ++i) {
            const std::string round = "round " + std::to_string(i + 1) + of;
            // Drift within a round falls on every program alike: the scales
            // take turns going first, and the programs' order turns by one.
            const auto turn = static_cast<std::size_t>(i);
            for (std::size_t k = 0; k < kScales.size(); ++k) {
                const std::size_t s = (k + turn) % kScales.size();
                for (std::size_t j = 0; j < kContenders.size(); ++j) {
                    const Contender c = kContenders[(j + turn) % kContenders.size()];
                    if (options.programs[bench::indexOf(c)].empty())
                        continue;
                    auto& runs = report.runs[bench::indexOf(c)][s];
                    const auto began = Clock::now();
                    runs.push_back(bench::measureRun(watch, setupFor(c, kScales[s])));
                    const double took = bench::WindowWatch::msBetween(began, Clock::now()) / 1000;
                    progress(round + " scale " + std::to_string(kScales[s]) + " " + bench::contenderName(c) +
                             ": " + summary(runs.back()) + " [" + bench::format("%.0f", took) + " s]");
                }
            }
            if (!desktop)
                continue;
            for (const bool on : {false, true}) {
                if (!desktop->setEnabled(on))
                    throw std::runtime_error("the launcher did not take IsEnabled: " + desktop->errors());
                auto& runs = on ? report.a11yOn : report.a11yOff;
                runs.push_back(bench::measureRun(watch, onDesktop));
                progress(round + " Brimlark, accessibility " + (on ? "on: " : "off: ") +
                         summary(runs.back()));
            }
        }
        for (int i = 0; i < options.rounds; ++i) {
            for (std::size_t s = 0; s < kScales.size(); ++s) {
                bench::RunSetup traced = setupFor(Contender::Brimlark, kScales[s]);
                traced.idleFor = options.quick ? 5s : 8s;
                report.traced[s].push_back(bench::measureClockLatency(watch, traced));
                progress("traced round " + std::to_string(i + 1) + of + " scale " +
                         std::to_string(kScales[s]) + ": " + summary(report.traced[s].back()));
            }
        }
        std::fputs(bench::markdownReport(report).c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_runner: %s\n", e.what());
        return 1;
    }
    return 0;
}
