/*
 * Runs two child processes for tests: a dbus-daemon with a configuration written on the spot, and
 * a portal program steered by lines of text. PrivateBus comes first, as FakePortal needs its
 * address to start. Commands go down the portal's stdin; their outcomes come back on its stdout,
 * mixed with a log of the calls it has taken. No copy of that log is kept: the queries and waits
 * parse the whole output gathered by Process again, and answers_ alone remembers how many outcomes
 * have been used up.
 */
#include "portal_support.h"

#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kCommandDeadline{10000};

// The lines of `text` that are complete (end with a newline).
std::vector<std::string> completeLines(const std::string& text)
{
    // Output can arrive in pieces, so text after the last newline is left out: "ok\nerr" gives
    // just "ok", and the rest counts once its own newline has come.
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether `line` reports a call the portal took ("served ...", "ignored ...").
bool isCallLine(const std::string& line)
{
    return line.starts_with("served ") || line.starts_with("ignored ") ||
           line.starts_with("failed ");
}

// Whether `line` is the outcome of a command.
bool isAnswerLine(const std::string& line)
{
    return line == "ok" || line.starts_with("error");
}

// The number of lines in `text` for which `pick` holds.
template <typename Pick>
std::size_t countLines(const std::string& text, Pick pick)
{
    std::size_t n = 0;
    for (const auto& line : completeLines(text))
        n += pick(line) ? 1 : 0;
    return n;
}

// `path` escaped for a bus address; the result needs no XML escaping either.
std::string escapeForAddress(const std::string& path)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : path) {
        // std::isalnum needs a value in unsigned char's range, and a byte above 127 may be
        // negative as a plain char. The shift below needs the same: a space, 0x20, splits into 2
        // and 0 and becomes "%20".
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '_' || c == '/' || c == '.') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// A session bus configuration that listens on `socketPath` and lets anyone
// connected own any name and talk to anyone; no service activation.
std::string busConfiguration(const std::string& socketPath)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           escapeForAddress(socketPath) +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // An empty entry in PATH stands for the current directory, as in a shell. With PATH unset no
    // directory is tried, and the fallback is returned without a check that it exists.
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/" + name;
}

PrivateBus::PrivateBus(std::chrono::milliseconds deadline)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brimlark-bus-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer, and `pattern` holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("PrivateBus: cannot make a temporary directory");
    directory_ = pattern;

    const std::string configPath = directory_ + "/session.conf";
    // The stream is a temporary, closed and so flushed at the end of this statement, before the
    // daemon reads the file.
    std::ofstream(configPath) << busConfiguration(directory_ + "/bus");

    SpawnOptions options;
    // --nofork keeps the daemon as our own child, so that pid() and the destructor's SIGTERM reach
    // it; --print-address=1 sends the address to stdout, where the wait below looks for it.
    options.argv = {findProgram("dbus-daemon"), "--nofork", "--print-address=1",
                    "--config-file=" + configPath};
    try {
        daemon_ = std::make_unique<Process>(options);
    } catch (...) {
        std::filesystem::remove_all(directory_);
        throw;
    }
    if (!daemon_->waitForOut([](const std::string& out) { return out.find('\n') != std::string::npos; },
                             deadline)) {
        // The destructor does not run when a constructor throws, so the directory is removed here.
        // The stderr text is copied first, because it goes away with the process.
        const std::string why = daemon_->err();
        daemon_.reset();
        std::filesystem::remove_all(directory_);
        throw std::runtime_error("PrivateBus: dbus-daemon printed no address: " + why);
    }
    const std::string out = daemon_->out();
    address_ = out.substr(0, out.find('\n'));
}

PrivateBus::~PrivateBus()
{
    // The daemon goes before the directory that holds its socket. Removal takes an error_code,
    // since a destructor must not throw.
    daemon_->sendSignal(SIGTERM);
    daemon_->waitExit(std::chrono::seconds(5));
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

FakePortal::FakePortal(const std::string& busAddress, const std::vector<std::string>& options,
                       std::chrono::milliseconds deadline)
{
    SpawnOptions spawn;
    spawn.argv = {BRIMLARK_FAKE_PORTAL, "--address", busAddress};
    spawn.argv.insert(spawn.argv.end(), options.begin(), options.end());
    // Both command() and stop() work through this pipe: one writes to it, the other closes it.
    spawn.in = Stream::Pipe;
    process_ = std::make_unique<Process>(spawn);
    // Matching the newline as well keeps a half-arrived word from passing for readiness.
    if (!process_->waitForOut([](const std::string& out) { return out.starts_with("ready\n"); },
                              deadline))
        throw std::runtime_error("FakePortal: not ready: " + process_->err());
}

FakePortal::~FakePortal()
{
    stop(std::chrono::seconds(2));
}

bool FakePortal::command(const std::string& line)
{
    // Outcomes carry no number of their own, so they are told apart by count: with three seen so
    // far, this command's outcome is the fourth, and the wait ends when four such lines are there.
    // Commands must therefore go one at a time.
    const std::size_t want = answers_ + 1;
    if (!process_->writeIn(line + "\n"))
        return false;
    const bool answered = process_->waitForOut(
        [want](const std::string& out) { return countLines(out, isAnswerLine) >= want; },
        kCommandDeadline);
    if (!answered)
        return false;
    answers_ = want;
    // Call lines may stand between or after the outcomes, so the last outcome is picked out rather
    // than the last line.
    std::string last;
    for (const auto& l : completeLines(process_->out())) {
        if (isAnswerLine(l))
            last = l;
    }
    return last == "ok";
}

std::vector<std::string> FakePortal::setting(const std::string& nameSpace, const std::string& key,
                                             const std::string& signature, const std::string& value)
{
    return {"--setting", nameSpace, key, signature, value};
}

bool FakePortal::set(std::uint32_t value)
{
    return command("set " + std::to_string(value));
}

bool FakePortal::put(const std::string& nameSpace, const std::string& key,
                     const std::string& signature, const std::string& value)
{
    // The words go out parted by single spaces, for example "put org.freedesktop.appearance
    // contrast u 1".
    return command("put " + nameSpace + " " + key + " " + signature + " " + value);
}

bool FakePortal::remove(const std::string& nameSpace, const std::string& key)
{
    return command("remove " + nameSpace + " " + key);
}

bool FakePortal::emitOther()
{
    return command("emit-other");
}

bool FakePortal::flood(std::uint32_t count)
{
    return command("flood " + std::to_string(count));
}

bool FakePortal::sync()
{
    return command("sync");
}

std::vector<std::string> FakePortal::calls() const
{
    std::vector<std::string> calls;
    // Cuts at the second space: "served ReadOne org.freedesktop.appearance contrast" becomes
    // "served ReadOne". With no second space the line stays whole.
    for (const auto& call : keyedCalls())
        calls.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
    return calls;
}

std::vector<std::string> FakePortal::keyedCalls() const
{
    std::vector<std::string> calls;
    for (const auto& line : completeLines(process_->out())) {
        if (isCallLine(line))
            calls.push_back(line.substr(0, line.rfind(' ')));
    }
    return calls;
}

bool FakePortal::waitForCalls(std::size_t count, std::chrono::milliseconds deadline)
{
    // The count runs from the portal's start, not from this call: after two calls, waiting for one
    // more takes a `count` of 3.
    return process_->waitForOut(
        [count](const std::string& out) { return countLines(out, isCallLine) >= count; },
        deadline);
}

bool FakePortal::waitForHeld(std::size_t count, std::chrono::milliseconds deadline)
{
    // Held lines stay in the output, so calls that have been answered since still count. They are
    // apart from the calls that waitForCalls() counts.
    return process_->waitForOut(
        [count](const std::string& out) {
            return countLines(out, [](const std::string& line) {
                       return line.starts_with("held ");
                   }) >= count;
        },
        deadline);
}

std::string FakePortal::client() const
{
    std::string client;
    for (const auto& line : completeLines(process_->out())) {
        // The caller is the last word of a call line, the one keyedCalls() cuts off. isCallLine()
        // has made sure that there is a space to find.
        if (isCallLine(line))
            client = line.substr(line.rfind(' ') + 1);
    }
    return client;
}

bool FakePortal::stop(std::chrono::milliseconds deadline)
{
    // End of input is the request to quit; no signal is sent. An empty status means the deadline
    // passed, and `exited` is checked before `code` is looked at.
    process_->closeIn();
    const auto status = process_->waitExit(deadline);
    return status && status->exited && status->code == 0;
}

std::string FakePortal::errors() const
{
    return process_->err();
}

}  // namespace testsupport
