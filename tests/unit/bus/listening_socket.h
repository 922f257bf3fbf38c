// A unix socket that listens and never answers, standing where a bus
// daemon's socket would.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace bustest {

// Listens at `path` for as long as it lives; connections wait in the
// backlog, never accepted.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ == -1 || path.size() >= sizeof address.sun_path)
            fail("cannot make a socket for " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1 ||
            listen(fd_, 4) == -1)
            fail("cannot listen on " + path);
    }
    ~ListeningSocket() { close(fd_); }

    // Whether a connection waits in the backlog, within `timeoutMs`.
    bool connectionWaits(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

private:
    [[noreturn]] void fail(const std::string& why)
    {
        if (fd_ != -1)
            close(fd_);
        throw std::runtime_error(why);
    }

    int fd_ = -1;
};

}  // namespace bustest
