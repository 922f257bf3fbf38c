// The ticker's schedule, checked with lower bounds only: a tick may come
// late on a loaded machine, but never early.
#include "platform/ticker.h"
#include "process.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Ticker;

constexpr std::chrono::nanoseconds kPeriod = 20ms;

// The failures the injected system calls make; set by each test before it
// makes its Ticker (one ticker at a time).
struct Faults {
    int createErrno = 0;          // timerfd_create fails with this
    int settimeErrno = 0;         // timerfd_settime fails with this
    int readsBeforeFailure = -1;  // reads that succeed before every later one fails; -1: never
    int readErrno = EIO;
    int sleepErrno = 0;  // clock_nanosleep fails with this
};
Faults faults;
std::atomic<int> readsDone{0};

int faultyTimerfdCreate(int clockId, int flags)
{
    if (faults.createErrno) {
        errno = faults.createErrno;
        return -1;
    }
    return timerfd_create(clockId, flags);
}

int faultyTimerfdSettime(int fd, int flags, const itimerspec* value, itimerspec* old)
{
    if (faults.settimeErrno) {
        errno = faults.settimeErrno;
        return -1;
    }
    return timerfd_settime(fd, flags, value, old);
}

ssize_t faultyRead(int fd, void* buffer, size_t size)
{
    if (faults.readsBeforeFailure >= 0 && readsDone.load() >= faults.readsBeforeFailure) {
        errno = faults.readErrno;
        return -1;
    }
    ++readsDone;
    return read(fd, buffer, size);
}

int faultyClockNanosleep(clockid_t clockId, int flags, const timespec* until, timespec* left)
{
    if (faults.sleepErrno)
        return faults.sleepErrno;  // clock_nanosleep returns the error, errno stays
    return clock_nanosleep(clockId, flags, until, left);
}

const platform::TickerSystem kFaulty{faultyTimerfdCreate, faultyTimerfdSettime, faultyRead,
                                     faultyClockNanosleep};

// One way the system may fail the ticker; "Kernel" is no failure at all.
struct SystemCase {
    const char* name;
    Faults faults;
};

const SystemCase kSystemCases[] = {
    {"Kernel", {}},
    {"NoTimerDescriptorLeft", {.createErrno = EMFILE}},
    {"TimerCannotBeSet", {.settimeErrno = EINVAL}},
    {"FirstReadFails", {.readsBeforeFailure = 0}},
    {"ReadFailsAfterTwoTicks", {.readsBeforeFailure = 2}},
};

void PrintTo(const SystemCase& c, std::ostream* os)
{
    *os << c.name;
}

// The schedule's rules, whatever the system does: a ticker made after
// setting up the case's faults.
class TickerOn : public testing::TestWithParam<SystemCase> {
protected:
    void SetUp() override
    {
        faults = GetParam().faults;
        readsDone = 0;
    }
    void TearDown() override { faults = {}; }
    Ticker make(std::chrono::nanoseconds period) { return Ticker(period, kFaulty); }
};

// Keeps the caller busy until `until`, as an owner held up by other work.
void holdUpUntil(Clock::time_point until)
{
    ASSERT_TRUE(testsupport::waitUntil([&] { return Clock::now() >= until; },
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           until - Clock::now()) + 5s,
                                       1ms));
}

// Due times that have passed by `now` on the ticker's schedule.
std::uint64_t dueTimesPassed(const Ticker& ticker, Clock::time_point now)
{
    return static_cast<std::uint64_t>((now - ticker.start()) / kPeriod);
}

TEST_P(TickerOn, TicksNeverComeEarly)
{
    Ticker ticker = make(kPeriod);
    EXPECT_LE(ticker.start(), Clock::now());
    std::uint64_t ticks = 0;
    for (int i = 0; i < 8; ++i) {
        const Clock::time_point beforeWait = Clock::now();
        const std::uint64_t got = ticker.wait();
        const Clock::time_point returned = Clock::now();
        ASSERT_GE(got, 1u);
        ticks += got;
        EXPECT_GE(returned, ticker.start() + ticks * kPeriod) << "tick " << ticks;
        // Every due time that had passed before the wait is counted.
        EXPECT_GE(ticks, dueTimesPassed(ticker, beforeWait)) << "tick " << ticks;
    }
}

TEST_P(TickerOn, HeldUpOwnerGetsOneImmediateWaitThenTheSchedule)
{
    Ticker ticker = make(kPeriod);
    holdUpUntil(ticker.start() + 7 * kPeriod / 2);

    const Clock::time_point beforeWait = Clock::now();
    const std::uint64_t missed = ticker.wait();
    EXPECT_GE(missed, 3u);
    EXPECT_GE(missed, dueTimesPassed(ticker, beforeWait));

    // The missed ticks are not queued: the next wait is for the next due time.
    const std::uint64_t next = ticker.wait();
    const Clock::time_point returned = Clock::now();
    EXPECT_GE(next, 1u);
    EXPECT_GE(returned, ticker.start() + (missed + next) * kPeriod);
    EXPECT_GE(returned, ticker.start() + 4 * kPeriod);
}

TEST_P(TickerOn, ScheduleKeepsToItsStartAfterRepeatedHoldUps)
{
    Ticker ticker = make(kPeriod);
    std::uint64_t ticks = 0;
    for (int round = 1; round <= 3; ++round) {
        holdUpUntil(ticker.start() + (ticks + 2) * kPeriod + kPeriod / 2);
        const Clock::time_point beforeWait = Clock::now();
        ticks += ticker.wait();
        EXPECT_GE(ticks, dueTimesPassed(ticker, beforeWait)) << "round " << round;
        ticks += ticker.wait();
        EXPECT_GE(Clock::now(), ticker.start() + ticks * kPeriod) << "round " << round;
    }
}

TEST(Ticker, WithNoWayToWaitStopsQuietlyInsteadOfSpinning)
{
    faults = {.createErrno = EMFILE, .sleepErrno = EINVAL};
    Ticker ticker(kPeriod, kFaulty);
    // No tick can come: every wait says so at once, and keeps saying so.
    EXPECT_EQ(ticker.wait(), 0u);
    EXPECT_EQ(ticker.wait(), 0u);
    faults = {};
}

std::atomic<int> signalsCaught{0};

void countSignal(int)
{
    signalsCaught.fetch_add(1);
}

// A signal handler without SA_RESTART makes read() and clock_nanosleep()
// fail with EINTR; wait() must go back to waiting instead of returning
// early. The kernel's interval timer interrupts the wait every 2 ms, however
// loaded the machine is (this process has no other thread to take them).
TEST_P(TickerOn, WaitResumesAfterInterruptingSignals)
{
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    signalsCaught = 0;

    Ticker ticker = make(100ms);
    itimerval every2ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every2ms, nullptr), 0);
    const std::uint64_t got = ticker.wait();
    const Clock::time_point returned = Clock::now();
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);

    // Take back a signal still pending before the old handler returns.
    sigset_t alarm, oldMask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &oldMask);
    const timespec zero{0, 0};
    while (sigtimedwait(&alarm, nullptr, &zero) == SIGALRM) {
    }
    sigaction(SIGALRM, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    EXPECT_GT(signalsCaught.load(), 0);
    EXPECT_GE(got, 1u);
    EXPECT_GE(returned, ticker.start() + 100ms);
}

INSTANTIATE_TEST_SUITE_P(Systems, TickerOn, testing::ValuesIn(kSystemCases),
                         [](const testing::TestParamInfo<SystemCase>& c) { return c.param.name; });

TEST(Ticker, RefusesAPeriodThatIsNotPositive)
{
    EXPECT_THROW(Ticker(std::chrono::nanoseconds::zero()), std::invalid_argument);
    EXPECT_THROW(Ticker(-1ms), std::invalid_argument);
}

}  // namespace
