// The stop signals: who gets the first SIGINT or SIGTERM, and what a
// launcher's signal mask does to them. Every case changes process-wide
// signal state, so each runs in a forked child.
#include "in_child.h"
#include "platform/signals.h"
#include "process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

using namespace std::chrono_literals;
using consoletest::inChild;
using platform::StopSignalWatch;

constexpr auto kDeadline = 10s;

// What the child reports through its exit status.
enum Outcome : int {
    kOk = 0,
    kCalledAfterGone = 10,
    kNotCalled = 11,
    kCalledTwice = 12,
};

// The child's own record of the calls (one process per test).
std::atomic<bool> ownerGone{false};
std::atomic<int> callsAfterGone{0};

// Something that stops on a stop signal, as an application does, and is
// destroyed while the process goes on.
class Owner {
public:
    Owner() : watch_([this] { stop(); }) {}
    ~Owner() { ownerGone = true; }
    int stops() const { return stops_.load(); }

private:
    void stop()
    {
        if (ownerGone)
            ++callsAfterGone;
        ++stops_;  // a use after free once the owner is gone
    }

    std::atomic<int> stops_{0};
    StopSignalWatch watch_;
};

TEST(StopSignalWatch, SignalAfterItsOwnerIsGoneGoesToTheNextWatchOnly)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const int status = inChild([sig] {
            std::make_unique<Owner>().reset();
            raise(sig);
            std::atomic<int> calls{0};
            StopSignalWatch next([&] { ++calls; });
            const bool called = testsupport::waitUntil([&] { return calls > 0; }, kDeadline);
            if (callsAfterGone > 0)
                return kCalledAfterGone;
            return called ? kOk : kNotCalled;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kOk);
    }
}

TEST(StopSignalWatch, OnlyTheFirstOfABurstIsHandedOver)
{
    const int status = inChild([] {
        Owner owner;
        // raise() returns after the handler has run: the whole burst has been
        // handled before the wait starts.
        for (int i = 0; i < 100; ++i)
            raise(i % 3 ? SIGTERM : SIGINT);
        if (!testsupport::waitUntil([&] { return owner.stops() > 0; }, kDeadline))
            return kNotCalled;
        return owner.stops() == 1 ? kOk : kCalledTwice;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kOk);
}

TEST(StopSignalWatch, BeforeTheFirstWatchASignalEndsTheProcess)
{
    const int status = inChild([] {
        raise(SIGTERM);
        return kOk;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(UnblockStopSignals, LetsSignalsBlockedByTheLauncherEndTheStartUp)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const int status = inChild([sig] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGINT);
            sigaddset(&blocked, SIGTERM);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            platform::unblockStopSignals();
            raise(sig);
            return kOk;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}

}  // namespace
