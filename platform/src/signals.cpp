// Threads: the watcher thread started here blocks in read() on a self-pipe
// until the first stop signal arrives, runs onStop once and ends. The signal
// handler only touches the atomic flag and the pipe's write end, both of
// which are async-signal-safe.
#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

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

}  // namespace

void watchStopSignals(std::function<void()> onStop)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == -1)
        return;  // Without a pipe the signals keep their defaults.
    wakeWrite = fds[1];
    const int wakeRead = fds[0];

    std::thread([wakeRead, onStop = std::move(onStop)] {
        pthread_setname_np(pthread_self(), "stop-signals");
        char byte;
        while (read(wakeRead, &byte, 1) == -1 && errno == EINTR) {
        }
        onStop();
    }).detach();

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
