// A relay between Wayland clients and a compositor, for tests of what a
// client does when the compositor rejects a request of its connection. It
// listens on a socket of its own beside the compositor's, passes each
// connection through to the compositor, bytes and file descriptors both
// ways, and reads the clients' requests far enough to know their
// xdg_surface objects. On the test's word it sends the compositor, in a
// client's name and between two of its requests, one that the compositor
// must reject; the compositor's answer, a protocol error, reaches the client
// as any would.
//
// Threads: the relay's own thread accepts and passes everything on; the
// test's calls meet it under lock_, which the thread holds while it passes a
// read on, so that a request of the test's never lands inside a client's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class WaylandRelay {
public:
    // Listens on `runtimeDir`/brimlark-relay and connects each client to the
    // compositor's socket `display` in the same folder; throws
    // std::runtime_error when it cannot listen.
    WaylandRelay(const std::string& runtimeDir, const std::string& display);
    ~WaylandRelay();  // closes every connection
    WaylandRelay(const WaylandRelay&) = delete;
    WaylandRelay& operator=(const WaylandRelay&) = delete;

    // The relay's socket's name, for WAYLAND_DISPLAY beside XDG_RUNTIME_DIR.
    const std::string& display() const { return display_; }

    // Sends xdg_surface.ack_configure(`serial`) for the newest xdg_surface
    // of the newest connection that has one: with a serial the compositor
    // never sent, a request it must refuse (xdg_wm_base's
    // invalid_surface_state). False when no connection has an xdg_surface.
    // Any thread.
    bool ackConfigure(std::uint32_t serial);

private:
    struct Connection;

    void run();
    void accept();
    // Reads what the client sent and passes its whole requests on; false
    // when the client has ended the connection.
    bool fromClient(Connection& connection);
    // Reads what the compositor sent and passes it on as it came; false
    // when the compositor has ended the connection (once all it sent is
    // passed on) or the client is gone.
    bool fromCompositor(Connection& connection);

    std::string compositorPath_;
    std::string path_;
    std::string display_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written to end the thread
    std::mutex lock_;
    std::vector<std::unique_ptr<Connection>> connections_;  // lock_; newest last
    std::thread thread_;
};

}  // namespace e2e
