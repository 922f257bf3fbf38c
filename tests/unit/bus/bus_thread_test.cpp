// The bus thread's skeleton: the thread stops when told, a wait says why it
// ended, and a connection counts as lost once its deadline passes before it
// is up, and never after.
#include "../param_name.h"
#include "listening_socket.h"
#include "platform/bus_connection.h"
#include "platform/bus_thread.h"
#include "portal_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::BusLink;
using platform::BusThread;
using platform::BusWait;
using Outcome = BusWait::Outcome;

// An eventfd the test makes readable at will.
class Signal {
public:
    // The counter starts at 0, so the descriptor is not readable until raise() is called.
    Signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Signal() { close(fd_); }
    // A copy would close the same descriptor a second time.
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    int fd() const { return fd_; }
    // Nothing reads the counter back, so the descriptor stays readable from then on. A failed
    // ASSERT returns from this method only; the calling test is marked as failed but carries on.
    void raise() const
    {
        const std::uint64_t one = 1;
        // An eventfd takes writes of eight bytes, hence the 64-bit value.
        ASSERT_EQ(write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    int fd_;
};

TEST(BusThread, RunsTheBodyUnderItsNameUntilTheDestructorStopsIt)
{
    std::string name;
    // Written by the thread and read after the inner block. That relies on the destructor
    // returning only once the body has ended; otherwise the reads would race with it.
    std::optional<Outcome> ended;
    {
        BusThread thread("bus-thread-test", [&](int stopFd) {
            // Linux limits a thread name to 16 bytes with its terminator, and "bus-thread-test"
            // has 15 characters, so it just fits.
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            BusWait wait(stopFd);  // no time of its own: only the stop ends it
            ended = wait.wait();
        });
        ASSERT_TRUE(thread.started());
    }
    EXPECT_EQ(name, "bus-thread-test");
    EXPECT_EQ(ended, Outcome::Stop);
}

// What one wait sees, given which descriptors are readable and when it is to
// wake.
struct WaitCase {
    const char* name;
    bool stopRaised;
    bool otherRaised;
    std::optional<std::chrono::milliseconds> wakeIn;  // nullopt: no time
    Outcome outcome;
    // Separate from the outcome: a wait that ends with Stop can still report the other descriptor
    // as ready, as the first row expects.
    bool otherReady;
};

// Each row has a raised descriptor or a time, since a wait with neither would never end.
const WaitCase kWaitCases[] = {
    {"StopWinsOverAReadyDescriptor", true, true, std::nullopt, Outcome::Stop, true},
    {"ReadyDescriptorWakesIt", false, true, std::nullopt, Outcome::Woken, true},
    {"TimeThatCameWakesIt", false, false, 0ms, Outcome::Woken, false},
    {"LaterTimeWakesItWithNothingReady", false, false, 20ms, Outcome::Woken, false},
};

class OneWait : public testing::TestWithParam<WaitCase> {};

TEST_P(OneWait, EndsAsTheDescriptorsAndTimeSay)
{
    const WaitCase& c = GetParam();
    Signal stop, other;
    if (c.stopRaised)
        stop.raise();
    if (c.otherRaised)
        other.raise();
    BusWait wait(stop.fd());
    wait.watch(other.fd());
    wait.wakeBy(UINT64_MAX);  // no time at all changes nothing
    // Wake times are absolute and in microseconds: 20ms becomes now plus 20000. Coming after the
    // call with UINT64_MAX, this also shows that an earlier time still takes effect.
    if (c.wakeIn)
        wait.wakeBy(platform::monotonicUsec() + static_cast<std::uint64_t>(c.wakeIn->count()) * 1000);
    EXPECT_EQ(wait.wait(), c.outcome);
    EXPECT_EQ(wait.ready(other.fd()), c.otherReady);
}

INSTANTIATE_TEST_SUITE_P(BusWait, OneWait, testing::ValuesIn(kWaitCases), paramName<WaitCase>);

TEST(BusWait, ClosedLinkAddsNeitherDescriptorNorTime)
{
    Signal stop;
    BusLink closed;
    BusWait wait(stop.fd());
    wait.watch(closed);
    // The time is already due, so the wait returns at once. The closed link would give it nothing
    // to end on.
    wait.wakeBy(platform::monotonicUsec());
    EXPECT_EQ(wait.wait(), Outcome::Woken);
    EXPECT_EQ(closed.wakeAt(), UINT64_MAX);
    // A closed link does not count as a lost one, so a loop may service it without taking that for
    // a failure.
    EXPECT_TRUE(closed.service());
}

// Services `link` in a bus thread's loop until `done` or `limit` passes;
// false when service() failed.
template <typename Done>
bool serviceUntil(BusLink& link, Done done, std::chrono::milliseconds limit)
{
    Signal stop;
    const auto until = std::chrono::steady_clock::now() + limit;
    // Running out of time also returns true, so a caller that needs the condition must check it
    // again afterwards.
    while (!done() && std::chrono::steady_clock::now() < until) {
        if (!link.service())
            return false;
        BusWait wait(stop.fd());
        wait.watch(link);
        // Caps each wait at about 10 ms, so that the condition and the limit are looked at again
        // even when the link is silent.
        wait.wakeBy(platform::monotonicUsec() + 10'000);
        if (wait.wait() != Outcome::Woken)
            return false;
    }
    return true;
}

TEST(BusLink, ComesUpOnABusAndStaysUpPastItsDeadline)
{
    testsupport::PrivateBus bus;
    BusLink link;
    // Taken before open(), whose deadline is 1 s, so that sleeping until 1100 ms after it ends
    // past that deadline if open() itself takes under 100 ms.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.open(bus.address(), -1, 1'000'000, 1'000'000));
    EXPECT_FALSE(link.up());
    // The clock is read after open(), so a deadline set inside it cannot lie beyond this bound.
    EXPECT_LE(link.wakeAt(), platform::monotonicUsec() + 1'000'000);
    ASSERT_TRUE(serviceUntil(link, [&] { return link.up(); }, 1000ms));
    ASSERT_TRUE(link.up());
    // Up, the deadline no longer counts.
    std::this_thread::sleep_until(begin + 1100ms);
    EXPECT_TRUE(link.service());
    EXPECT_TRUE(link.up());
    link.close();
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.up());
}

TEST(BusLink, SocketThatNeverSpeaksIsLostAtItsDeadline)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/mute";
    // The socket lets a client connect but does not answer, so the link opens and never comes up.
    bustest::ListeningSocket mute(path);
    BusLink link;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.open("unix:path=" + path, -1, 1'000'000, 1'000'000));
    EXPECT_TRUE(serviceUntil(link, [] { return false; }, 100ms)) << "lost before its deadline";
    EXPECT_FALSE(serviceUntil(link, [] { return false; }, 5000ms)) << "never lost";
    // Catches a loss that comes too early: one at 900 ms would satisfy both checks above and fail
    // here.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1000ms);
    EXPECT_FALSE(link.up());
}

TEST(BusLink, AddressThatCannotStartLeavesItClosed)
{
    BusLink link;
    // A failed open() must leave no half-made connection behind, which the two checks below
    // confirm.
    EXPECT_FALSE(link.open("not an address", -1, 100'000, 100'000));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.bus(), nullptr);
}

}  // namespace
