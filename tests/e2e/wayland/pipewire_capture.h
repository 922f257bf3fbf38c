// The frames of a compositor's screen cast stream (mutter's ScreenCast), as
// a PipeWire consumer of the test's own receives them: it connects to the
// daemon in the compositor's runtime directory, links the stream's output
// port to its own input port through the link factory once the registry
// has told of both (the tests' daemon has no session manager to do it), takes the frames in plain memory (BGRx and kin) and
// keeps the newest. Mutter sends a frame whenever what the stream shows
// changed, so the newest frame is the screen as it is now, a frame late.
//
// Threads: PipeWire's own loop thread (a pw_thread_loop of this object's)
// runs every stream and core callback and writes the newest frame; the
// test's thread reads it. lock_ guards frame_, frames_ and error_; the
// loop's own lock (pw_thread_loop_lock) guards every PipeWire object and is
// taken by the test's thread only to make and end them.
#pragma once

#include "image.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_proxy;
struct spa_pod;

namespace e2e {

class PipeWireCapture {
public:
    // Connects to the daemon in `runtimeDir` and to the stream of node
    // `nodeId`. A stream of a virtual monitor takes its size from its
    // consumer: `size` asks for that one (width, height in pixels); unset,
    // any size the stream offers is taken. Throws std::runtime_error when it
    // cannot connect. Any thread.
    PipeWireCapture(const std::string& runtimeDir, uint32_t nodeId,
                    std::optional<std::pair<int, int>> size = std::nullopt);
    ~PipeWireCapture();  // disconnects and stops the loop
    PipeWireCapture(const PipeWireCapture&) = delete;
    PipeWireCapture& operator=(const PipeWireCapture&) = delete;

    // The newest frame, or an empty image before the first. Any thread.
    Image latest() const;
    // How many frames came so far. Any thread.
    uint64_t frameCount() const;
    // Waits until a frame numbered above `after` has come; false at the
    // deadline or when the stream failed. Any thread.
    bool waitForFrame(uint64_t after, std::chrono::milliseconds deadline) const;
    // What went wrong with the stream, empty while nothing did.
    std::string error() const;

private:
    static void onStateChanged(void* self, int old, int state, const char* error);
    static void onParamChanged(void* self, uint32_t id, const spa_pod* param);
    static void onProcess(void* self);

    // Ends the stream and the loop; later calls do nothing.
    void close();
    // Takes a port the registry told of; on the loop.
    void portAdded(uint32_t port, uint32_t node, bool output);
    // Links the stream's port to ours once both exist; on the loop.
    void link();
    void fail(const std::string& what);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_proxy* link_ = nullptr;
    void* registry_ = nullptr;  // pw_registry
    uint32_t source_ = 0;
    uint32_t sourcePort_ = 0, ownPort_ = 0;  // on the loop
    void* listener_ = nullptr;      // the stream's spa_hook, owned here
    void* coreListener_ = nullptr;  // the core's
    void* registryListener_ = nullptr;

    // The negotiated format, on the loop.
    int width_ = 0, height_ = 0;
    bool redFirst_ = false;  // RGBx / RGBA rather than BGRx / BGRA

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Image frame_;
    uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace e2e
