#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds step)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);  // the poll interval of this deadline wait
    }
}

namespace {

// Whether a variable of the test's own environment passes to its children:
// who and where the test runs, and the sanitizers' and linker's settings that
// ctest gives sanitized builds. Everything else, the desktop session's
// variables above all (DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE,
// DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, AT_SPI_BUS_ADDRESS, LARK_*),
// stays behind: run from a terminal of a desktop, a test would otherwise
// put its windows on that desktop.
bool inherited(const std::string& name)
{
    static const char* const kept[] = {
        "PATH", "HOME", "USER", "LOGNAME", "SHELL", "TERM", "TMPDIR", "LANG", "LANGUAGE",
        "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
        "LD_PRELOAD", "LD_LIBRARY_PATH"};
    return name.rfind("LC_", 0) == 0 ||
           std::any_of(std::begin(kept), std::end(kept), [&](const char* k) { return name == k; });
}

// The test's environment as far as inherited() keeps it, with `changes`
// applied, as "NAME=value" lines.
std::vector<std::string> buildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos && inherited(entry.substr(0, eq)))
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> lines;
    for (const auto& [name, value] : vars)
        lines.push_back(name + "=" + value);
    return lines;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The descriptor the child gets for `stream` and the one the test keeps
// (-1 when none). For Closed the child's descriptor is -1.
struct Plumbing {
    int child = -1;
    int parent = -1;
    std::size_t filled = 0;  // bytes written into the pipe before the child starts
};

// Shrinks the pipe that `writeFd` writes to down to one page and fills it;
// the bytes written.
std::size_t fillPipe(int writeFd)
{
    fcntl(writeFd, F_SETPIPE_SZ, 4096);
    const int capacity = fcntl(writeFd, F_GETPIPE_SZ);
    if (capacity <= 0)
        throw std::runtime_error("cannot size a pipe");
    const std::string filler(static_cast<std::size_t>(capacity), '#');
    if (write(writeFd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
        throw std::runtime_error("cannot fill a pipe");
    return filler.size();
}

Plumbing plumb(Stream stream, bool childReads)
{
    Plumbing p;
    switch (stream) {
    case Stream::Inherit:
        p.child = -2;  // keep the inherited descriptor
        break;
    case Stream::Null:
        p.child = open("/dev/null", (childReads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        break;
    case Stream::Closed:
        break;
    case Stream::Pipe:
    case Stream::BrokenPipe:
    case Stream::StalledPipe: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == -1)
            throw std::runtime_error("pipe2 failed");
        p.child = childReads ? fds[0] : fds[1];
        p.parent = childReads ? fds[1] : fds[0];
        if (stream == Stream::BrokenPipe) {
            close(p.parent);
            p.parent = -1;
        }
        if (stream == Stream::StalledPipe && !childReads)
            p.filled = fillPipe(p.child);
        break;
    }
    }
    return p;
}

// A seccomp filter that fails each of `failing` (name -> errno) and allows
// everything else, as BPF instructions; empty when nothing fails. Built by
// libseccomp in the parent, so that the child only has to load it.
std::vector<sock_filter> syscallFilter(const std::map<std::string, int>& failing)
{
    if (failing.empty())
        return {};
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        throw std::runtime_error("seccomp_init failed");
    const int fd = memfd_create("seccomp-filter", MFD_CLOEXEC);
    bool ok = fd != -1;
    for (const auto& [name, error] : failing) {
        const int number = seccomp_syscall_resolve_name(name.c_str());
        ok = ok && number != __NR_SCMP_ERROR &&
             seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<uint32_t>(error)), number, 0) == 0;
    }
    ok = ok && seccomp_export_bpf(filter, fd) == 0;
    seccomp_release(filter);
    std::vector<sock_filter> program;
    const off_t size = ok ? lseek(fd, 0, SEEK_END) : -1;
    if (size > 0) {
        program.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
        ok = pread(fd, program.data(), program.size() * sizeof(sock_filter), 0) ==
             static_cast<ssize_t>(program.size() * sizeof(sock_filter));
    }
    if (fd != -1)
        close(fd);
    if (!ok || program.empty())
        throw std::runtime_error("cannot build the seccomp filter");
    return program;
}

}  // namespace

Process::Process(const SpawnOptions& options)
{
    std::vector<std::string> argv = options.argv;
    name_ = argv.empty() ? "" : argv[0].substr(argv[0].rfind('/') + 1);
    reports_ = std::make_unique<ChildReports>();
    auto env = options.env;
    reports_->redirect(env);
    std::vector<std::string> envLines = buildEnvironment(env);
    std::vector<char*> argvP = pointers(argv);
    std::vector<char*> envP = pointers(envLines);

    Plumbing io[3] = {plumb(options.in, true), plumb(options.out, false),
                      plumb(options.err, false)};
    std::vector<sock_filter> filter = syscallFilter(options.failingSyscalls);
    const sock_fprog filterProgram{static_cast<unsigned short>(filter.size()), filter.data()};

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == -1)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        // A test that dies (a sanitizer's abort, a crash) takes its children
        // with it instead of leaving servers and windows running.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == -1 || getppid() != parent)
            _exit(126);
        // Move the child's descriptors out of 0..2 first so dup2 cannot clobber them.
        for (auto& p : io) {
            if (p.child >= 0 && p.child <= 2)
                p.child = fcntl(p.child, F_DUPFD_CLOEXEC, 3);
        }
        for (int fd = 0; fd < 3; ++fd) {
            if (io[fd].child == -2)
                continue;
            if (io[fd].child == -1)
                close(fd);
            else
                dup2(io[fd].child, fd);
        }
        sigset_t mask;
        sigemptyset(&mask);
        for (const int sig : options.blockedSignals)
            sigaddset(&mask, sig);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        if (!filter.empty() && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1 ||
                                syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filterProgram) == -1))
            _exit(126);
        execve(argvP[0], argvP.data(), envP.data());
        _exit(127);
    }

    for (auto& p : io) {
        if (p.child >= 0)
            close(p.child);
    }
    inFd_ = io[0].parent;
    out_.stalled = options.out == Stream::StalledPipe;
    out_.skip = io[1].filled;
    if (io[1].parent >= 0)
        startReader(out_, io[1].parent);
    else
        out_.closed = true;
    errPiped_ = io[2].parent >= 0;
    if (errPiped_)
        startReader(err_, io[2].parent);
    else
        err_.closed = true;
}

Process::~Process()
{
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitExit(std::chrono::milliseconds(10000));
    }
    closeIn();
    drain();
}

void Process::startReader(Collector& c, int fd)
{
    c.reader = std::thread([&c, fd] {
        {
            std::unique_lock<std::mutex> hold(c.lock);
            c.changed.wait(hold, [&] { return !c.stalled; });
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == -1 && errno == EINTR)
                continue;
            const std::lock_guard<std::mutex> hold(c.lock);
            if (n <= 0) {
                c.closed = true;
                c.changed.notify_all();
                break;
            }
            const size_t skipped = std::min(c.skip, static_cast<size_t>(n));
            c.skip -= skipped;
            c.text.append(buffer + skipped, static_cast<size_t>(n) - skipped);
            c.changed.notify_all();
        }
        close(fd);
    });
}

std::string Process::out() const
{
    const std::lock_guard<std::mutex> hold(out_.lock);
    return out_.text;
}

std::string Process::err() const
{
    const std::lock_guard<std::mutex> hold(err_.lock);
    return err_.text;
}

bool Process::waitFor(Collector& c, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> hold(c.lock);
    return c.changed.wait_for(hold, deadline, [&] { return done(c.text) || c.closed; }) &&
           done(c.text);
}

bool Process::waitForOut(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds deadline)
{
    return waitFor(out_, done, deadline);
}

bool Process::waitForErr(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds deadline)
{
    return waitFor(err_, done, deadline);
}

bool Process::writeIn(const std::string& bytes)
{
    if (inFd_ < 0)
        return false;
    // A child that has gone must not take the test down with SIGPIPE.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = write(inFd_, bytes.data() + done, bytes.size() - done);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (errno == EPIPE) {
                const timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void Process::closeIn()
{
    if (inFd_ >= 0) {
        close(inFd_);
        inFd_ = -1;
    }
}

void Process::sendSignal(int signal)
{
    if (!status_ && pid_ > 0)
        kill(pid_, signal);
}

std::optional<ExitStatus> Process::waitExit(std::chrono::milliseconds deadline)
{
    if (status_)
        return status_;
    // A pidfd becomes readable when the child ends: wait on it, not on a timer.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            ExitStatus s;
            s.exited = WIFEXITED(raw);
            s.code = s.exited ? WEXITSTATUS(raw) : 0;
            s.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            status_ = s;
            reports_->deliver(who());
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd < 0)
            break;  // cannot happen for our own unreaped child on Linux 5.3 and later
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    if (pidfd >= 0)
        close(pidfd);
    return status_;
}

bool Process::running()
{
    return !waitExit(std::chrono::milliseconds(0));
}

void Process::resumeOut()
{
    const std::lock_guard<std::mutex> hold(out_.lock);
    out_.stalled = false;
    out_.changed.notify_all();
}

void Process::drain()
{
    resumeOut();
    for (Collector* c : {&out_, &err_}) {
        if (c->reader.joinable())
            c->reader.join();
    }
    if (errPiped_ && !stderrSearched_) {
        stderrSearched_ = true;
        ChildReports::deliverFromStderr(who(), err());
    }
}

std::string Process::who() const
{
    return name_ + " (pid " + std::to_string(pid_) + ")";
}

std::string toString(const ExitStatus& status)
{
    if (status.exited)
        return "exit " + std::to_string(status.code);
    return std::string("signal ") + strsignal(status.signal);
}

std::optional<std::string> runToEnd(const SpawnOptions& options, std::chrono::milliseconds deadline)
{
    Process tool(options);
    const auto status = tool.waitExit(deadline);
    if (!status)
        return std::nullopt;
    tool.drain();
    if (!status->exited || status->code != 0)
        return std::nullopt;
    return tool.out();
}

}  // namespace testsupport
