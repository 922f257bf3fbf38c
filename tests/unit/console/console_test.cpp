// Console writes against real pipes: partial writes, interrupted writes,
// broken pipes and closed standard streams. Cases that change the process's
// standard descriptors or signal state run in a forked child.
#include "in_child.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using consoletest::inChild;

// Drives the console functions over real pipes and checks the bytes that come out or the way the
// process ends. Where a write may fill the pipe, a second thread drains it until end of file,
// which comes only once every write end is closed, so tests close theirs before joining the
// reader. Cases that touch standard streams or SIGPIPE run through inChild, whose wait status
// tells a normal exit from death by signal; differing exit codes name the step that failed.
struct Pipe {
    int read = -1, write = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0)
            close(read);
        // Marks the end as closed, so the destructor can't close a descriptor number that has been
        // reused since.
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            close(write);
        write = -1;
    }
};

// Reads everything until end of file.
std::string drain(int fd)
{
    std::string all;
    char buffer[65536];
    // An interrupted read is tried again; any other error ends the loop like end of file, so a
    // failure shows up as missing bytes in the caller's comparison.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            all.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            return all;
    }
}

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    // A period of 26 doesn't divide 4096, so losing or repeating one pipeful shifts the letters by
    // 14 and the comparison fails.
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(WriteAll, ContinuesPartialWritesThroughASmallPipe)
{
    Pipe p;
    // One mebibyte through a 4096-byte pipe can't fit in one go, so the write has to continue as
    // the reader makes room.
    fcntl(p.write, F_SETPIPE_SZ, 4096);
    const std::string data = pattern(1 << 20);
    std::string received;
    std::thread reader([&] { received = drain(p.read); });
    EXPECT_TRUE(platform::writeAll(p.write, data));
    // Gives the reader its end of file; joining first would wait forever.
    p.closeWrite();
    reader.join();
    EXPECT_EQ(received, data);
}

TEST(WriteAll, WaitsOnANonBlockingDescriptorInsteadOfDroppingBytes)
{
    Pipe p;
    fcntl(p.write, F_SETPIPE_SZ, 4096);
    // Only the write end becomes non-blocking. The read end has its own status flags, so drain
    // still waits for data instead of stopping at EAGAIN.
    fcntl(p.write, F_SETFL, O_NONBLOCK);
    const std::string data = pattern(256 * 1024);
    std::string received;
    std::thread reader([&] { received = drain(p.read); });
    EXPECT_TRUE(platform::writeAll(p.write, data));
    p.closeWrite();
    reader.join();
    EXPECT_EQ(received, data);
}

// Atomic because the handler adds to it on the writer thread while the test reads it on another.
std::atomic<int> interruptions{0};
void countInterruption(int)
{
    interruptions.fetch_add(1);
}

TEST(WriteAll, RetriesWritesInterruptedBySignals)
{
    struct sigaction action {}, old {};
    action.sa_handler = countInterruption;  // no SA_RESTART: write() fails with EINTR
    sigaction(SIGUSR1, &action, &old);

    Pipe p;
    fcntl(p.write, F_SETPIPE_SZ, 4096);
    const std::string data = pattern(64 * 1024);
    // Atomic because the loop below polls it while the writer runs; ok can be a plain bool, being
    // read only after the join.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread writer([&] {
        ok = platform::writeAll(p.write, data);
        done = true;
    });
    // The writer blocks on the full pipe; interrupt it a few times, then read.
    const pthread_t handle = writer.native_handle();
    // No reader exists yet, so 64 KiB can't get through the 4096-byte pipe and the writer is still
    // there to be signalled. Signals that arrive while one is pending merge, so fewer than 20 may
    // be counted.
    for (int i = 0; i < 20 && !done; ++i) {
        pthread_kill(handle, SIGUSR1);
        std::this_thread::yield();
    }
    std::string received;
    std::thread reader([&] { received = drain(p.read); });
    writer.join();
    p.closeWrite();
    reader.join();
    // Restored only after the writer has ended, because a late SIGUSR1 under the default action
    // would kill the whole test process.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(received, data);
    EXPECT_GT(interruptions.load(), 0);
}

TEST(WriteAll, BrokenPipeEndsTheProcessBySigpipe)
{
    const int status = inChild([] {
        Pipe p;
        // The pipe was made inside the child, so this closes its only read end and the next write
        // finds no reader.
        p.closeRead();
        platform::writeAll(p.write, "Downloading AtlasLoot...\n");
        return 0;  // not reached
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

TEST(PrintErrorLine, BrokenPipeLosesTheLineAndLeavesNoSigpipeBehind)
{
    const int status = inChild([] {
        Pipe broken;
        broken.closeRead();
        // Standard error becomes a second descriptor for the broken pipe, so each line printed
        // below fails with EPIPE.
        dup2(broken.write, STDERR_FILENO);
        platform::printErrorLine("Refresh\n");
        platform::printErrorLine("About\n");
        // A SIGPIPE that was blocked during the print and not consumed would still be pending
        // here.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE))
            return 2;
        // A later write to a healthy pipe still works and is not killed by a
        // SIGPIPE left over from stderr.
        Pipe live;
        if (!platform::writeAll(live.write, "Downloading Bartender4...\n"))
            return 3;
        char buffer[64] = {};
        // The message is 26 bytes with its newline, small enough to sit in the pipe until this
        // read.
        if (read(live.read, buffer, sizeof buffer) != 26)
            return 4;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PrintErrorLine, KeepsAPendingSigpipeThatWasThereBefore)
{
    const int status = inChild([] {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        // Blocking must come before raise, or the default action would end the child at once.
        pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
        raise(SIGPIPE);  // pending, blocked
        Pipe broken;
        broken.closeRead();
        dup2(broken.write, STDERR_FILENO);
        platform::printErrorLine("Settings\n");
        sigset_t pending;
        sigpending(&pending);
        // Pending standard signals don't queue, so one SIGPIPE from before and one from the failed
        // print look the same. The print must therefore notice the earlier one and leave it
        // pending.
        return sigismember(&pending, SIGPIPE) ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PrintErrorLine, LinesFromManyThreadsStayWhole)
{
    const int status = inChild([] {
        Pipe p;
        dup2(p.write, STDERR_FILENO);
        // Leaves standard error as the only write end, so closing that later is enough to end the
        // reader.
        p.closeWrite();
        std::string received;
        std::thread reader([&] { received = drain(p.read); });
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([t] {
                // Longer than PIPE_BUF, so only the print lock keeps it whole.
                const std::string line = std::string(8000, static_cast<char>('A' + t)) + "\n";
                for (int i = 0; i < 20; ++i)
                    platform::printErrorLine(line);
            });
        }
        for (auto& w : writers)
            w.join();
        // Must follow the writers' joins, or lines still being printed would be lost.
        close(STDERR_FILENO);
        reader.join();
        size_t start = 0, lines = 0;
        while (start < received.size()) {
            const size_t end = received.find('\n', start);
            if (end == std::string::npos || end - start != 8000)
                return 2;
            // The first character that differs from the line's first must be its newline; an
            // earlier one means two threads' lines were mixed.
            if (received.find_first_not_of(received[start], start) != end)
                return 3;
            start = end + 1;
            ++lines;
        }
        // Four threads with 20 lines each make 80.
        return lines == 80 ? 0 : 4;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whether fd is open on /dev/null.
bool isDevNull(int fd)
{
    // Compares device numbers, which identify the null device whatever path or descriptor it was
    // opened through.
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) &&
           a.st_rdev == b.st_rdev;
}

// The parameter lists the standard descriptors that are closed before prepareConsole runs.
class ClosedStreams : public testing::TestWithParam<std::vector<int>> {};

TEST_P(ClosedStreams, AreOpenedOnTheNullDevice)
{
    const std::vector<int> closed = GetParam();
    const int status = inChild([&] {
        for (int fd : closed)
            close(fd);
        platform::prepareConsole();
        for (int fd : closed) {
            if (!isDevNull(fd))
                return 10 + fd;
        }
        // Writes to a closed-at-start stdout are discarded, not failed.
        if (!platform::writeAll(STDOUT_FILENO, "Downloading AtlasLoot...\n"))
            return 20;
        // The next descriptor opened does not land on a standard one.
        const int next = open("/dev/null", O_RDONLY);
        // open returns the lowest free number, so a result above 2 shows that 0, 1 and 2 are all
        // taken.
        return next > 2 ? 0 : 30;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStreams,
                         testing::Values(std::vector<int>{1}, std::vector<int>{2},
                                         std::vector<int>{1, 2}, std::vector<int>{0, 1},
                                         std::vector<int>{0, 1, 2}));

// How a launcher may hand SIGPIPE over: both survive exec.
struct InheritedSigpipe {
    const char* name;
    // Runs in the child after inChild has set SIGPIPE to its default action, so the state it sets
    // is the one prepareConsole meets.
    void (*set)();
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const InheritedSigpipe& c, std::ostream* os)
{
    *os << c.name;
}

class PrepareConsole : public testing::TestWithParam<InheritedSigpipe> {};

// Ignored or blocked, SIGPIPE would let the write fail and the child exit with 0, so the inherited
// state must not decide the outcome.
TEST_P(PrepareConsole, LetsABrokenStdoutEndTheProcessBySigpipe)
{
    const int status = inChild([] {
        GetParam().set();
        platform::prepareConsole();
        Pipe p;
        p.closeRead();
        platform::writeAll(p.write, "Downloading Deadly Boss Mods...\n");
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

// A library in the process (Mesa, libwayland) writes its own lines to
// standard error with a plain write(2), on any thread; with the reader of
// standard error gone, such a write must not end the program.
TEST_P(PrepareConsole, KeepsALibrarysWriteToABrokenStderrFromEndingTheProcess)
{
    const int status = inChild([] {
        GetParam().set();
        platform::prepareConsole();
        Pipe broken;
        broken.closeRead();
        dup2(broken.write, STDERR_FILENO);
        const char line[] = "libGL: Can't open configuration file /etc/drirc\n";
        // Plain write must return EPIPE here, although writeAll on a broken pipe must still end
        // the process after the same prepareConsole call.
        if (write(STDERR_FILENO, line, sizeof line - 1) != -1 || errno != EPIPE)
            return 2;
        // Repeats the write on a thread started after prepareConsole, since a signal mask belongs
        // to a thread while a disposition covers the process.
        std::thread library([&] { [[maybe_unused]] auto n = write(STDERR_FILENO, line, sizeof line - 1); });
        library.join();
        platform::printErrorLine("Refresh\n");
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs both tests above under each state. Blocked keeps the default action but holds the signal
// back, which differs from ignoring it; the last lambda supplies the test name suffixes.
INSTANTIATE_TEST_SUITE_P(
    Launchers, PrepareConsole,
    testing::Values(InheritedSigpipe{"Default", [] { signal(SIGPIPE, SIG_DFL); }},
                    InheritedSigpipe{"Ignored", [] { signal(SIGPIPE, SIG_IGN); }},
                    InheritedSigpipe{"Blocked",
                                     [] {
                                         sigset_t pipeSet;
                                         sigemptyset(&pipeSet);
                                         sigaddset(&pipeSet, SIGPIPE);
                                         sigprocmask(SIG_BLOCK, &pipeSet, nullptr);
                                     }}),
    [](const testing::TestParamInfo<InheritedSigpipe>& c) { return c.param.name; });

}  // namespace
