// Console writes of the program's actions. Every line goes out in a single
// write(2): nothing is buffered in the process, so each line reaches the
// reader as soon as the action runs and lines never interleave.
#pragma once

#include <mutex>
#include <string_view>

namespace platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that writes meant for a closed stream are discarded and no later open()
// lands on a standard descriptor. Call first thing in main, before any
// descriptor is opened.
void openClosedStdStreams();

// Readies the standard streams for the program's console writes:
// openClosedStdStreams(), and SIGPIPE ignored and unblocked, so that a write
// to a broken pipe fails with EPIPE instead of ending the process. The
// libraries in the process write to standard error too (Mesa, libwayland):
// a reader of standard error that has gone must not end the program through
// one of their lines. writeAll() itself still ends the process by SIGPIPE on
// a broken pipe. Call first thing in main, before any thread starts: threads
// inherit the mask.
void prepareConsole();

// Writes all of `bytes` to `fd`: only the part the system did not take is
// written again, an interrupted write is retried, and a descriptor that is
// full (EAGAIN) is waited on. Returns false on any other error. A broken pipe
// ends the process by SIGPIPE with its default action, whatever SIGPIPE's
// disposition was (prepareConsole() ignores it). Any thread.
bool writeAll(int fd, std::string_view bytes);

// The process-wide print lock that serialises writers to standard error.
std::mutex& printLock();

// Takes printLock(), writes `line` to standard error in one write without
// retrying, releases the lock; the result is not examined. When standard
// error is a broken pipe the line is lost and the SIGPIPE of that write is
// neither delivered nor left pending. Any thread.
void printErrorLine(std::string_view line);

}  // namespace platform
