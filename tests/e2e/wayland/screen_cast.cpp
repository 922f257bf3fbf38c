/*
 * Makes screen cast sessions of mutter's and collects the PipeWire node of each stream in them.
 * record() adds a stream and a signal match that writes into that stream's node field;
 * waitForNodes() then runs the bus until no node is 0 or the deadline passes. The order is create,
 * record, start, wait, and own_ decides whether start() and stop() send anything or leave that to
 * the remote desktop session. VirtualMonitor wraps one such session together with the connection
 * it borrows.
 */
#include "screen_cast.h"

#include <systemd/sd-bus.h>

#include <stdexcept>

namespace e2e {
namespace {

constexpr const char* kService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kSessionInterface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kStreamInterface = "org.gnome.Mutter.ScreenCast.Stream";
constexpr uint32_t kCursorHidden = 0;

// The error's message, or `fallback`.
std::string messageOf(const sd_bus_error& error, const char* fallback)
{
    return error.message ? error.message : fallback;
}

// Takes a stream's PipeWireStreamAdded(u node).
int onStreamAdded(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    // userdata is the node field of the stream whose match fired. A message that cannot be read
    // leaves it at 0, so the wait goes on.
    uint32_t node = 0;
    if (sd_bus_message_read(message, "u", &node) >= 0)
        *static_cast<uint32_t*>(userdata) = node;
    return 0;
}

}  // namespace

ScreenCastSession::ScreenCastSession(sd_bus* bus, const std::string& remoteDesktopId,
                                     std::chrono::milliseconds deadline)
    : bus_(bus), own_(remoteDesktopId.empty()), deadline_(deadline)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_call(bus_, &call, kService, "/org/gnome/Mutter/ScreenCast", kService,
                                   "CreateSession");
    // The options dictionary is built by hand because it may stay empty: a session of its own
    // sends it without entries, a tied one with the remote desktop's id.
    sd_bus_message_open_container(call, 'a', "{sv}");
    if (!own_)
        sd_bus_message_append(call, "{sv}", "remote-desktop-session-id", "s",
                              remoteDesktopId.c_str());
    sd_bus_message_close_container(call);
    const int r = sd_bus_call(bus_, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) {
        const std::string what = messageOf(error, "no answer");
        sd_bus_error_free(&error);
        throw std::runtime_error("ScreenCast.CreateSession: " + what);
    }
    const char* path = nullptr;
    sd_bus_message_read(reply, "o", &path);
    session_ = path ? path : "";
    sd_bus_message_unref(reply);
}

ScreenCastSession::~ScreenCastSession()
{
    stop();
    // Each match holds a pointer into its Stream, so it is released here, before streams_ frees
    // them.
    for (const auto& stream : streams_)
        sd_bus_slot_unref(stream->match);
}

std::string ScreenCastSession::recordMonitor(const std::string& connector)
{
    return record("RecordMonitor", connector);
}

std::string ScreenCastSession::recordVirtual()
{
    return record("RecordVirtual", {});
}

std::string ScreenCastSession::record(const char* method, const std::string& connector)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_call(bus_, &call, kService, session_.c_str(), kSessionInterface,
                                   method);
    // RecordMonitor takes the connector ahead of the options; RecordVirtual takes the options
    // alone, so its connector is ignored.
    if (std::string(method) == "RecordMonitor")
        sd_bus_message_append(call, "s", connector.c_str());
    sd_bus_message_append(call, "a{sv}", 1, "cursor-mode", "u", kCursorHidden);
    const int r = sd_bus_call(bus_, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) {
        const std::string what = messageOf(error, "no answer");
        sd_bus_error_free(&error);
        throw std::runtime_error(std::string("ScreenCast.") + method + ": " + what);
    }
    const char* path = nullptr;
    sd_bus_message_read(reply, "o", &path);
    auto stream = std::make_unique<Stream>();
    stream->path = path ? path : "";
    sd_bus_message_unref(reply);
    // The node comes as a signal once the session starts: listened for from now.
    sd_bus_match_signal(bus_, &stream->match, nullptr, stream->path.c_str(), kStreamInterface,
                        "PipeWireStreamAdded", onStreamAdded, &stream->node);
    // Only the pointer moves into the vector. The Stream stays where it is on the heap, so the
    // address given to the match holds when streams_ grows.
    streams_.push_back(std::move(stream));
    return streams_.back()->path;
}

void ScreenCastSession::start()
{
    // A tied session gets no Start from here; the remote desktop must have been started already,
    // or the wait runs into the deadline.
    if (!own_) {
        waitForNodes();
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, kService, session_.c_str(), kSessionInterface, "Start", &error,
                           nullptr, "") < 0) {
        const std::string what = messageOf(error, "no answer");
        sd_bus_error_free(&error);
        throw std::runtime_error("ScreenCast.Session.Start: " + what);
    }
    // Set only once Start has succeeded, so that stop() sends nothing for a session that never
    // ran.
    started_ = true;
    waitForNodes();
}

void ScreenCastSession::waitForNodes()
{
    // One deadline for all streams together, not one for each. With no streams the loop below ends
    // at once.
    const auto end = std::chrono::steady_clock::now() + deadline_;
    const auto missing = [&] {
        for (const auto& stream : streams_) {
            if (stream->node == 0)
                return true;
        }
        return false;
    };
    while (missing()) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0)
            throw std::runtime_error("ScreenCast: the bus failed");
        // Something was handled and more may be queued, such as a signal that arrived during an
        // earlier blocking call, so look again before sleeping.
        if (r > 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        // Must come before the cast below: a negative rest would turn into a huge unsigned
        // timeout. With 1.5 s left the wait gets 1500000 microseconds.
        if (left.count() <= 0)
            throw std::runtime_error("ScreenCast: no PipeWire node for a stream in time");
        sd_bus_wait(bus_, static_cast<uint64_t>(left.count()));
    }
}

uint32_t ScreenCastSession::node(const std::string& streamPath) const
{
    for (const auto& stream : streams_) {
        if (stream->path == streamPath)
            return stream->node;
    }
    return 0;
}

void ScreenCastSession::stop()
{
    if (!own_ || !started_)
        return;
    // Cleared before the call, so remove() followed by the destructor sends one Stop. The call's
    // failure is ignored, as this also runs during destruction.
    started_ = false;
    sd_bus_call_method(bus_, kService, session_.c_str(), kSessionInterface, "Stop", nullptr,
                       nullptr, "");
}

VirtualMonitor::VirtualMonitor(const std::string& busAddress, std::chrono::milliseconds deadline)
{
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        // The destructor does not run when the constructor throws, so the connection is released
        // here and in the handler below.
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("ScreenCast: cannot connect to the session bus " + busAddress);
    }
    try {
        session_ = std::make_unique<ScreenCastSession>(bus_, std::string(), deadline);
        stream_ = session_->recordVirtual();
        session_->start();
    } catch (...) {
        // The session borrows bus_ and uses it while being destroyed, so it goes first, here as in
        // the destructor.
        session_.reset();
        sd_bus_flush_close_unref(bus_);
        throw;
    }
}

VirtualMonitor::~VirtualMonitor()
{
    session_.reset();
    sd_bus_flush_close_unref(bus_);
}

uint32_t VirtualMonitor::node() const
{
    // remove() stops the session but keeps the object, so the last node number is still returned
    // after it.
    return session_ ? session_->node(stream_) : 0;
}

void VirtualMonitor::remove()
{
    if (session_)
        session_->stop();
}

}  // namespace e2e
