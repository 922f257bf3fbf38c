// Threads: resolving a tcp: host name starts a detached resolver thread,
// which calls getaddrinfo() and posts the answer to the Lookup it shares
// with the caller. The caller waits for it on Lookup::done (a Wakeup) with
// a deadline. Lookup::lock guards the answer; the Lookup lives as long as
// either side holds it, so a caller that gave up leaves it to the thread.
#include "platform/bus_connection.h"

#include "address_text.h"
#include "platform/wakeup.h"

#include <systemd/sd-bus.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The answer of one getaddrinfo(), shared by the caller and the resolver.
struct Lookup {
    Wakeup done;  // signalled once the answer is in
    std::mutex lock;
    bool answered = false;      // lock
    addrinfo* found = nullptr;  // lock; freed with the Lookup

    ~Lookup()
    {
        if (found)
            freeaddrinfo(found);
    }
};

// The value of `key` among `fields`; empty when it is not there.
std::string valueOf(const std::vector<AddressField>& fields, std::string_view key)
{
    for (const AddressField& f : fields) {
        if (f.key == key)
            return f.value;
    }
    return "";
}

// Whether `host` is an IPv4 or IPv6 address already.
bool isNumericHost(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Milliseconds from now until `deadline`, rounded up, as poll() takes them.
int msUntil(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Resolves `host` for a stream socket to `port`, on a thread of its own;
// nullptr when it fails, or when `deadline` passes or `cancelFd` becomes
// readable first (the thread then finishes on its own).
std::shared_ptr<Lookup> resolve(const std::string& host, const std::string& port, int family,
                                Clock::time_point deadline, int cancelFd)
{
    auto lookup = std::make_shared<Lookup>();
    if (!lookup->done.valid())
        return nullptr;
    try {
        std::thread([lookup, host, port, family] {
            pthread_setname_np(pthread_self(), "bus-resolver");
            addrinfo hints{};
            hints.ai_family = family;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
                found = nullptr;
            {
                const std::lock_guard<std::mutex> hold(lookup->lock);
                lookup->found = found;
                lookup->answered = true;
            }
            lookup->done.signal();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    for (;;) {
        pollfd fds[2] = {{lookup->done.fd(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int n = poll(fds, cancelFd == -1 ? 1 : 2, msUntil(deadline));
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0 || fds[1].revents != 0)
            return nullptr;
        const std::lock_guard<std::mutex> hold(lookup->lock);
        if (lookup->answered)
            return lookup->found ? lookup : nullptr;
    }
}

// The entries that replace the tcp: entry with `fields`: one per address its
// host resolves to (just the entry itself when the host is numeric); none
// when it cannot be resolved in time.
std::vector<std::string> resolvedTcpEntries(std::string_view entry,
                                            const std::vector<AddressField>& fields,
                                            Clock::time_point deadline, int cancelFd)
{
    const std::string host = valueOf(fields, "host");
    if (host.empty() || isNumericHost(host))
        return {std::string(entry)};
    const std::string family = valueOf(fields, "family");
    const int af = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    const auto lookup = resolve(host, valueOf(fields, "port"), af, deadline, cancelFd);
    if (!lookup)
        return {};

    // The other keys (port, guid, ...), written out again.
    std::string others;
    for (const AddressField& f : fields) {
        if (f.key != "host" && f.key != "family") {
            others += ',';
            others += f.key;
            others += '=';
            others += escapeAddressValue(f.value);
        }
    }
    std::vector<std::string> entries;
    for (const addrinfo* a = lookup->found; a; a = a->ai_next) {
        char numeric[NI_MAXHOST];
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        // Appended piece by piece: GCC 12 warns wrongly about operator+ at -O3.
        std::string resolved(entry.substr(0, entry.find(':')));
        resolved += ":host=";
        resolved += escapeAddressValue(numeric);
        resolved += a->ai_family == AF_INET ? ",family=ipv4" : ",family=ipv6";
        resolved += others;
        if (std::find(entries.begin(), entries.end(), resolved) == entries.end())
            entries.push_back(std::move(resolved));
    }
    return entries;
}

// `address` with the host names of its tcp: entries resolved; empty when no
// entry is left.
std::string withResolvedHosts(std::string_view address, Clock::time_point deadline, int cancelFd)
{
    std::string out;
    while (!address.empty()) {
        const auto semicolon = address.find(';');
        const std::string_view entry = address.substr(0, semicolon);
        address =
            semicolon == std::string_view::npos ? std::string_view{} : address.substr(semicolon + 1);
        const auto colon = entry.find(':');
        std::vector<std::string> entries = {std::string(entry)};
        if (colon != std::string_view::npos && entry.substr(0, colon) == "tcp") {
            const auto fields = parseAddressFields(entry.substr(colon + 1));
            entries = fields ? resolvedTcpEntries(entry, *fields, deadline, cancelFd)
                             : std::vector<std::string>{};
        }
        for (const std::string& e : entries) {
            if (e.empty())
                continue;
            if (!out.empty())
                out += ';';
            out += e;
        }
    }
    return out;
}

}  // namespace

sd_bus* openBusConnection(const std::string& address, Clock::time_point deadline, int cancelFd,
                          std::uint64_t callTimeoutUsec)
{
    const std::string resolved = withResolvedHosts(address, deadline, cancelFd);
    if (resolved.empty())
        return nullptr;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, resolved.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        (callTimeoutUsec != 0 && sd_bus_set_method_call_timeout(bus, callTimeoutUsec) < 0) ||
        sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return bus;
}

bool processAll(sd_bus* bus)
{
    int r;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r == 0;
}

std::uint64_t monotonicUsec()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

int pollTimeoutMs(std::uint64_t until)
{
    if (until == UINT64_MAX)
        return -1;
    const std::uint64_t now = monotonicUsec();
    if (until <= now)
        return 0;
    const std::uint64_t ms = (until - now + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace platform
