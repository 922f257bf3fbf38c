/*
 * Runs one program against its own X server and accounts for the child processes left over
 * afterwards. The constructor brings up the server, the test's X connection, what beforeProgram
 * starts and then the program, in that order because the later ones need the display. waitExit()
 * and finish() both sweep up remaining children through killLeftovers(), which records them in
 * problems_, and finish() hands that list out once.
 */
#include "app_session.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

using namespace std::chrono_literals;
using testsupport::ExitStatus;
using testsupport::Process;
using testsupport::SpawnOptions;

namespace {

// Parent pid and name of `pid` from /proc/<pid>/stat; nullopt when it is gone.
std::optional<std::pair<pid_t, std::string>> parentAndName(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('(');
    // Searching from the end finds the parenthesis that closes the name even if the name holds
    // one: "7 (a) b) S 1" gives the name "a) b" and the parent 1.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent))
        return std::nullopt;
    return std::make_pair(parent, stat.substr(open + 1, close - open - 1));
}

}  // namespace

std::vector<std::pair<pid_t, std::string>> childProcesses()
{
    std::vector<std::pair<pid_t, std::string>> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        // Entries such as "self" or "meminfo" stop the conversion before their end and are
        // skipped; only fully numeric names are processes.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        // A process may end between the listing and this read; it then has no info and is left
        // out. A dead child not yet reaped still counts.
        const auto info = parentAndName(static_cast<pid_t>(pid));
        if (info && info->first == self)
            children.emplace_back(static_cast<pid_t>(pid), info->second);
    }
    closedir(proc);
    return children;
}

AppSession::AppSession(const AppOptions& options) : helpers_(options.helpers)
{
    // Whatever the program leaves behind is re-parented to the test, so
    // finish() can see it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    server_ = std::make_unique<Xvfb>(options.server);
    x_ = std::make_unique<XClient>(server_->displayName());
    if (options.beforeProgram) {
        for (const pid_t pid : options.beforeProgram(server_->displayName()))
            helpers_.push_back(pid);
    }

    SpawnOptions spawn;
    spawn.argv.push_back(options.program);
    spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
    spawn.env = {
        {"DISPLAY", server_->displayName()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
        {"TZ", "UTC"},
        {"LARK_SCALE", std::nullopt},
        {"RESOURCE_NAME", std::nullopt},
    };
    // Applied after the defaults, so a test can override them: DISPLAY set to nullopt here starts
    // the program without a display.
    for (const auto& [name, value] : options.env)
        spawn.env[name] = value;
    spawn.in = options.in;
    spawn.out = options.out;
    spawn.err = options.err;
    spawn.blockedSignals = options.blockedSignals;
    spawn.failingSyscalls = options.failingSyscalls;
    app_ = std::make_unique<Process>(spawn);
}

AppSession::~AppSession()
{
    finish();
}

std::optional<Window> AppSession::waitForWindow(const std::string& titlePrefix,
                                                std::chrono::milliseconds deadline)
{
    return x_->findWindow(titlePrefix, deadline);
}

std::optional<ExitStatus> AppSession::end(int signal, std::chrono::milliseconds deadline)
{
    app_->sendSignal(signal);
    return waitExit(deadline);
}

std::optional<ExitStatus> AppSession::waitExit(std::chrono::milliseconds deadline)
{
    // On a timeout nothing is killed or drained, so the program runs on and the wait can be
    // repeated.
    auto status = app_->waitExit(deadline);
    if (status) {
        // A leftover holding the program's pipes would keep drain() waiting.
        killLeftovers();
        app_->drain();
    }
    return status;
}

void AppSession::killLeftovers()
{
    const pid_t serverPid = server_ ? server_->pid() : -1;
    for (const auto& [pid, name] : childProcesses()) {
        if (pid == serverPid && (serverKilled_ || server_->running()))
            continue;  // a killed server is reaped by Xvfb::stop()
        if (std::find(helpers_.begin(), helpers_.end(), pid) != helpers_.end())
            continue;
        problems_.push_back("process " + std::to_string(pid) + " (" + name + ") was left running");
        kill(pid, SIGKILL);
        // Reaping removes the entry from /proc, so a second sweep, such as the one in finish()
        // after waitExit(), does not report the same process again.
        waitpid(pid, nullptr, 0);
    }
}

void AppSession::killServer()
{
    // Closed before the kill, so the test itself holds no connection to a server that dies.
    x_.reset();
    serverKilled_ = true;
    kill(server_->pid(), SIGKILL);
}

std::vector<std::string> AppSession::finish()
{
    if (finished_)
        return {};
    // Makes the destructor's call do nothing once a test has finished the session itself.
    finished_ = true;

    // The program is dealt with while its server is still up, so stopping the server does not
    // affect how it ended.
    if (app_ && app_->running()) {
        app_->sendSignal(SIGKILL);
        if (!app_->waitExit(10000ms))
            problems_.push_back("the program survived SIGKILL");
    }
    x_.reset();
    if (server_) {
        // Has to be read before stop(), after which a server that crashed looks the same as one
        // stopped here.
        const bool wasRunning = server_->running();
        server_->stop();
        if (!wasRunning && !serverKilled_)
            problems_.push_back("Xvfb had died during the test");
        if (serverKilled_) {
            // What a killed server could not clean up itself.
            const std::string number = std::to_string(server_->displayNumber());
            // For display number 99 these are /tmp/.X99-lock and /tmp/.X11-unix/X99. SIGKILL gives
            // the server no chance to remove them.
            unlink(("/tmp/.X" + number + "-lock").c_str());
            unlink(("/tmp/.X11-unix/X" + number).c_str());
        }
    }
    killLeftovers();
    if (app_)
        app_->drain();
    // Includes leftovers that earlier waitExit() calls recorded, not just those found now.
    return std::move(problems_);
}

}  // namespace e2e
