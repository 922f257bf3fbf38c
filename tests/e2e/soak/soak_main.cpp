// The soak: the client on its own Xvfb, without a window manager, driven by
// many pointer taps and Space presses across its seven buttons in a seeded
// order. Actions go in bursts; after each burst every line it asked for must
// arrive, whole, once and in order, on standard output (Download) and
// standard error (toolbar) within a deadline. Resident memory, descriptors
// and threads are sampled at intervals and must stay flat from the first
// sample to the last.
//
//   brimlark_soak [--taps N] [--seed S] [--burst B] [--sample K] [--rss-slack KIB]
//
// Prints what it did and a table of the samples. Exit status 0 when every
// check holds, 1 when one fails, 2 for a usage error. The client is
// BRIMLARK_E2E_PROGRAM when set, else the build's.
#include "app_session.h"
#include "layout.h"
#include "pixel_wait.h"
#include "plan.h"
#include "proc_stats.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Options {
    int taps = 10000;
    std::uint32_t seed = 1;
    int burst = 50;
    int sample = 1000;
    long rssSlackKib = 2048;  // how far VmRSS may rise above the first sample
};

constexpr auto kStartDeadline = 30000ms;
constexpr auto kBurstDeadline = 30000ms;  // for one burst's lines, on a loaded machine
constexpr auto kExitDeadline = 15000ms;

// Prints a failure to standard error and returns the failing exit status.
int failed(const std::string& why)
{
    std::fprintf(stderr, "soak: FAILED: %s\n", why.c_str());
    return 1;
}

// The options from the command line; nullopt (after a message) when they
// are not understood.
std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "soak: %s needs a value\n", flag.c_str());
            return std::nullopt;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[++i], &end, 10);
        if (*end != '\0' || value <= 0) {
            std::fprintf(stderr, "soak: %s needs a positive number\n", flag.c_str());
            return std::nullopt;
        }
        if (flag == "--taps")
            o.taps = static_cast<int>(value);
        else if (flag == "--seed")
            o.seed = static_cast<std::uint32_t>(value);
        else if (flag == "--burst")
            o.burst = static_cast<int>(value);
        else if (flag == "--sample")
            o.sample = static_cast<int>(value);
        else if (flag == "--rss-slack")
            o.rssSlackKib = value;
        else {
            std::fprintf(stderr,
                         "usage: brimlark_soak [--taps N] [--seed S] [--burst B] [--sample K] "
                         "[--rss-slack KIB]\n");
            return std::nullopt;
        }
    }
    return o;
}

std::string program()
{
    if (const char* path = std::getenv("BRIMLARK_E2E_PROGRAM"); path && *path)
        return path;
    return BRIMLARK_PROGRAM;
}

// Sends one action through XTest.
void perform(e2e::XClient& x, Window window, const layout::Found& found, const soak::Action& a)
{
    if (!a.byKey) {
        const e2e::Point p = layout::clickPoint(found, a.target);
        x.click(window, p.x, p.y, 1);
        return;
    }
    for (int i = 0; i < std::abs(a.tabs); ++i)
        x.tapKey(XK_Tab, a.tabs < 0);
    x.tapKey(XK_space);
}

// Line `index` (from 0) of `text` without its line feed, quoted; "(none)"
// past the end, and a line without a line feed is marked as cut short.
std::string quotedLine(const std::string& text, std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return "(none)";
        ++start;
    }
    if (start >= text.size())
        return "(none)";
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
        return "\"" + text.substr(start) + "\" (cut short)";
    return "\"" + text.substr(start, end - start) + "\"";
}

// Where `got` first differs from `want`, line by line, for a message.
std::string firstDifference(const std::string& got, const std::string& want)
{
    const auto g = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first;
    const auto line = static_cast<std::size_t>(std::count(got.begin(), g, '\n'));
    return "line " + std::to_string(line + 1) + ": got " + quotedLine(got, line) + ", want " +
           quotedLine(want, line);
}

struct Sample {
    int actions = 0;
    soak::ProcStats stats;
};

// Checks that what the client wrote so far is exactly `want`; a message
// when not.
std::optional<std::string> mismatch(const char* stream, const std::string& got,
                                    const std::string& want)
{
    if (got == want)
        return std::nullopt;
    return std::string(stream) + " differs at " + firstDifference(got, want) + " (" +
           std::to_string(std::count(got.begin(), got.end(), '\n')) + " lines, want " +
           std::to_string(std::count(want.begin(), want.end(), '\n')) + ")";
}

int soakRun(const Options& o)
{
    e2e::AppOptions appOptions;
    appOptions.program = program();
    e2e::AppSession session(appOptions);
    auto& x = session.x();
    auto& app = session.app();

    const auto window = session.waitForWindow("Brimlark ", kStartDeadline);
    if (!window)
        return failed("no window; the client's stderr: " + app.err());
    x.focus(*window);
    if (const auto g = x.geometry(*window))
        x.movePointer(*window, g->width / 2, g->height - 10);  // an empty spot
    const auto first = e2e::waitForPixels(
        x, *window, [](const e2e::Image& i) { return layout::find(i).has_value(); }, kStartDeadline);
    if (!first.met)
        return failed("the first frame never showed four toolbar fills and three Downloads");
    const layout::Found found = *layout::find(first.last);

    const std::vector<soak::Action> plan = soak::makePlan(o.taps, o.seed);
    int keyed = 0, tabs = 0;
    for (const auto& a : plan) {
        keyed += a.byKey;
        tabs += std::abs(a.tabs);
    }
    std::printf("soak: %d actions (%d pointer taps, %d Space presses after %d Tab presses), "
                "seed %u, bursts of %d, a sample every %d\n",
                o.taps, o.taps - keyed, keyed, tabs, o.seed, o.burst, o.sample);
    std::fflush(stdout);

    // Before any action, for the table only: flatness counts from the first
    // interval on, once start-up's allocations have settled.
    const auto atStart = soak::procStats(app.pid());
    if (!atStart)
        return failed("the client has gone before the first action");

    soak::Lines want;
    std::vector<Sample> samples;
    const auto began = std::chrono::steady_clock::now();
    for (int done = 0; done < o.taps;) {
        const int end = std::min(done + o.burst, o.taps);
        for (; done < end; ++done) {
            perform(x, *window, found, plan[static_cast<std::size_t>(done)]);
            soak::addLines(want, plan[static_cast<std::size_t>(done)]);
        }
        // Every line of the burst must come; more than that is caught by
        // the comparison.
        app.waitForOut([&](const std::string& s) { return s.size() >= want.out.size(); },
                       kBurstDeadline);
        app.waitForErr([&](const std::string& s) { return s.size() >= want.err.size(); },
                       kBurstDeadline);
        for (const auto& m : {mismatch("stdout", app.out(), want.out),
                              mismatch("stderr", app.err(), want.err)}) {
            if (m)
                return failed("after " + std::to_string(done) + " actions, " + *m);
        }
        if (done % o.sample == 0 || done == o.taps) {
            const auto stats = soak::procStats(app.pid());
            if (!stats)
                return failed("the client has gone after " + std::to_string(done) + " actions");
            samples.push_back({done, *stats});
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const auto status = session.end(SIGTERM, kExitDeadline);
    if (!status)
        return failed("the client did not end on SIGTERM");
    if (!status->exited || status->code != 0)
        return failed("the client ended with " + testsupport::toString(*status));
    for (const auto& m : {mismatch("stdout", app.out(), want.out),
                          mismatch("stderr", app.err(), want.err)}) {
        if (m)
            return failed("at the end, " + *m);
    }

    std::printf("soak: %d lines on stdout and %d on stderr, every one whole, once and in order; "
                "%.1f s, %.0f actions a second\n",
                want.outLines, want.errLines, seconds, o.taps / seconds);
    std::printf("\n| actions | VmRSS (KiB) | change (KiB) | descriptors | threads |\n"
                "| ---: | ---: | ---: | ---: | ---: |\n");
    const soak::ProcStats base = samples.front().stats;
    std::printf("| 0 (start) | %ld | %+ld | %d | %d |\n", atStart->rssKib,
                atStart->rssKib - base.rssKib, atStart->fds, atStart->threads);
    long rise = 0;
    bool fdsFlat = true, threadsFlat = true;
    for (const auto& s : samples) {
        std::printf("| %d | %ld | %+ld | %d | %d |\n", s.actions, s.stats.rssKib,
                    s.stats.rssKib - base.rssKib, s.stats.fds, s.stats.threads);
        rise = std::max(rise, s.stats.rssKib - base.rssKib);
        fdsFlat = fdsFlat && s.stats.fds == base.fds;
        threadsFlat = threadsFlat && s.stats.threads == base.threads;
    }
    std::printf("\n");
    std::fflush(stdout);

    std::string problems;
    for (const auto& problem : session.finish())
        problems += (problems.empty() ? "" : "; ") + problem;
    if (!problems.empty())
        return failed("at the end: " + problems);
    if (rise > o.rssSlackKib)
        return failed("VmRSS rose " + std::to_string(rise) + " KiB above the first sample (at most " +
                      std::to_string(o.rssSlackKib) + ")");
    if (!fdsFlat)
        return failed("the number of open descriptors changed");
    if (!threadsFlat)
        return failed("the number of threads changed");
    std::printf("soak: passed: descriptors and threads unchanged, VmRSS at most %+ld KiB from the "
                "first sample (allowed %ld)\n",
                rise, o.rssSlackKib);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options)
        return 2;
    if (program().empty()) {
        std::fprintf(stderr, "soak: brimlark is not built\n");
        return 2;
    }
    try {
        return soakRun(*options);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}
