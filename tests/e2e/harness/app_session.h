// One program under test on its own Xvfb: starts the server and the program
// with the chosen environment and streams, finds the program's window, and at
// the end stops everything and reports whatever was left running.
#pragma once

#include "process.h"
#include "x_client.h"
#include "xvfb.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using testsupport::Xvfb;
using testsupport::XvfbOptions;

struct AppOptions {
    std::string program;             // path of the executable
    std::vector<std::string> args;   // command-line arguments after the path
    // Environment changes on top of the defaults (DISPLAY of the test server,
    // DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus, TZ=UTC, LARK_SCALE
    // and RESOURCE_NAME removed): a value sets, nullopt removes.
    std::map<std::string, std::optional<std::string>> env;
    testsupport::Stream in = testsupport::Stream::Null;
    testsupport::Stream out = testsupport::Stream::Pipe;
    testsupport::Stream err = testsupport::Stream::Pipe;
    std::vector<int> blockedSignals;  // blocked when the program starts
    std::map<std::string, int> failingSyscalls;  // name -> errno, for the program only
    XvfbOptions server;
    // Children the test started before the program and stops itself (a
    // session bus, a stand-in portal): neither killed nor reported as leftovers.
    std::vector<pid_t> helpers;
    // Runs once the server is up, before the program starts, with the
    // server's display name: for what must be there first (a window manager,
    // a screen reader). What it started and stops itself, it returns, to be
    // treated as helpers. Throwing std::runtime_error fails the start.
    std::function<std::vector<pid_t>(const std::string& display)> beforeProgram;
};

class AppSession {
public:
    // Starts Xvfb, connects to it and starts the program; throws
    // std::runtime_error when the server or the program cannot start.
    explicit AppSession(const AppOptions& options);
    ~AppSession();  // finish() when not called yet
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    Xvfb& server() { return *server_; }
    XClient& x() { return *x_; }
    testsupport::Process& app() { return *app_; }

    // Waits for a viewable window of the program whose title starts with
    // `titlePrefix`.
    std::optional<Window> waitForWindow(const std::string& titlePrefix,
                                        std::chrono::milliseconds deadline);

    // Asks the program to end with `signal` and waits for it; nullopt when it
    // is still running at the deadline. The streams are complete afterwards.
    std::optional<testsupport::ExitStatus> end(int signal, std::chrono::milliseconds deadline);
    // Waits for the program to end by itself; the streams are complete afterwards.
    std::optional<testsupport::ExitStatus> waitExit(std::chrono::milliseconds deadline);

    // Declares a child the test started after the program (a stand-in
    // portal), which finish() then neither kills nor reports.
    void addHelper(pid_t pid) { helpers_.push_back(pid); }

    // Closes the test's own X connection and kills the server with SIGKILL,
    // as a crash of the display server would; finish() then does not report
    // the server's death. Do not use x() afterwards.
    void killServer();

    // Kills the program if it still runs, closes the X connection, stops the
    // server, then kills and reaps any other process the test still has
    // (orphans of the program come back to the test, which is their
    // subreaper), except the declared helpers. Returns one line per thing
    // that was wrong; later calls return nothing.
    std::vector<std::string> finish();

private:
    // Kills and reaps every child of the test except a running server and the
    // declared helpers, and records each one as a problem.
    void killLeftovers();

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<testsupport::Process> app_;
    std::vector<pid_t> helpers_;
    std::vector<std::string> problems_;
    bool serverKilled_ = false;
    bool finished_ = false;
};

// The processes whose parent is this process: pid and name.
std::vector<std::pair<pid_t, std::string>> childProcesses();

}  // namespace e2e
