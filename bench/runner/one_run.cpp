/*
 * Starts one program in a fresh process, follows its window's changes through the shared
 * WindowWatch and turns them into figures. The untraced measurement keeps a strict order: first
 * change, captures, search for the first complete frame, memory, idle sampling, then input, since
 * the stages take their times from earlier ones and input would spoil the idle figures. The traced
 * measurement takes no captures and sets the frames seen from outside beside those the program
 * prints on stderr. The caller owns the watch, so each run calls forget() on it before starting
 * its program. A start that fails returns early with a problem text, after the program was told to
 * end.
 */
#include "one_run.h"

#include "input_phases.h"
#include "process.h"
#include "proc_reader.h"
#include "trace_lines.h"
#include "x_input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace bench {
namespace {

using namespace std::chrono_literals;
using Clock = WindowWatch::Clock;

constexpr auto kStartDeadline = 20s;
// Captures after the first change: the last frame in this time is taken as
// the settled window; it holds at least two ticks of the clock.
constexpr auto kCaptureFor = 2800ms;
// Must stay longer than kCaptureFor: when the first change is already the complete frame, captures
// end 2.8 s after it, which leaves 200 ms without captures before memory is read at 3 s.
constexpr auto kMemoryAfter = 3s;
constexpr auto kSampleEvery = 250ms;
constexpr auto kTraceSettle = 1500ms;
constexpr int kClockGap = 8;  // pixels between glyphs of one line of text at scale 1, at most

// The program on the runner's display with software GL, no session bus
// (unless the setup gives one) and UTC, at scale 1 unless the setup says
// otherwise; its output is collected, never shown.
testsupport::SpawnOptions spawnOptions(const RunSetup& setup, bool trace)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = {setup.program};
    spawn.env = {{"DISPLAY", setup.display},
                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                 {"TZ", "UTC"},
                 {"LARK_TRACE", trace ? std::optional<std::string>("1") : std::nullopt},
                 {"LARK_SCALE", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt}};
    // Comes after the defaults so that the setup wins: a value replaces the default of that name,
    // and nullopt turns it into a removal.
    for (const auto& [name, value] : setup.env)
        spawn.env[name] = value;
    spawn.in = testsupport::Stream::Null;
    spawn.out = testsupport::Stream::Pipe;
    spawn.err = testsupport::Stream::Pipe;
    return spawn;
}

// Waits for the window and its first change; the time of that change.
std::optional<Clock::time_point> firstChange(WindowWatch& watch, Clock::time_point deadline,
                                             bool capture, std::vector<WindowWatch::Change>& changes,
                                             std::string& problem)
{
    if (!watch.waitForWindow(deadline, capture, changes)) {
        problem = "no window was mapped";
        return std::nullopt;
    }
    // waitForWindow is handed the list too, and the loop is skipped when it already holds a
    // change. Otherwise the wait goes in slices of at most 10 ms, so that a window that goes away
    // ends it early instead of using up the whole 20 s.
    while (changes.empty() && Clock::now() < deadline && !watch.windowGone())
        watch.watch(std::min(deadline, Clock::now() + 10ms), capture, changes);
    if (changes.empty()) {
        problem = "the window never showed anything";
        return std::nullopt;
    }
    return changes.front().at;
}

// Ends the program the way a session does and says how it ended.
std::string stop(testsupport::Process& program)
{
    program.sendSignal(SIGTERM);
    // A program that ignores the signal holds the runner for 10 s at most; exitStatus then carries
    // the text below in place of an exit code.
    const auto status = program.waitExit(10s);
    return status ? testsupport::toString(*status) : "still running 10 s after SIGTERM";
}

// Lists the captured changes of a start-up on stderr: when each came and
// where it differs from the settled window.
void traceChanges(const std::vector<WindowWatch::Change>& changes, Clock::time_point started,
                  const Image& reference)
{
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const WindowWatch::Change& c = changes[i];
        std::fprintf(stderr, "bench: change %zu at %.1f ms%s", i + 1, WindowWatch::msBetween(started, c.at),
                     c.duringCapture ? " (read during a capture)" : "");
        if (c.image) {
            const Region d = diffBounds(*c.image, reference);
            std::fprintf(stderr, ", captured; differs from the settled window in [%d,%d)x[%d,%d)",
                         d.x0, d.x1, d.y0, d.y1);
        }
        std::fputc('\n', stderr);
    }
}

// Finds the first complete frame among the captured changes; the time its
// change arrived.
std::optional<Clock::time_point> findStartup(const std::vector<WindowWatch::Change>& changes,
                                             Clock::time_point started, int scale, RunFigures& out)
{
    // Two lists in step: frames[k] is the picture of changes[changeOf[k]]. Changes without a
    // picture are left out, so the two numberings can drift apart.
    std::vector<const Image*> frames;
    std::vector<std::size_t> changeOf;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].image)
            continue;
        frames.push_back(changes[i].image.get());
        changeOf.push_back(i);
    }
    // A single picture would be its own reference and could show no clock tick.
    if (frames.size() < 2) {
        out.problem = "too few frames were captured";
        return std::nullopt;
    }
    const Image& reference = *frames.back();
    if (std::getenv("BENCH_TRACE"))
        traceChanges(changes, started, reference);
    Region clock = clockRegion(frames, kClockGap * scale);
    if (clock.empty()) {
        out.problem = "the clock did not change while frames were captured";
        return std::nullopt;
    }
    // Grows the clock's box by a pixel on each side, so [10,50) becomes [9,51), to keep pixels
    // right beside the differences found out of the comparison as well.
    clock = {clock.x0 - 1, clock.y0 - 1, clock.x1 + 1, clock.y1 + 1};
    const auto first = firstCompleteFrame(frames, reference, clock);
    if (!first) {
        out.problem = "no frame matched the settled window";
        return std::nullopt;
    }
    // Goes back from the frame's index to the change's: if change 0 had no picture and frame 0 is
    // the complete one, changeOf gives 1 and startupFrame becomes 2.
    const WindowWatch::Change& change = changes[changeOf[*first]];
    out.startupMs = WindowWatch::msBetween(started, change.at);
    out.startupFrame = static_cast<int>(changeOf[*first]) + 1;
    out.startupUpperBound = change.duringCapture;
    return change.at;
}

}  // namespace

RunFigures measureRun(WindowWatch& watch, const RunSetup& setup)
{
    RunFigures out;
    XInput input(watch.display());
    input.movePointer(0, setup.parkX, setup.parkY);
    watch.forget();
    const Clock::time_point started = Clock::now();
    testsupport::Process program(spawnOptions(setup, false));

    std::vector<WindowWatch::Change> changes;
    const auto first = firstChange(watch, started + kStartDeadline, true, changes, out.problem);
    if (!first) {
        out.exitStatus = stop(program);
        return out;
    }
    watch.watch(*first + kCaptureFor, true, changes);
    const auto complete = findStartup(changes, started, setup.scale, out);
    if (!complete) {
        out.exitStatus = stop(program);
        return out;
    }

    // The clock keeps changing the window; its changes are taken and dropped.
    std::vector<WindowWatch::Change> ignored;
    watch.watch(*complete + kMemoryAfter, false, ignored);
    const auto memory = readMemory(program.pid());
    if (!memory) {
        out.problem = "the program ended before its memory was read";
        out.exitStatus = stop(program);
        return out;
    }
    out.rssKb = memory->rssKb;
    out.pssKb = memory->pssKb;

    IdleAccount account;
    std::vector<WindowWatch::Change> idle;
    const Clock::time_point idleStart = Clock::now();
    account.start(sampleTasks(program.pid()));
    // The deadlines are multiples of 250 ms from idleStart, so time spent reading /proc does not
    // add up from sample to sample.
    for (auto next = idleStart + kSampleEvery; next <= idleStart + setup.idleFor; next += kSampleEvery) {
        watch.watch(next, false, idle);
        account.add(sampleTasks(program.pid()));
    }
    // Rates divide by the time that really passed, since the last sample can finish after idleFor.
    // 50,000,000 ns of run time over 10 s gives 5 ms per second.
    const double seconds = WindowWatch::msBetween(idleStart, Clock::now()) / 1000;
    out.idle = account.totals();
    out.threads = threadRates(account.byThread(), seconds);
    std::vector<double> times;
    for (const auto& c : idle)
        times.push_back(WindowWatch::msBetween(idleStart, c.at) / 1000);
    out.cpuMsPerSecond = static_cast<double>(out.idle.runNs) / 1e6 / seconds;
    out.wakeupsPerSecond = static_cast<double>(out.idle.voluntarySwitches) / seconds;
    out.framesPerSecond = static_cast<double>(coalesceFrames(times, kFrameGapSeconds).size()) / seconds;

    // The run counts as ok whatever these two steps find: the figures above stand, and trouble
    // with the Tabs or the click is told in tabProblem and tapProblem.
    if (setup.tabs > 0)
        measureTabs(watch, input, setup, out);
    if (setup.tap)
        measureTap(watch, input, program, setup, out);

    out.exitStatus = stop(program);
    out.ok = true;
    return out;
}

void warmUp(WindowWatch& watch, const RunSetup& setup)
{
    watch.forget();
    const Clock::time_point started = Clock::now();
    testsupport::Process program(spawnOptions(setup, false));
    std::vector<WindowWatch::Change> changes;
    std::string problem;
    if (const auto first = firstChange(watch, started + kStartDeadline, false, changes, problem))
        watch.watch(*first + 500ms, false, changes);
    stop(program);
}

RunFigures measureClockLatency(WindowWatch& watch, const RunSetup& setup)
{
    RunFigures out;
    watch.forget();
    const Clock::time_point started = Clock::now();
    testsupport::Process program(spawnOptions(setup, true));

    std::vector<WindowWatch::Change> changes;
    const auto first = firstChange(watch, started + kStartDeadline, false, changes, out.problem);
    if (!first) {
        out.exitStatus = stop(program);
        return out;
    }
    watch.watch(*first + kTraceSettle, false, changes);
    // The trace is parsed twice from the start of the output, so this count marks where the window
    // begins: with 12 frames before and 22 after, entries 12 to 21 belong to it and tracedFrames
    // is 10.
    const std::size_t before = traceFrames(program.err()).size();
    std::vector<WindowWatch::Change> window;
    const Clock::time_point windowStart = Clock::now();
    watch.watch(windowStart + setup.idleFor, false, window);
    const std::vector<TraceFrame> traced = traceFrames(program.err());

    std::vector<double> times;
    for (const auto& c : window)
        times.push_back(WindowWatch::msBetween(windowStart, c.at) / 1000);
    out.damageFrames = static_cast<int>(coalesceFrames(times, kFrameGapSeconds).size());
    out.tracedFrames = static_cast<int>(traced.size() - before);
    for (std::size_t i = before; i < traced.size(); ++i) {
        // Only frames with layout count as clock frames; the others stay in tracedFrames but give
        // no latency.
        if (traced[i].layout)
            out.clockLatencyMs.push_back(traced[i].requestToPresentMs);
    }
    out.exitStatus = stop(program);
    out.ok = !out.clockLatencyMs.empty();
    if (!out.ok)
        out.problem = "no clock frame was traced";
    return out;
}

}  // namespace bench
