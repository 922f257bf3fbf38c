// The tests' launcher (gio_launcher.cpp) on a display of the test's own,
// starting the program from its launcher entry as a desktop's dock does, and
// the program it started. The entry's command, "brimlark", is found on the
// launcher's PATH as a stand-in that runs the program once the test lets it
// (release()): so a test can act between the launch and the program's
// window. The program's output goes to files the test reads.
#pragma once

#include "process.h"
#include "temp_dir.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace e2e {

struct LaunchedProgram {
    pid_t pid = -1;
    std::string id;  // the startup id or activation token it was handed
};

// What the program is handed of what GIO sets for the launch.
enum class Handover {
    AsGio,           // all of it: on Debian 13, DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN
    StartupIdAlone,  // DESKTOP_STARTUP_ID alone, as launchers made for X11 and older GIO hand it
};

class GioLauncher {
public:
    using Env = std::map<std::string, std::optional<std::string>>;

    // Starts the launcher with `env` (the display's variables and what the
    // program needs besides) for the launcher entry `entry` of `program`;
    // the program starts only once released when `held`, with what
    // `handover` says of the launch's variables. Throws std::runtime_error
    // when the launcher cannot start.
    GioLauncher(const std::string& entry, const std::string& program, const Env& env, bool held,
                Handover handover = Handover::AsGio);
    ~GioLauncher();  // ends the program (SIGKILL) and the launcher

    GioLauncher(const GioLauncher&) = delete;
    GioLauncher& operator=(const GioLauncher&) = delete;

    // Waits until the launcher has written the line `line`; false at the
    // deadline.
    bool said(const std::string& line, std::chrono::milliseconds deadline);
    // Waits for the launcher's "launched" line: the program's pid and the
    // id it was handed; nullopt at the deadline, or when it said "failed".
    std::optional<LaunchedProgram> launched(std::chrono::milliseconds deadline);
    // What the launcher wrote so far, for failure messages.
    std::string log() const;

    // Lets a held program start.
    void release();

    // What the program wrote so far to standard output and error.
    std::string programOut() const;
    std::string programErr() const;
    // Waits until the program's standard error satisfies `done`.
    bool waitForProgramErr(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds deadline);
    // Ends the program with SIGTERM and waits until it is gone; false at the
    // deadline. (It is not the test's child: its status cannot be read.)
    bool endProgram(std::chrono::milliseconds deadline);

private:
    testsupport::TempDir dir_;
    int gate_ = -1;  // the stand-in waits for a line on this FIFO
    pid_t program_ = -1;
    std::unique_ptr<testsupport::Process> launcher_;
};

}  // namespace e2e
