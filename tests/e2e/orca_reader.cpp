/*
 * Runs the Orca screen reader in a private session and recovers what it says from its debug log.
 * The log goes to a pseudo-terminal: start() gives Orca the terminal's path as its debug file, and
 * TerminalLog's thread reads the other side and stores the wanted lines. phrasesIn() extracts the
 * spoken text from such lines, and said() and timesSaid() match it against patterns. The stored
 * text is shared between that thread and its callers under lock_.
 */
#include "orca_reader.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace e2e {

using namespace std::chrono_literals;

namespace {

constexpr const char* kOrca = "/usr/bin/orca";
constexpr auto kStartDeadline = 30s;

}  // namespace

std::vector<std::string> phrasesIn(const std::string& log)
{
    // The phrase ends at the first quote followed by a space, a brace, a bracket, a carriage
    // return or the line's end, so the apostrophe in "Don't" does not cut it short.
    static const std::regex output("SPEECH OUTPUT: '(.*?)'( |\\{|\\[|\\r|$)");
    std::vector<std::string> phrases;
    std::istringstream in(log);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, output))
            continue;
        const std::string text = m[1].str();
        const auto first = text.find_first_not_of(" \t");
        // Phrases of nothing but blanks are dropped. For " About " the first letter is at 1 and
        // the last at 5, so five characters are kept.
        if (first != std::string::npos)
            phrases.push_back(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    }
    return phrases;
}

bool said(const std::vector<std::string>& phrases, const std::string& pattern)
{
    return timesSaid(phrases, pattern) > 0;
}

long timesSaid(const std::vector<std::string>& phrases, const std::string& pattern)
{
    const std::regex re(pattern);
    // The pattern has to cover the whole phrase: "About" does not count "About button".
    return std::count_if(phrases.begin(), phrases.end(), [&](const std::string& p) { return std::regex_match(p, re); });
}

std::string literally(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement, $& is the matched character, so "AtlasLoot..." becomes "AtlasLoot\.\.\."
    // and matches only itself.
    return std::regex_replace(text, special, R"(\$&)");
}

TerminalLog::TerminalLog(std::vector<std::string> keep, const std::string& copy) : keep_(std::move(keep))
{
    if (!copy.empty())
        copy_.open(copy, std::ios::app);
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs the test executes, Orca among them.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ == -1 || grantpt(master_) != 0 || unlockpt(master_) != 0 || !ptsname(master_))
        throw std::runtime_error("TerminalLog: no pseudo-terminal");
    path_ = ptsname(master_);
    // Held open for as long as the log lives, so that the master side never
    // reads the end while the writer comes and goes; raw, so that lines come
    // as they were written.
    terminal_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal_ == -1 || tcgetattr(terminal_, &mode) != 0)
        throw std::runtime_error("TerminalLog: cannot open " + path_);
    cfmakeraw(&mode);
    tcsetattr(terminal_, TCSANOW, &mode);
    stop_ = eventfd(0, EFD_CLOEXEC);
    // Started last, because read() uses master_ and stop_ from its first poll on.
    reader_ = std::thread([this] { read(); });
}

TerminalLog::~TerminalLog()
{
    // An eventfd takes writes of eight bytes, hence the fixed-width type. The write wakes the poll
    // in read(), and the join comes before the closes so that the thread never polls a closed
    // descriptor.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
    reader_.join();
    for (const int fd : {terminal_, master_, stop_})
        close(fd);
}

std::string TerminalLog::text() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return text_;
}

void TerminalLog::read()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(fds, 2, -1) == -1 && errno != EINTR)
            return;
        // Stopping goes before reading: output still waiting in the terminal at that moment is
        // dropped.
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents == 0)
            continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        partial_.append(buffer, static_cast<std::size_t>(n));
        // The copy gets everything, before the filter below drops lines.
        if (copy_.is_open())
            copy_.write(buffer, n).flush();
        // Only the lines that hold one of `keep_` are kept: Orca's log of
        // everything grows by megabytes.
        std::size_t end = 0;
        // Handles complete lines only. With "ab\ncd" the line "ab\n" is examined, end becomes 3,
        // and the erase leaves "cd" to be joined by the next read.
        for (std::size_t at; (at = partial_.find('\n', end)) != std::string::npos; end = at + 1) {
            const std::string_view line(partial_.data() + end, at + 1 - end);
            if (std::any_of(keep_.begin(), keep_.end(),
                            [&](const std::string& k) { return line.find(k) != std::string_view::npos; })) {
                // Held just for the append: once the thread runs, partial_ and copy_ are used by
                // it alone, while text() may be called from another.
                const std::lock_guard<std::mutex> hold(lock_);
                text_ += line;
            }
        }
        partial_.erase(0, end);
    }
}

namespace {

// The lines to keep: what Orca says, and `more`.
std::vector<std::string> withSpeech(std::vector<std::string> more)
{
    more.insert(more.begin(), "SPEECH OUTPUT");
    return more;
}

}  // namespace

// BRIMLARK_E2E_ORCA_LOG names a file that receives the full log. When it is unset, the empty
// string stands in, as a std::string must not be built from a null pointer, and no copy is opened.
OrcaReader::OrcaReader(std::vector<std::string> keep)
    : log_(withSpeech(std::move(keep)), std::getenv("BRIMLARK_E2E_ORCA_LOG") ? std::getenv("BRIMLARK_E2E_ORCA_LOG") : "")
{
    const std::string home = dir_.path() + "/home";
    const std::string runtime = dir_.path() + "/runtime";
    for (const auto& d : {home + "/.config/speech-dispatcher", runtime, dir_.path() + "/orca"})
        std::filesystem::create_directories(d);
    // The XDG base directory rules want the runtime directory accessible to its owner alone.
    chmod(runtime.c_str(), 0700);
    // Orca's speech client would start speech-dispatcher, which would sound,
    // or hang on a machine without sound; its own setting keeps it from
    // starting.
    std::ofstream(home + "/.config/speech-dispatcher/speechd.conf") << "DisableAutoSpawn\n";
}

OrcaReader::~OrcaReader()
{
    if (!orca_)
        return;
    // This runs before any member is destroyed, so Orca can shut down while its log terminal and
    // directories still exist.
    orca_->sendSignal(SIGTERM);
    orca_->waitExit(10s);
}

OrcaReader::Env OrcaReader::session(const Env& display) const
{
    // Nothing of the machine's own session: a home, runtime and
    // configuration of the test's own, and settings kept in memory.
    const std::string home = dir_.path() + "/home";
    Env env = {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", dir_.path() + "/runtime"},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"GSETTINGS_BACKEND", "memory"},
    };
    // Applied last, so the caller's entries win: a HOME in `display` would replace the private
    // one.
    for (const auto& [name, value] : display)
        env[name] = value;
    return env;
}

void OrcaReader::start(const Env& display)
{
    if (!std::filesystem::exists(kOrca))
        throw std::runtime_error(std::string(kOrca) + " is not installed");
    testsupport::SpawnOptions orca;
    orca.argv = {kOrca, "--user-prefs", dir_.path() + "/orca", "--debug-file", log_.path()};
    orca.env = session(display);
    orca_ = std::make_unique<testsupport::Process>(orca);
    // orca_ is already set here, so if the announcement does not come within 30 seconds, report()
    // can add Orca's stderr and the destructor still ends the process.
    if (!testsupport::waitUntil([&] { return said(spoken(), "Screen reader on\\."); }, kStartDeadline))
        throw std::runtime_error("Orca did not come up. " + report());
}

pid_t OrcaReader::pid() const
{
    return orca_ ? orca_->pid() : -1;
}

std::string OrcaReader::report() const
{
    std::ostringstream out;
    out << "Orca said: ";
    for (const std::string& p : spoken())
        out << "\"" << p << "\" ";
    // Before start() there is no process to ask, and the report holds the phrases alone.
    if (orca_)
        out << "; Orca's stderr: " << orca_->err();
    return out.str();
}

}  // namespace e2e
