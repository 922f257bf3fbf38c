// Threads: the first StopSignalWatch starts the watcher thread, which is
// detached and may live as long as the process. It blocks in read() on a
// self-pipe until the first stop signal arrives, then waits on
// Shared::changed until a watch has set a target, runs it once and ends.
// The signal handler only touches the atomic flag and the pipe's write end,
// both of which are async-signal-safe. Shared::lock guards every field of
// Shared; the watcher thread holds it while it runs the target, so that a
// watch's destruction waits for a call in progress. Shared is made once and
// never destroyed, so a signal that comes while the process exits (static
// destructors running) still finds it whole.
#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

struct Shared {
    std::mutex lock;
    std::condition_variable changed;  // a watch set its target
    std::function<void()> target;     // the living watch's onStop
    std::uint64_t owner = 0;          // id of the watch whose target is set; 0: none
    std::uint64_t nextId = 1;
    bool started = false;  // the first watch has set up the handlers (or failed to)
};

// The state of the stop signals, made at the first use and never freed.
Shared& shared()
{
    static Shared* const state = new Shared;
    return *state;
}

std::atomic<bool> stopSeen{false};
int wakeWrite = -1;

// Passes the first stop signal to the watcher; ignores the rest.
void onStopSignal(int)
{
    if (stopSeen.exchange(true))
        return;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

// The watcher thread: waits for the first stop signal, then for a target,
// and hands the signal over once.
void handOverFirstSignal(int wakeRead)
{
    pthread_setname_np(pthread_self(), "stop-signals");
    char byte;
    while (read(wakeRead, &byte, 1) == -1 && errno == EINTR) {
    }
    Shared& state = shared();
    std::unique_lock<std::mutex> hold(state.lock);
    state.changed.wait(hold, [&] { return state.owner != 0; });
    if (state.target)
        state.target();
}

// Starts the watcher thread and installs the handlers; without a pipe or a
// thread the signals keep their dispositions. Called once, under the lock.
void startWatching()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == -1)
        return;
    try {
        std::thread(handOverFirstSignal, fds[0]).detach();
    } catch (const std::system_error&) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    wakeWrite = fds[1];

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void unblockStopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignalWatch::StopSignalWatch(std::function<void()> onStop)
{
    Shared& state = shared();
    const std::lock_guard<std::mutex> hold(state.lock);
    id_ = state.nextId++;
    state.target = std::move(onStop);
    state.owner = id_;
    if (!state.started) {
        state.started = true;
        startWatching();
    }
    state.changed.notify_one();
}

StopSignalWatch::~StopSignalWatch()
{
    Shared& state = shared();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (state.owner != id_)
        return;
    state.owner = 0;
    state.target = nullptr;
}

}  // namespace platform
