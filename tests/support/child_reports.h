// Sanitizer reports of child processes. Every child that Process starts
// writes its sanitizer reports (ASan, LSan, TSan) into a directory of its own
// instead of onto its stderr, which tests compare; once the child has ended,
// each report found there goes to the report sink. UBSan's reports stay on
// stderr with GCC (its runtime is a library of its own whose log_path setting
// lands in ASan's runtime), so a child's collected stderr is searched for
// them too. In the test programs the sink fails the running test
// (child_report_failures.cpp), so a report from any child fails the test that
// started it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace testsupport {

// Takes one message per report: which child wrote it, the file that keeps
// it, and its text.
using ChildReportSink = std::function<void(const std::string& message)>;

// Installs `sink` for the whole process and returns the one it replaces; an
// empty sink restores the default, which writes the message to stderr. Any
// thread. The sink runs on the thread that saw the child end.
ChildReportSink setChildReportSink(ChildReportSink sink);

// The report directory of one child.
class ChildReports {
public:
    // Makes a fresh directory under the temporary directory; throws
    // std::runtime_error when it cannot.
    ChildReports();
    // Removes the directory unless it holds a report.
    ~ChildReports();
    ChildReports(const ChildReports&) = delete;
    ChildReports& operator=(const ChildReports&) = delete;

    // Points the sanitizers of a child at the directory: appends
    // log_path=<directory>/report to each *SAN_OPTIONS variable in `env`,
    // starting from the test's own value where `env` does not set one. The
    // runtime writes report.<pid>, so the child's own children land there too.
    void redirect(std::map<std::string, std::optional<std::string>>& env) const;

    // Hands each report written since the last call to the sink, naming the
    // child `who`; returns how many there were. Call once the child has ended.
    std::size_t deliver(const std::string& who);

    // Hands the UBSan reports in `err`, a child's whole stderr, to the sink
    // as one message; returns whether there were any.
    static bool deliverFromStderr(const std::string& who, const std::string& err);

    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::set<std::string> delivered_;
};

}  // namespace testsupport
