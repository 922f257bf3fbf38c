// Opening a bus connection: tcp: host names resolved before sd-bus sees
// them, and a name lookup that hangs bounded by the deadline, by the cancel
// descriptor, and by the destruction of the appearance watcher.
#include "platform/bus_connection.h"
#include "platform/appearance.h"
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A TCP socket listening on 127.0.0.1 at a port of the kernel's choice.
class TcpListener {
public:
    TcpListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ == -1 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == -1 ||
            listen(fd_, 4) == -1 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == -1)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~TcpListener() { close(fd_); }

    int port() const { return port_; }
    // Whether a connection comes within `deadline`.
    bool accepts(std::chrono::milliseconds deadline)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadline.count())) != 1)
            return false;
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection == -1)
            return false;
        close(connection);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct ResolvedCase {
    const char* name;
    const char* address;  // %d: the listener's port
};

void PrintTo(const ResolvedCase& c, std::ostream* os)
{
    *os << c.name;
}

const ResolvedCase kResolvedCases[] = {
    {"HostName", "tcp:host=localhost,port=%d,family=ipv4"},
    {"EscapedHostName", "tcp:host=local%%68ost,family=ipv4,port=%d,guid=0123456789abcdef0123456789abcdef"},
    {"NumericHost", "tcp:host=127.0.0.1,port=%d"},
    {"AfterAUnixPathThatIsNotThere",
     "unix:path=/nonexistent/brimlark/bus;tcp:host=localhost,port=%d,family=ipv4"},
};

class ResolvedAddress : public testing::TestWithParam<ResolvedCase> {};

TEST_P(ResolvedAddress, ConnectsToWhereTheNameLeads)
{
    TcpListener listener;
    char address[256];
    std::snprintf(address, sizeof address, GetParam().address, listener.port());
    sd_bus* bus = platform::openBusConnection(address, Clock::now() + 10s);
    ASSERT_NE(bus, nullptr) << address;
    // Connecting goes on as the connection is processed.
    const bool connected = testsupport::waitUntil(
        [&] {
            sd_bus_process(bus, nullptr);
            return listener.accepts(0ms);
        },
        10000ms);
    sd_bus_close_unref(bus);
    EXPECT_TRUE(connected) << address;
}

INSTANTIATE_TEST_SUITE_P(BusConnection, ResolvedAddress, testing::ValuesIn(kResolvedCases),
                         [](const testing::TestParamInfo<ResolvedCase>& c) {
                             return std::string(c.param.name);
                         });

TEST(BusConnection, NothingToConnectToGivesNothing)
{
    for (const char* address : {"", "tcp:host", "tcp:host=%zz,port=1", "tcp:port=1"}) {
        SCOPED_TRACE(address);
        sd_bus* bus = platform::openBusConnection(address, Clock::now() + 5s);
        EXPECT_EQ(bus, nullptr);
        sd_bus_close_unref(bus);
    }
}

// What the child of inSilentNetwork() reports through its exit status.
enum Outcome : int {
    kOk = 0,
    kSkip = 20,          // no namespaces to be had here
    kNoQuery = 21,       // the lookup never reached the name server
    kTooLate = 22,       // it waited far beyond its bound
    kConnected = 23,     // a name that cannot resolve gave a connection
    kWatcherHung = 24,   // the watcher's destruction waited for the lookup
};

// Runs `body` in a child with a network and a resolv.conf of its own: its
// one name server is a UDP socket on 127.0.0.1:53 (given to the body) that
// reads nothing and never answers, so every name lookup that reaches DNS
// hangs for the resolver's 30 s. Needs unprivileged user namespaces, or root
// (inside a chroot, where no user namespace can be made); returns kSkip
// without either.
int inSilentNetwork(const std::function<int(int silentServer)>& body)
{
    testsupport::TempDir dir;
    const std::string conf =
        dir.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t pid = fork();
    if (pid == 0) {
        const bool root = geteuid() == 0;
        if (unshare(CLONE_NEWNS | CLONE_NEWNET | (root ? 0 : CLONE_NEWUSER)) == -1)
            _exit(kSkip);
        if (!root) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1 ||
            mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == -1)
            _exit(kSkip);
        // The new network has only a loopback device, and it is down.
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::snprintf(loopback.ifr_name, sizeof loopback.ifr_name, "lo");
        if (ioctl(control, SIOCGIFFLAGS, &loopback) == -1)
            _exit(kSkip);
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        if (ioctl(control, SIOCSIFFLAGS, &loopback) == -1)
            _exit(kSkip);
        const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1)
            _exit(kSkip);
        _exit(body(server));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a query has reached the silent server.
bool queried(int silentServer)
{
    pollfd p{silentServer, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A name that is in no hosts file, so only DNS can answer for it.
constexpr const char* kHangingAddress = "tcp:host=bus.brimlark.invalid,port=4000";

TEST(BusConnection, NameLookupThatHangsEndsAtTheDeadlineOrTheCancel)
{
    const int outcome = inSilentNetwork([](int server) {
        Clock::time_point begin = Clock::now();
        sd_bus* bus = platform::openBusConnection(kHangingAddress, begin + 300ms);
        if (bus)
            return kConnected;
        if (!queried(server))
            return kNoQuery;
        if (Clock::now() - begin > 5s)
            return kTooLate;

        const int cancel = eventfd(1, EFD_CLOEXEC);
        begin = Clock::now();
        bus = platform::openBusConnection(kHangingAddress, begin + 60s, cancel);
        if (bus)
            return kConnected;
        return Clock::now() - begin > 5s ? kTooLate : kOk;
    });
    if (outcome == kSkip)
        GTEST_SKIP() << "no user, mount and network namespaces here";
    EXPECT_EQ(outcome, kOk);
}

TEST(BusConnection, WatcherWhoseBusNameLookupHangsIsDestroyedPromptly)
{
    const int outcome = inSilentNetwork([](int server) {
        auto watcher = std::make_unique<platform::AppearanceWatcher>(
            [] { return std::optional<std::string>(kHangingAddress); }, nullptr, 60s);
        // Wait until the watcher's lookup is under way.
        if (!testsupport::waitUntil([&] { return queried(server); }, 10000ms))
            return kNoQuery;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread([w = std::move(watcher), done]() mutable {
            w.reset();
            *done = true;
        }).detach();
        return testsupport::waitUntil([&] { return done->load(); }, 5000ms) ? kOk : kWatcherHung;
    });
    if (outcome == kSkip)
        GTEST_SKIP() << "no user, mount and network namespaces here";
    EXPECT_EQ(outcome, kOk);
}

}  // namespace
