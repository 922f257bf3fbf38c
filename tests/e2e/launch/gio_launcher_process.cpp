/*
 * Runs the launcher as a child process and follows it through the lines it prints; the program
 * itself is not a child of this process and is known only by its pid. The constructor puts a FIFO
 * and a shell script in a temporary folder, and release() writes the line that lets the script
 * become the program. launched() stores the pid that endProgram() and the destructor signal, so
 * endProgram() returns false until launched() has succeeded.
 */
#include "gio_launcher_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// Reads a whole file; empty when it cannot.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the process `pid` still exists (and is no zombie).
bool alive(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(status, text);
    // The name in parentheses may itself hold spaces or ")", so the state letter is counted from
    // the last one: in "12 (a) b) S 1" it is the S. A process that is gone leaves the text empty,
    // which gives false.
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

}  // namespace

GioLauncher::GioLauncher(const std::string& entry, const std::string& program, const Env& env,
                         bool held, Handover handover)
{
    // The stand-in reads one line from the FIFO before it becomes the
    // program. The test holds the FIFO open for writing from the start, so
    // the stand-in's open never waits; its read waits for the line.
    const std::string fifo = dir_.path() + "/gate";
    // O_RDWR lets this open return at once; with O_WRONLY it would wait for a reader.
    if (mkfifo(fifo.c_str(), 0600) != 0 || (gate_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC)) < 0)
        throw std::runtime_error("cannot make the launch gate " + fifo);
    const std::string bin = dir_.path() + "/bin";
    mkdir(bin.c_str(), 0700);
    const std::string dropToken =
        handover == Handover::StartupIdAlone ? "unset XDG_ACTIVATION_TOKEN\n" : "";
    // exec keeps the shell's pid, so a pid reported while the script still waits is the program's
    // afterwards.
    const std::string standIn =
        dir_.write("bin/brimlark", "#!/bin/sh\nread line < '" + fifo + "'\n" + dropToken + "exec '" +
                                       program + "' \"$@\"\n");
    chmod(standIn.c_str(), 0700);
    // The line may be written before any reader exists: it stays in the FIFO as long as gate_ is
    // open.
    if (!held)
        release();

    testsupport::SpawnOptions spawn;
    spawn.argv = {E2E_GIO_LAUNCHER, entry, dir_.path() + "/out", dir_.path() + "/err"};
    spawn.env = env;
    spawn.env["PATH"] = bin + ":/usr/bin:/bin";
    spawn.out = testsupport::Stream::Pipe;
    spawn.err = testsupport::Stream::Pipe;
    launcher_ = std::make_unique<testsupport::Process>(spawn);
}

GioLauncher::~GioLauncher()
{
    // Without the check for a positive pid, the initial -1 would make kill() signal every process
    // it may.
    if (program_ > 0 && alive(program_))
        kill(program_, SIGKILL);
    launcher_.reset();
    close(gate_);
}

bool GioLauncher::said(const std::string& line, std::chrono::milliseconds deadline)
{
    return launcher_->waitForOut(
        [&](const std::string& out) { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; },
        deadline);
}

std::optional<LaunchedProgram> GioLauncher::launched(std::chrono::milliseconds deadline)
{
    static const std::regex kLaunched("(?:^|\n)launched ([0-9]+) ([^\n]*)\n");
    std::smatch match;
    const bool found = launcher_->waitForOut(
        [&](const std::string& out) {
            return std::regex_search(out, match, kLaunched) ||
                   out.find("failed") != std::string::npos;
        },
        deadline);
    const std::string out = launcher_->out();
    // The wait also ends on "failed", which finds no match here. The search is repeated because
    // match points into the string searched, and this copy lives until the return.
    if (!found || !std::regex_search(out, match, kLaunched))
        return std::nullopt;
    program_ = std::stoi(match[1]);
    return LaunchedProgram{program_, match[2]};
}

std::string GioLauncher::log() const
{
    return "the launcher wrote: " + launcher_->out() + launcher_->err();
}

void GioLauncher::release()
{
    [[maybe_unused]] const ssize_t n = write(gate_, "\n", 1);
}

std::string GioLauncher::programOut() const
{
    return readFile(dir_.path() + "/out");
}

std::string GioLauncher::programErr() const
{
    return readFile(dir_.path() + "/err");
}

bool GioLauncher::waitForProgramErr(const std::function<bool(const std::string&)>& done,
                                    std::chrono::milliseconds deadline)
{
    return testsupport::waitUntil([&] { return done(programErr()); }, deadline,
                                  std::chrono::milliseconds(20));
}

bool GioLauncher::endProgram(std::chrono::milliseconds deadline)
{
    if (program_ <= 0)
        return false;
    kill(program_, SIGTERM);
    return testsupport::waitUntil([&] { return !alive(program_); }, deadline,
                                  std::chrono::milliseconds(10));
}

}  // namespace e2e
