/*
 * Takes one idle measurement in a fixed order: start sway, start the client if there is one, wait
 * for a sized window, settle, align to the wall clock, sample, then stop the client before sway.
 * Two IdleAccounts collect the task samples, and their totals are divided by the measured seconds.
 * Each early return sets problem and the exit texts and leaves ok false; only a run that both
 * processes survive sets it.
 */
#include "wayland_run.h"

#include "idle_account.h"
#include "proc_reader.h"
#include "process.h"
#include "sway_session.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWindowDeadline = 20s;
constexpr auto kSampleEvery = 250ms;

// The client on sway's socket with software GL, no session bus and UTC, as
// the Wayland tests start it; its output is collected, never shown.
testsupport::SpawnOptions clientOptions(const WaylandSetup& setup, const SwaySession& sway)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = {setup.program};
    spawn.env = sway.clientEnv();
    spawn.env["XDG_SESSION_TYPE"] = "wayland";
    spawn.env["LIBGL_ALWAYS_SOFTWARE"] = "1";
    // An address that cannot be connected to. With the variable merely unset, D-Bus libraries
    // would look for a session bus in their default places.
    spawn.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
    spawn.env["TZ"] = "UTC";
    spawn.env["DISPLAY"] = std::nullopt;
    spawn.env["LARK_TRACE"] = std::nullopt;
    spawn.env["LARK_SCALE"] = std::nullopt;
    // Applied last, so an entry of the setup replaces a default above, and can also bring back a
    // variable removed there.
    for (const auto& [name, value] : setup.env)
        spawn.env[name] = value;
    spawn.in = testsupport::Stream::Null;
    return spawn;
}

// Waits until the client's window is in sway's tree with a size.
std::optional<SwayView> waitForWindow(SwaySession& sway, testsupport::Process& client)
{
    std::optional<SwayView> view;
    // An ended client also stops the wait, so a crash at start does not cost the whole deadline.
    testsupport::waitUntil(
        [&] {
            const auto tree = sway.tree();
            view = tree ? swayViewOf(*tree, client.pid()) : std::nullopt;
            return (view && view->width > 0 && view->height > 0) || !client.running();
        },
        kWindowDeadline, 50ms);
    // The wait can end on a view that is still 0 in width or height; dropping it means a returned
    // view has a usable size.
    if (view && (view->width <= 0 || view->height <= 0))
        view.reset();
    return view;
}

// Ends the client the way a session does and says how it ended.
std::string stopClient(testsupport::Process& client)
{
    client.sendSignal(SIGTERM);
    const auto status = client.waitExit(10s);
    return status ? testsupport::toString(*status) : "still running 10 s after SIGTERM";
}

// Sleeps until the wall clock is half-way between two seconds.
void waitForHalfSecond()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto intoSecond = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    // 200 ms into a second gives a wait of 300 ms; 700 ms gives -200, which becomes 800. This
    // needs the system clock, as the steady one knows nothing of wall seconds.
    auto wait = 500ms - std::chrono::duration_cast<std::chrono::milliseconds>(intoSecond);
    if (wait < 0ms)
        wait += 1000ms;
    std::this_thread::sleep_for(wait);
}


}  // namespace

WaylandFigures measureWaylandRun(const WaylandSetup& setup)
{
    WaylandFigures out;
    SwaySession sway(setup.scale, setup.outputWidth, setup.outputHeight);
    // Declared after sway, so it is destroyed first, also when an exception unwinds. Null means
    // sway alone.
    std::unique_ptr<testsupport::Process> client;
    if (!setup.program.empty()) {
        client = std::make_unique<testsupport::Process>(clientOptions(setup, sway));
        const auto view = waitForWindow(sway, *client);
        if (!view) {
            // Asked before stopClient, after which the two cases could no longer be told apart.
            out.problem = client->running() ? "no window in sway's tree" : "the client ended";
            out.clientExit = stopClient(*client);
            out.swayExit = sway.stop();
            return out;
        }
        out.view = *view;
    }
    std::this_thread::sleep_for(setup.settle);
    waitForHalfSecond();

    out.loadAverage = readLoadAverage();
    IdleAccount swayAccount, clientAccount;
    const auto statBefore = readStatCpuMs(sway.pid());
    const Clock::time_point start = Clock::now();
    swayAccount.start(sampleTasks(sway.pid()));
    if (client)
        clientAccount.start(sampleTasks(client->pid()));
    // Each wake-up is computed from start, so time spent sampling does not add up to drift. The
    // default 10 s gives 40 samples; 600 ms would give two, at 250 and 500.
    for (auto next = start + kSampleEvery; next <= start + setup.idleFor; next += kSampleEvery) {
        std::this_thread::sleep_until(next);
        swayAccount.add(sampleTasks(sway.pid()));
        if (client)
            clientAccount.add(sampleTasks(client->pid()));
    }
    // The real length, late wake-ups and sampling included, is the divisor for the rates, not
    // idleFor.
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto statAfter = readStatCpuMs(sway.pid());

    const IdleTotals swayTotals = swayAccount.totals();
    // Nanoseconds to milliseconds, then per second: 50,000,000 ns over 10 s is 5 ms per second.
    out.swayCpuMsPerSecond = static_cast<double>(swayTotals.runNs) / 1e6 / out.seconds;
    out.swayWakeupsPerSecond = static_cast<double>(swayTotals.voluntarySwitches) / out.seconds;
    if (statBefore && statAfter)
        out.swayStatMsPerSecond = (*statAfter - *statBefore) / out.seconds;
    if (client) {
        const IdleTotals clientTotals = clientAccount.totals();
        out.clientCpuMsPerSecond = static_cast<double>(clientTotals.runNs) / 1e6 / out.seconds;
        out.clientWakeupsPerSecond = static_cast<double>(clientTotals.voluntarySwitches) / out.seconds;
        for (const ThreadTotals& t : clientAccount.byThread())
            out.clientThreads += t.threads;
        // Read before the SIGTERM, since only an end before it spoils the figures. If sway has
        // ended too, the client's end is the one reported.
        const bool ran = client->running();
        out.clientExit = stopClient(*client);
        if (!ran) {
            out.problem = "the client ended during the idle window";
            out.swayExit = sway.stop();
            return out;
        }
    }
    const bool swayRan = sway.running();
    out.swayExit = sway.stop();
    if (!swayRan) {
        out.problem = "sway ended during the idle window";
        return out;
    }
    out.ok = true;
    return out;
}

void warmUpWayland(const WaylandSetup& setup)
{
    SwaySession sway(setup.scale, setup.outputWidth, setup.outputHeight);
    testsupport::Process client(clientOptions(setup, sway));
    // The result is dropped: a client that shows no window is not reported from here.
    waitForWindow(sway, client);
    stopClient(client);
}

}  // namespace bench
