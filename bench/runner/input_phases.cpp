#include "input_phases.h"

#include "input_response.h"
#include "trace_lines.h"

#include <X11/keysym.h>

namespace bench {
namespace {

using namespace std::chrono_literals;
using Clock = WindowWatch::Clock;
using Changes = std::vector<WindowWatch::Change>;

// The window counts as still after this long without a change: longer than
// a frame at 60 a second, and than the gaps in a toolkit's transition.
constexpr auto kQuiet = 60ms;
// Tabs go out until this long after a clock frame; each is given kTabDeadline
// to show, and all of it must end before the next tick, which comes 950 ms
// after the last at the earliest (Qt's default timers may fire 5% early).
constexpr auto kTabWindow = 600ms;
constexpr auto kTabDeadline = 300ms;
// A click's frames are taken until the window is still for this long, or
// until kTapFor after the click, before the next tick.
constexpr auto kTapQuiet = 100ms;
constexpr auto kTapFor = 800ms;
constexpr auto kClockDeadline = 2500ms;
// Where Refresh is in every window, in units: its top-left corner is at most
// 8 units from the window's, and it is wider and taller than 24.
constexpr int kRefreshX = 16;
constexpr int kRefreshY = 16;

// Handles events until the next change of the window; its time, or nullopt
// at `deadline`.
std::optional<Clock::time_point> nextChange(WindowWatch& watch, Clock::time_point deadline)
{
    Changes changes;
    watch.watch(deadline, false, changes, [](const Changes& c) { return !c.empty(); });
    if (changes.empty())
        return std::nullopt;
    return changes.front().at;
}

// Handles events until the window has not changed for `quiet`; false when it
// still changes at `deadline`.
bool waitQuiet(WindowWatch& watch, Clock::duration quiet, Clock::time_point deadline)
{
    Clock::time_point last = Clock::now();
    for (;;) {
        Changes changes;
        const auto until = std::min(last + quiet, deadline);
        watch.watch(until, false, changes, [](const Changes& c) { return !c.empty(); });
        if (!changes.empty())
            last = changes.back().at;
        else if (Clock::now() >= last + quiet)
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

// The changes after an input sent at `sent`, as the matcher takes them.
std::vector<SeenChange> seenSince(const Changes& changes, Clock::time_point sent)
{
    std::vector<SeenChange> seen;
    for (const auto& c : changes)
        seen.push_back({WindowWatch::msBetween(sent, c.at), c.duringCapture, c.image.get()});
    return seen;
}

// The number of lines of `text` that are exactly `line`.
std::size_t countLines(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        n += text.compare(start, end - start, line) == 0 ? 1 : 0;
        start = end + 1;
    }
    return n;
}

}  // namespace

void measureTabs(WindowWatch& watch, XInput& input, const RunSetup& setup, RunFigures& out)
{
    int pressed = 0;
    // Room for a few Tabs after each tick, and for ticks missed.
    const auto phaseEnd = Clock::now() + 5s + setup.tabs * 600ms;
    while (pressed < setup.tabs && Clock::now() < phaseEnd) {
        const auto tick = nextChange(watch, Clock::now() + kClockDeadline);
        if (!tick) {
            out.tabProblem = "the clock stopped changing the window";
            return;
        }
        // The rest of the clock's frame.
        waitQuiet(watch, kQuiet, *tick + 300ms);
        while (pressed < setup.tabs && Clock::now() < *tick + kTabWindow) {
            const auto before = watch.captureNow();
            if (!before) {
                out.tabProblem = "the window could not be read";
                return;
            }
            Changes changes;
            const Clock::time_point sent = Clock::now();
            input.tapKey(XK_Tab);
            ++pressed;
            watch.watch(sent + kTabDeadline, true, changes, [&](const Changes& c) {
                return firstDifferingChange(*before, seenSince(c, sent)).has_value();
            });
            if (const auto response = firstDifferingChange(*before, seenSince(changes, sent))) {
                out.tabMs.push_back(response->ms);
                out.tabsUpperBound += response->upperBound ? 1 : 0;
            } else {
                ++out.tabsMissed;
            }
            waitQuiet(watch, kQuiet, Clock::now() + 1s);
        }
    }
    if (pressed < setup.tabs)
        out.tabProblem = "only " + std::to_string(pressed) + " Tabs went out in time";
}

void measureTap(WindowWatch& watch, XInput& input, testsupport::Process& program, const RunSetup& setup,
                RunFigures& out)
{
    // The pointer comes to rest over Refresh first: its hover look is not
    // part of the click.
    input.movePointer(watch.watched(), kRefreshX * setup.scale, kRefreshY * setup.scale);
    waitQuiet(watch, kTapQuiet, Clock::now() + 2s);
    const auto tick = nextChange(watch, Clock::now() + kClockDeadline);
    if (!tick) {
        out.tapProblem = "the clock stopped changing the window";
        input.movePointer(0, setup.parkX, setup.parkY);
        return;
    }
    waitQuiet(watch, kQuiet, *tick + 300ms);

    const std::size_t linesBefore = countLines(program.err(), "Refresh");
    Changes changes;
    const Clock::time_point sent = Clock::now();
    input.click();
    Clock::time_point last = sent;
    while (Clock::now() < sent + kTapFor) {
        const std::size_t seen = changes.size();
        watch.watch(std::min(last + kTapQuiet, sent + kTapFor), false, changes,
                    [seen](const Changes& c) { return c.size() > seen; });
        if (changes.size() > seen)
            last = changes.back().at;
        else if (Clock::now() >= last + kTapQuiet)
            break;
    }
    input.movePointer(0, setup.parkX, setup.parkY);

    if (!program.waitForErr([&](const std::string& err) { return countLines(err, "Refresh") > linesBefore; },
                            1000ms)) {
        out.tapProblem = "the click did not reach Refresh";
        return;
    }
    std::vector<double> times;
    for (const auto& c : changes)
        times.push_back(WindowWatch::msBetween(sent, c.at) / 1000);
    const std::vector<double> frames = coalesceFrames(times, kFrameGapSeconds);
    out.tapped = true;
    out.tapFrames = static_cast<int>(frames.size());
    out.tapSpanMs = frames.size() < 2 ? 0 : (frames.back() - frames.front()) * 1000;
    out.tapFps = frameRate(frames);
}

}  // namespace bench
