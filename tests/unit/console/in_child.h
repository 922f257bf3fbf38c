// Runs a test's body in a forked child, for cases that change the process's
// standard descriptors, signal dispositions or signal mask.
#pragma once

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace consoletest {

// Runs `body` in a forked child with the default actions of SIGPIPE, SIGINT
// and SIGTERM; returns the raw wait status. The body reports failure through
// its exit code.
inline int inChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int sig : {SIGPIPE, SIGINT, SIGTERM})
            signal(sig, SIG_DFL);
        _exit(body());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

}  // namespace consoletest
