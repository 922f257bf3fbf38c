// Orca, the screen reader, as the end-to-end tests run it: with a home,
// runtime directory and settings of its own, without a speech server
// (speech-dispatcher may not start), so that nothing sounds; what it says is
// read from its debug log, which names each phrase as Orca hands it to
// speech. The log is written to a pseudo-terminal, which Python writes a
// line at a time.
#pragma once

#include "temp_dir.h"

#include <sys/types.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
class Process;
}

namespace e2e {

// What Orca said in its debug log `log`: the text of each
// "SPEECH OUTPUT: '<text>'" line, without the blanks around it; empty
// phrases left out.
std::vector<std::string> phrasesIn(const std::string& log);
// Tells whether any of `phrases` matches `pattern` whole.
bool said(const std::vector<std::string>& phrases, const std::string& pattern);
// How many of `phrases` match `pattern` whole.
long timesSaid(const std::vector<std::string>& phrases, const std::string& pattern);
// Escapes `text` into a pattern that matches it as it is, dots and all.
std::string literally(const std::string& text);
// Orca's name for a push button: "push button" until Orca 46, "button" since.
inline const std::string kOrcaButton = "(push )?button";

// Threads: each TerminalLog starts one thread, which alone reads the
// terminal's master side (partial_ is its own) and appends the lines it
// keeps to text_, under lock_ (a leaf); the test's thread reads text_ under
// the same lock. The destructor stops the thread through stop_ (an eventfd)
// and joins it.
//
// A log file on a pseudo-terminal: Python writes a file that is a terminal
// a line at a time, where it would hold a plain file's or a pipe's lines back
// until its buffer fills. Lines are kept as they come.
class TerminalLog {
public:
    // Keeps the lines that hold one of `keep`, and appends every line to
    // the file `copy` when it is not empty. Throws std::runtime_error when
    // there is no pseudo-terminal to be had.
    explicit TerminalLog(std::vector<std::string> keep, const std::string& copy = {});
    ~TerminalLog();
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // The terminal to write to.
    const std::string& path() const { return path_; }
    // The lines kept so far.
    std::string text() const;

private:
    void read();

    const std::vector<std::string> keep_;
    std::string partial_;  // the reader's: the last line, not yet whole
    std::ofstream copy_;   // the reader's
    int master_ = -1;
    int terminal_ = -1;
    int stop_ = -1;
    std::string path_;
    mutable std::mutex lock_;
    std::string text_;  // lock_
    std::thread reader_;
};

// Orca in a session of the test's own. Use from one thread. The whole of
// its debug log is appended to the file BRIMLARK_E2E_ORCA_LOG names, when
// that is set, for a look at why it said what it said.
class OrcaReader {
public:
    using Env = std::map<std::string, std::optional<std::string>>;

    // Makes Orca's home; `keep` names the lines of its debug log to keep
    // besides what it says.
    explicit OrcaReader(std::vector<std::string> keep = {});
    ~OrcaReader();  // ends Orca with SIGTERM, as a user does
    OrcaReader(const OrcaReader&) = delete;
    OrcaReader& operator=(const OrcaReader&) = delete;

    // The session's environment: Orca's home, runtime directory and
    // configuration, settings kept in memory, with `display` (the display
    // and the session bus) on top; for Orca and the desktop's other
    // programs (a window manager).
    Env session(const Env& display) const;
    // Starts Orca in session(display) and waits until it says it is on.
    // Throws std::runtime_error when it does not.
    void start(const Env& display);

    pid_t pid() const;
    // What Orca has said so far, a phrase a line.
    std::vector<std::string> spoken() const { return phrasesIn(log_.text()); }
    // The lines of its debug log kept so far.
    std::string log() const { return log_.text(); }
    // What it said and wrote to stderr, for failure messages.
    std::string report() const;

private:
    testsupport::TempDir dir_;
    TerminalLog log_;
    std::unique_ptr<testsupport::Process> orca_;
};

}  // namespace e2e
