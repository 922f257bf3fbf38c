// A session of mutter's screen cast service (org.gnome.Mutter.ScreenCast) on
// the compositor's session bus: streams of a monitor (RecordMonitor) or of a
// virtual monitor that exists while its stream does (RecordVirtual), each a
// PipeWire node that PipeWireCapture reads. A session made for a remote
// desktop session is started and stopped with it (a stream of it is what
// the remote desktop's absolute pointer and touch are placed on); a session
// of its own is started here.
//
// Use from one thread; the bus connection is the caller's, and is only
// used from inside these calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace e2e {

class ScreenCastSession {
public:
    // Makes a session on `bus` (borrowed; it must outlive this), tied to
    // the remote desktop session `remoteDesktopId` when it is not empty.
    // Throws std::runtime_error when mutter refuses.
    ScreenCastSession(sd_bus* bus, const std::string& remoteDesktopId,
                      std::chrono::milliseconds deadline);
    ~ScreenCastSession();  // stops a session of its own that was started
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Adds a stream of the monitor `connector` ("" for the primary one) or
    // of a new virtual monitor, the pointer hidden; the stream's object path.
    // Before start(). Throws std::runtime_error when mutter refuses.
    std::string recordMonitor(const std::string& connector = "");
    std::string recordVirtual();

    // Starts a session of its own (one tied to a remote desktop starts with
    // it) and waits until every stream has its PipeWire node. Throws
    // std::runtime_error at the deadline.
    void start();
    // Waits for the streams' nodes of a session that its remote desktop
    // started; throws std::runtime_error at the deadline.
    void waitForNodes();
    // The PipeWire node of the stream at `streamPath`; 0 before it came.
    uint32_t node(const std::string& streamPath) const;

    // Stops a session of its own: its virtual monitors go. Later calls do nothing.
    void stop();

private:
    struct Stream {
        std::string path;
        uint32_t node = 0;             // from its PipeWireStreamAdded signal
        sd_bus_slot* match = nullptr;  // that signal's match
    };
    std::string record(const char* method, const std::string& connector);

    sd_bus* bus_;
    bool own_;
    bool started_ = false;
    std::chrono::milliseconds deadline_;
    std::string session_;
    std::vector<std::unique_ptr<Stream>> streams_;  // the matches point into each
};

// A virtual monitor of mutter's, as a screen cast of its own makes one: a
// session with one RecordVirtual stream, on a bus connection of its own.
// The monitor comes once a consumer of the stream (PipeWireCapture, with
// the size it asks for) has connected, and goes with remove() or the
// destructor. Use from one thread.
class VirtualMonitor {
public:
    // Connects to the bus at `busAddress`, makes and starts the session;
    // throws std::runtime_error when mutter refuses or no node comes by the
    // deadline.
    VirtualMonitor(const std::string& busAddress, std::chrono::milliseconds deadline);
    ~VirtualMonitor();
    VirtualMonitor(const VirtualMonitor&) = delete;
    VirtualMonitor& operator=(const VirtualMonitor&) = delete;

    // The stream's PipeWire node.
    uint32_t node() const;
    // Stops the session: the monitor goes. Later calls do nothing.
    void remove();

private:
    sd_bus* bus_ = nullptr;
    std::unique_ptr<ScreenCastSession> session_;
    std::string stream_;
};

}  // namespace e2e
