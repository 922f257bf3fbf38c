#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

void openClosedStdStreams()
{
    // In order 0, 1, 2: open() returns the lowest free descriptor, so a closed
    // 0 must be filled before 1 can be.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            // A lower descriptor was free after all; keep the standard one.
            dup2(opened, fd);
            close(opened);
        }
    }
}

void prepareConsole()
{
    openClosedStdStreams();
    signal(SIGPIPE, SIG_IGN);
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeSet, nullptr);
}

namespace {

// Ends the process by SIGPIPE with its default action, as a write to a broken
// pipe does when nothing has changed SIGPIPE's disposition.
[[noreturn]] void endByBrokenPipe()
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeSet, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);  // not reached: the signal above ends the process
}

}  // namespace

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EPIPE)
            endByBrokenPipe();
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Someone made the descriptor non-blocking; block here anyway.
            pollfd p{fd, POLLOUT, 0};
            while (poll(&p, 1, -1) == -1 && errno == EINTR) {
            }
            continue;
        }
        return false;
    }
    return true;
}

std::mutex& printLock()
{
    static std::mutex lock;
    return lock;
}

// Writes once with SIGPIPE blocked in this thread; a SIGPIPE raised by this
// very write is taken off the thread's pending set again, so it can neither
// end the process now nor hit a later write on a healthy stream.
static void writeOnceWithoutSigpipe(int fd, std::string_view bytes)
{
    sigset_t pipeSet, oldMask, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);

    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n == -1 && errno == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
}

void printErrorLine(std::string_view line)
{
    const std::lock_guard<std::mutex> hold(printLock());
    writeOnceWithoutSigpipe(STDERR_FILENO, line);
}

}  // namespace platform
