#include "wayland_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace e2e {
namespace {

// libwayland sends at most 28 descriptors with one message; room for more.
constexpr std::size_t kMaxFds = 64;
// The requests the relay follows, by their opcodes in the protocols.
constexpr std::uint16_t kDisplayGetRegistry = 1;   // wl_display
constexpr std::uint16_t kRegistryBind = 0;         // wl_registry
constexpr std::uint16_t kWmBaseGetXdgSurface = 2;  // xdg_wm_base
constexpr std::uint16_t kXdgSurfaceDestroy = 0;    // xdg_surface
constexpr std::uint16_t kXdgSurfaceAckConfigure = 4;

// A Unix socket address for `path`.
sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Reads what is there from `fd`, with the descriptors that came along;
// the byte count, 0 at the end, -1 on failure.
ssize_t receive(int fd, std::string& bytes, std::vector<int>& fds)
{
    char data[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n <= 0)
        return n;
    bytes.append(data, static_cast<std::size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* received = reinterpret_cast<const int*>(CMSG_DATA(c));
        fds.insert(fds.end(), received, received + count);
    }
    return n;
}

// Writes `bytes` to `fd`, the descriptors with the first part, and closes
// the relay's copies of them; false when the other end is gone.
bool send(int fd, const char* bytes, std::size_t size, std::vector<int>& fds)
{
    bool sent = true;
    while (size > 0 && sent) {
        iovec io{const_cast<char*>(bytes), size};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        if (!fds.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        sent = n > 0;
        for (const int passed : fds)
            close(passed);
        fds.clear();
        if (sent) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return sent;
}

}  // namespace

struct WaylandRelay::Connection {
    int client = -1;
    int compositor = -1;
    std::string requests;    // the client's bytes short of a whole request
    std::vector<int> fds;    // the client's descriptors not yet passed on
    std::set<std::uint32_t> registries;
    std::set<std::uint32_t> wmBases;
    std::vector<std::uint32_t> xdgSurfaces;  // oldest first

    ~Connection()
    {
        for (const int fd : fds)
            close(fd);
        close(client);
        close(compositor);
    }

    // Notes the objects that a request of the client's makes or ends.
    void follow(std::uint32_t object, std::uint16_t opcode, const std::vector<std::uint32_t>& args)
    {
        if (object == 1 && opcode == kDisplayGetRegistry && !args.empty()) {
            registries.insert(args[0]);
        } else if (registries.count(object) && opcode == kRegistryBind && args.size() >= 2) {
            // name, then the interface's name as a string (its length with
            // the closing NUL, then whole words), its version and the new id
            const std::size_t length = args[1];
            const std::size_t words = (length + 3) / 4;
            if (length == 0 || args.size() < 2 + words + 2)
                return;
            const std::string interface(reinterpret_cast<const char*>(&args[2]), length - 1);
            if (interface == "xdg_wm_base")
                wmBases.insert(args[2 + words + 1]);
        } else if (wmBases.count(object) && opcode == kWmBaseGetXdgSurface && !args.empty()) {
            xdgSurfaces.push_back(args[0]);
        } else if (opcode == kXdgSurfaceDestroy) {
            xdgSurfaces.erase(std::remove(xdgSurfaces.begin(), xdgSurfaces.end(), object),
                              xdgSurfaces.end());
        }
    }
};

WaylandRelay::WaylandRelay(const std::string& runtimeDir, const std::string& display)
    : compositorPath_(runtimeDir + "/" + display), path_(runtimeDir + "/brimlark-relay"),
      display_("brimlark-relay")
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(path_);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("cannot listen on " + path_ + ": " + why);
    }
    thread_ = std::thread([this] { run(); });
}

WaylandRelay::~WaylandRelay()
{
    [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
    thread_.join();
    connections_.clear();
    close(wake_[0]);
    close(wake_[1]);
    close(listener_);
    unlink(path_.c_str());
}

bool WaylandRelay::ackConfigure(std::uint32_t serial)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
        Connection& connection = **it;
        if (connection.xdgSurfaces.empty())
            continue;
        constexpr std::uint32_t kSize = 12;
        const std::uint32_t request[] = {connection.xdgSurfaces.back(),
                                         kSize << 16 | kXdgSurfaceAckConfigure, serial};
        std::vector<int> none;
        return send(connection.compositor, reinterpret_cast<const char*>(request), sizeof request,
                    none);
    }
    return false;
}

void WaylandRelay::run()
{
    for (;;) {
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        std::vector<Connection*> owners = {nullptr, nullptr};
        {
            const std::lock_guard<std::mutex> hold(lock_);
            for (const auto& connection : connections_) {
                fds.push_back({connection->client, POLLIN, 0});
                fds.push_back({connection->compositor, POLLIN, 0});
                owners.push_back(connection.get());
                owners.push_back(connection.get());
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
            accept();
        const std::lock_guard<std::mutex> hold(lock_);
        std::set<Connection*> ended;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection* connection = owners[i];
            if (!fds[i].revents || ended.count(connection))
                continue;
            const bool open = fds[i].fd == connection->client ? fromClient(*connection)
                                                              : fromCompositor(*connection);
            if (!open)
                ended.insert(connection);
        }
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [&](const auto& c) { return ended.count(c.get()) > 0; }),
                           connections_.end());
    }
}

void WaylandRelay::accept()
{
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    connection->compositor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(compositorPath_);
    if (connection->compositor < 0 ||
        connect(connection->compositor, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0)
        return;  // the client sees its connection end
    const std::lock_guard<std::mutex> hold(lock_);
    connections_.push_back(std::move(connection));
}

bool WaylandRelay::fromClient(Connection& connection)
{
    if (receive(connection.client, connection.requests, connection.fds) <= 0)
        return false;
    // Each request: the object's id, then its size in bytes (header
    // included) in the upper half of a word and its opcode in the lower.
    std::size_t whole = 0;
    while (connection.requests.size() - whole >= 8) {
        std::uint32_t header[2];
        std::memcpy(header, connection.requests.data() + whole, sizeof header);
        const std::size_t size = header[1] >> 16;
        if (size < 8 || size % 4 != 0)
            return false;  // not Wayland: end it
        if (connection.requests.size() - whole < size)
            break;
        std::vector<std::uint32_t> args((size - 8) / 4);
        std::memcpy(args.data(), connection.requests.data() + whole + 8, size - 8);
        connection.follow(header[0], static_cast<std::uint16_t>(header[1] & 0xffff), args);
        whole += size;
    }
    // The descriptors go with the whole requests, or before the request
    // that carries them: the compositor keeps them in order until used.
    // Requests that the compositor no longer takes are dropped: it has
    // closed the connection, and what it sent before, its error among it,
    // still goes to the client before the end.
    send(connection.compositor, connection.requests.data(), whole, connection.fds);
    connection.requests.erase(0, whole);
    return true;
}

bool WaylandRelay::fromCompositor(Connection& connection)
{
    std::string events;
    std::vector<int> fds;
    if (receive(connection.compositor, events, fds) <= 0) {
        for (const int fd : fds)
            close(fd);
        return false;
    }
    return send(connection.client, events.data(), events.size(), fds);
}

}  // namespace e2e
