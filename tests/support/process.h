// Child processes for tests: start a program with chosen standard streams and
// environment, collect what it writes while it runs, wait for it with a
// deadline, and never leave it behind. A child's sanitizer reports go to a
// directory of its own and, once it has ended, to the report sink
// (child_reports.h).
#pragma once

#include "child_reports.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// Polls `done` every `step` until it holds or `deadline` has passed; returns
// its last value. For conditions that nothing can signal.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds step = 5ms);

// What one of the child's standard streams is connected to.
enum class Stream {
    Pipe,        // a pipe to the test: collected (out/err) or writable (in)
    Inherit,     // the test's own descriptor
    Null,        // /dev/null
    Closed,      // closed when the program starts
    BrokenPipe,  // a pipe whose reading end is already closed (out/err only)
    // out only: a pipe of one page that starts full and that the test does
    // not read until Process::resumeOut(), as a reader that stalls; the
    // child's first write blocks. What fills it is not collected.
    StalledPipe,
};

struct ExitStatus {
    bool exited = false;  // ended by exit(); code is valid
    int code = 0;
    int signal = 0;  // the signal that ended it, when !exited
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Environment changes on top of the little that the child inherits from
    // the test (PATH, HOME, the locale, TMPDIR, the sanitizers' options and
    // LD_PRELOAD; never the desktop session's DISPLAY, WAYLAND_DISPLAY,
    // XDG_SESSION_TYPE, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and the
    // like): a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    Stream in = Stream::Null;
    Stream out = Stream::Pipe;
    Stream err = Stream::Pipe;
    // Signals the child starts with blocked, as a launcher may leave them
    // (the mask survives exec); all others are unblocked.
    std::vector<int> blockedSignals;
    // System calls that fail in the child with the given errno, as under a
    // kernel or sandbox that refuses them: a seccomp filter, by name.
    std::map<std::string, int> failingSyscalls;
};

class Process {
public:
    explicit Process(const SpawnOptions& options);  // throws std::runtime_error when it cannot start
    ~Process();                                     // SIGKILLs and reaps a child still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // What the child has written so far to a piped stdout or stderr.
    std::string out() const;
    std::string err() const;

    // Waits until the collected stdout / stderr satisfies `done`.
    bool waitForOut(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds deadline);
    bool waitForErr(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds deadline);

    // Starts reading a StalledPipe stdout: from now on it is collected like
    // a Pipe. drain() and the destructor do it too.
    void resumeOut();

    // Writes to a piped stdin; returns false when the child has gone.
    bool writeIn(const std::string& bytes);
    void closeIn();

    void sendSignal(int signal);

    // The exit status once the child has ended, or nullopt at the deadline.
    std::optional<ExitStatus> waitExit(std::chrono::milliseconds deadline);
    bool running();

    // Reads whatever output is left once the child is gone and the pipes are
    // drained; call after waitExit for the complete output. The first call
    // hands UBSan reports on a collected stderr to the report sink.
    void drain();

private:
    struct Collector {
        mutable std::mutex lock;
        std::condition_variable changed;
        std::string text;
        bool closed = false;
        bool stalled = false;   // lock; the reader waits until it is cleared
        std::size_t skip = 0;   // leading bytes that are not collected (the filler)
        std::thread reader;
    };
    bool waitFor(Collector& c, const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds deadline);
    void startReader(Collector& c, int fd);
    std::string who() const;  // "<program> (pid <pid>)", for reports

    std::string name_;  // the program's file name, for reports
    std::unique_ptr<ChildReports> reports_;
    bool errPiped_ = false;        // stderr is collected in err_
    bool stderrSearched_ = false;  // for UBSan reports, once it is complete
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    int inFd_ = -1;
    Collector out_, err_;
};

std::string toString(const ExitStatus& status);

// Runs a tool to its end: its standard output when it exited with status 0
// within `deadline`, else nullopt (a tool still running then is killed).
std::optional<std::string> runToEnd(const SpawnOptions& options, std::chrono::milliseconds deadline);

}  // namespace testsupport
