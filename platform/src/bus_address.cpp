#include "platform/bus_address.h"

#include "address_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// dbus-launch normally answers at once; one that hangs is killed after this.
constexpr std::chrono::milliseconds kDbusLaunchLimit{3000};
// Neither dbus-launch's output nor a dbus-session file is anywhere near this.
constexpr std::size_t kMaxReadSize = 64 * 1024;

// The contents of the regular file at `path`, at most kMaxReadSize bytes;
// nullopt when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1)
        return std::nullopt;
    struct stat info {};
    if (fstat(fd, &info) == -1 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxReadSize) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// `fd` moved above the standard descriptors, so the child's redirections of
// 0, 1 and 2 cannot clobber it; -1 on failure (and `fd` is closed).
int aboveStandardStreams(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Appends what can be read from the non-blocking `fd` now to `out` (up to
// kMaxReadSize in all); sets `eof` when the writers have all gone.
void readAvailable(int fd, std::string& out, bool& eof)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == -1 && errno == EINTR)
            continue;
        if (n == 0 || (n == -1 && errno != EAGAIN)) {
            eof = true;
            return;
        }
        if (n == -1)
            return;
        const auto room = kMaxReadSize - std::min(kMaxReadSize, out.size());
        out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

// Starts dbus-launch with stdin and stderr on /dev/null and stdout on
// `outFd`; the pid, or -1 when it cannot be started.
pid_t spawnDbusLaunch(int outFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The caller's thread may block signals or ignore SIGPIPE; the child
    // starts with neither.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char name[] = "dbus-launch";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, name, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

// Whether the child `pid` has ended; `ok` tells whether it exited with 0.
// A child reaped by someone else (SIGCHLD ignored) counts as ended well.
bool childEnded(pid_t pid, bool& ok)
{
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (r == 0)
        return false;
    ok = r == -1 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
}

// Runs dbus-launch and collects its stdout until it exits, for at most
// kDbusLaunchLimit. It leaves a bus daemon behind that may keep the pipe
// open, so the end of the child, not the end of the pipe, ends the wait.
std::optional<std::string> runDbusLaunchCommand()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == -1)
        return std::nullopt;
    const int readFd = aboveStandardStreams(fds[0]);
    const int writeFd = aboveStandardStreams(fds[1]);
    if (readFd == -1 || writeFd == -1) {
        if (readFd != -1)
            close(readFd);
        if (writeFd != -1)
            close(writeFd);
        return std::nullopt;
    }
    const pid_t pid = spawnDbusLaunch(writeFd);
    close(writeFd);
    if (pid == -1) {
        close(readFd);
        return std::nullopt;
    }
    fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + kDbusLaunchLimit;
    std::string out;
    bool eof = false;
    bool ok = false;
    for (;;) {
        if (childEnded(pid, ok)) {
            readAvailable(readFd, out, eof);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
            ok = false;
            break;
        }
        // Without a pipe left to watch, the poll only paces the exit checks.
        pollfd p{readFd, POLLIN, 0};
        poll(&p, eof ? 0 : 1, static_cast<int>(std::min<long>(left.count(), 10)));
        if (!eof)
            readAvailable(readFd, out, eof);
    }
    close(readFd);
    if (!ok)
        return std::nullopt;
    return out;
}

}  // namespace

BusEnvironment BusEnvironment::fromProcess()
{
    BusEnvironment env;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env.sessionBusAddress = address;
    env.runtimeDir = "/run/user/" + std::to_string(getuid());
    env.runDbusLaunch = runDbusLaunchCommand;
    return env;
}

const std::optional<std::string>& sessionBusAddress()
{
    static const std::optional<std::string> address =
        findSessionBusAddress(BusEnvironment::fromProcess());
    return address;
}

std::optional<std::string> parseDbusLaunchOutput(std::string_view output)
{
    return firstAddress(output, addressFromAssignment);
}

std::optional<std::string> findSessionBusAddress(const BusEnvironment& env)
{
    if (env.sessionBusAddress && usableAddress(*env.sessionBusAddress))
        return env.sessionBusAddress;
    if (!env.runtimeDir.empty()) {
        const std::string socketPath = env.runtimeDir + "/bus";
        struct stat info {};
        if (stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + escapeAddressValue(socketPath);
        if (const auto text = readSmallFile(env.runtimeDir + "/dbus-session")) {
            if (auto address = addressFromSessionFile(*text))
                return address;
        }
    }
    if (env.runDbusLaunch) {
        if (const auto output = env.runDbusLaunch())
            return parseDbusLaunchOutput(*output);
    }
    return std::nullopt;
}

}  // namespace platform
