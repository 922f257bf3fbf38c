#include "child_reports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace testsupport {
namespace {

// The variables the sanitizer runtimes read their options from; log_path is
// common to all of them, and the last one a runtime reads wins, so each gets
// the same value.
constexpr const char* kOptionVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                            "TSAN_OPTIONS"};
// A report longer than this is cut in the message; the file keeps all of it.
constexpr std::size_t kMessageLimit = 16 * 1024;
// What every UBSan report has in its first line ("file:line:col: runtime
// error: ...").
constexpr std::string_view kUbsanMarker = ": runtime error: ";

std::mutex sinkLock;  // guards sink()

// The installed sink; empty for the default.
ChildReportSink& sink()
{
    static ChildReportSink installed;
    return installed;
}

// Writes `message` to stderr: the sink of programs that install none.
void writeToStderr(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Hands `message` to the installed sink, or writes it to stderr.
void toSink(const std::string& message)
{
    ChildReportSink current;
    {
        const std::lock_guard<std::mutex> hold(sinkLock);
        current = sink();
    }
    if (current)
        current(message);
    else
        writeToStderr(message);
}

// `text` cut to kMessageLimit bytes, saying so when it was cut.
std::string limited(std::string text)
{
    if (text.size() > kMessageLimit)
        text = text.substr(0, kMessageLimit) + "\n[... cut]";
    return text;
}

// The whole content of the file at `path`, or a note that it cannot be read.
std::string readReport(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "(cannot read the file)";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ChildReportSink setChildReportSink(ChildReportSink replacement)
{
    const std::lock_guard<std::mutex> hold(sinkLock);
    ChildReportSink previous = std::move(sink());
    sink() = std::move(replacement);
    return previous;
}

ChildReports::ChildReports()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brimlark-reports-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a directory for sanitizer reports");
    directory_ = pattern;
}

ChildReports::~ChildReports()
{
    std::error_code ignored;
    if (delivered_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

void ChildReports::redirect(std::map<std::string, std::optional<std::string>>& env) const
{
    const std::string logPath = "log_path=" + directory_ + "/report";
    for (const char* name : kOptionVariables) {
        std::optional<std::string> options;
        if (const auto set = env.find(name); set != env.end())
            options = set->second;
        else if (const char* inherited = std::getenv(name))
            options = inherited;
        env[name] = options && !options->empty() ? *options + ":" + logPath : logPath;
    }
}

std::size_t ChildReports::deliver(const std::string& who)
{
    std::vector<std::filesystem::path> fresh;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        if (delivered_.insert(entry.path().string()).second)
            fresh.push_back(entry.path());
    }
    for (const auto& path : fresh)
        toSink("sanitizer report from " + who + ", kept in " + path.string() + ":\n" +
               limited(readReport(path)));
    return fresh.size();
}

bool ChildReports::deliverFromStderr(const std::string& who, const std::string& err)
{
    const auto marker = err.find(kUbsanMarker);
    if (marker == std::string::npos)
        return false;
    const auto lineStart = err.rfind('\n', marker);
    const auto from = lineStart == std::string::npos ? 0 : lineStart + 1;
    toSink("sanitizer report on the stderr of " + who + ":\n" + limited(err.substr(from)));
    return true;
}

}  // namespace testsupport
