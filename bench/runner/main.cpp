// bench_runner: starts Brimlark and the bare baseline window in turn under an
// Xvfb of its own and measures both from outside; prints a Markdown report.
//   bench_runner [--rounds N] [--client PATH] [--baseline PATH] [--a11y]
// --a11y adds rounds of Brimlark on a session bus with at-spi2-core's
// accessibility bus, with accessibility off and on.
// With BENCH_TRACE set it also lists each start-up's window changes on stderr.
#include "a11y_desktop.h"
#include "gl_info.h"
#include "machine.h"
#include "one_run.h"
#include "report.h"
#include "window_watch.h"
#include "xvfb.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Options {
    int rounds = 5;
    std::string client = BENCH_CLIENT_PROGRAM;
    std::string baseline = BENCH_BASELINE_PROGRAM;
    bool a11y = false;
};

constexpr const char* kUsage =
    "usage: bench_runner [--rounds N] [--client PATH] [--baseline PATH] [--a11y]\n";

// Reads the command line into `options`; false when it is not understood.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            options.rounds = std::atoi(argv[++i]);
            if (options.rounds < 1 || options.rounds > 100)
                return false;
        } else if (arg == "--client" && hasValue) {
            options.client = argv[++i];
        } else if (arg == "--baseline" && hasValue) {
            options.baseline = argv[++i];
        } else if (arg == "--a11y") {
            options.a11y = true;
        } else {
            return false;
        }
    }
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
    char s[160];
    if (!r.clockLatencyMs.empty()) {
        std::snprintf(s, sizeof s, "%zu clock frames", r.clockLatencyMs.size());
        return s;
    }
    std::snprintf(s, sizeof s, "start-up %.1f ms, VmRSS %.1f MiB, idle CPU %.2f ms/s",
                  r.startupMs, static_cast<double>(r.rssKb) / 1024, r.cpuMsPerSecond);
    return s;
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
        testsupport::Xvfb xvfb;
        bench::WindowWatch watch(xvfb.displayName());
        bench::ReportInput report;
        report.machine = bench::describeMachine();
        report.gl = bench::queryGlInfo(xvfb.displayName());
        report.rounds = options.rounds;

        const bench::RunSetup client{options.client, xvfb.displayName(), {}};
        const bench::RunSetup baseline{options.baseline, xvfb.displayName(), {}};
        // The accessibility rounds: the desktop's session bus with its
        // accessibility stack, switched off and on between rounds.
        std::unique_ptr<testsupport::A11yDesktop> desktop;
        bench::RunSetup onDesktop = client;
        if (options.a11y) {
            desktop = std::make_unique<testsupport::A11yDesktop>();
            onDesktop.env["DBUS_SESSION_BUS_ADDRESS"] = desktop->sessionAddress();
        }
        const std::string of = "/" + std::to_string(options.rounds);
        for (int i = 1; i <= options.rounds; ++i) {
            const std::string round = "round " + std::to_string(i) + of;
            report.client.push_back(bench::measureStartupAndIdle(watch, client));
            progress(round + " Brimlark: " + summary(report.client.back()));
            report.baseline.push_back(bench::measureStartupAndIdle(watch, baseline));
            progress(round + " baseline: " + summary(report.baseline.back()));
            if (!desktop)
                continue;
            for (const bool on : {false, true}) {
                if (!desktop->setEnabled(on))
                    throw std::runtime_error("the launcher did not take IsEnabled: " + desktop->errors());
                auto& runs = on ? report.a11yOn : report.a11yOff;
                runs.push_back(bench::measureStartupAndIdle(watch, onDesktop));
                progress(round + " Brimlark, accessibility " + (on ? "on: " : "off: ") + summary(runs.back()));
            }
        }
        for (int i = 1; i <= options.rounds; ++i) {
            report.traced.push_back(bench::measureClockLatency(watch, client));
            progress("traced round " + std::to_string(i) + of + ": " + summary(report.traced.back()));
        }
        std::fputs(bench::markdownReport(report).c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_runner: %s\n", e.what());
        return 1;
    }
    return 0;
}
