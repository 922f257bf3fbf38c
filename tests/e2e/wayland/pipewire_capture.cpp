/*
 * Links a PipeWire video source to an input stream of its own and keeps the newest frame as an
 * Image for other threads to read or wait for. The constructor connects, listens to the registry
 * and offers the formats it takes; the rest happens in callbacks on the loop's thread. The link is
 * made once the stream has a node id and both ports are known, and the negotiated format then
 * tells onProcess how to read the buffers. lock_ guards frame_, frames_ and error_, which cross
 * threads; the PipeWire objects are used on the loop's thread or under the loop's lock.
 */
#include "pipewire_capture.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

// pw_init and pw_deinit, once for the process.
void initPipeWire()
{
    static const bool done = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

// Returns before any link or frame exists, so what goes wrong later shows in error() and not as an
// exception. With `size` the stream accepts that size alone.
PipeWireCapture::PipeWireCapture(const std::string& runtimeDir, uint32_t nodeId,
                                 std::optional<std::pair<int, int>> size)
    : source_(nodeId)
{
    initPipeWire();
    loop_ = pw_thread_loop_new("e2e-capture", nullptr);
    if (!loop_)
        throw std::runtime_error("PipeWireCapture: no loop");
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_ || pw_thread_loop_start(loop_) < 0) {
        pw_thread_loop_destroy(loop_);
        throw std::runtime_error("PipeWireCapture: no context");
    }

    // The loop's thread runs already, and it calls back with this lock held: no callback can come
    // before the unlock below, when stream_ and the listeners are in place.
    pw_thread_loop_lock(loop_);
    const std::string remote = runtimeDir + "/pipewire-0";
    core_ = pw_context_connect(context_,
                               pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr), 0);
    if (!core_) {
        // Stopping joins the loop's thread, which needs the lock to finish, so the lock is
        // released first.
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        throw std::runtime_error("PipeWireCapture: cannot connect to " + remote);
    }
    // PipeWire puts the hook itself into its listener list, so it must keep its address until
    // close() has destroyed the core.
    auto* coreHook = new spa_hook{};
    coreListener_ = coreHook;
    // The listener keeps a pointer to this table, hence static. Callbacks left null are skipped.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = [](void* self, uint32_t id, int, int res, const char* message) {
            static_cast<PipeWireCapture*>(self)->fail("PipeWire: object " + std::to_string(id) +
                                                      ": " + spa_strerror(res) + ": " +
                                                      (message ? message : ""));
        };
        return e;
    }();
    pw_core_add_listener(core_, coreHook, &coreEvents, this);
    // The ports, as the registry tells of them: the link names both.
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    auto* registryHook = new spa_hook{};
    registryListener_ = registryHook;
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        // The registry tells of objects that exist already as well as of later ones, so the
        // source's port is found even though it was there first.
        e.global = [](void* self, uint32_t id, uint32_t, const char* type, uint32_t,
                      const spa_dict* props) {
            if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0 || !props)
                return;
            const char* node = spa_dict_lookup(props, PW_KEY_NODE_ID);
            const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
            if (node && direction)
                static_cast<PipeWireCapture*>(self)->portAdded(
                    id, static_cast<uint32_t>(std::strtoul(node, nullptr, 10)),
                    std::strcmp(direction, "out") == 0);
        };
        return e;
    }();
    pw_registry_add_listener(reinterpret_cast<pw_registry*>(registry_), registryHook,
                             &registryEvents, this);
    stream_ = pw_stream_new(core_, "e2e-capture",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    auto* hook = new spa_hook{};
    listener_ = hook;
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* self, pw_stream_state old, pw_stream_state state,
                             const char* error) {
            onStateChanged(self, old, state, error);
        };
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    pw_stream_add_listener(stream_, hook, &events, this);

    // The format is built in this buffer and params[0] points into it, so it must live until
    // pw_stream_connect has returned.
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_rectangle wanted = size ? SPA_RECTANGLE(static_cast<uint32_t>(size->first),
                                                      static_cast<uint32_t>(size->second))
                                      : SPA_RECTANGLE(1280, 1024);
    // A range whose ends equal its default leaves no choice: for a size of 800 by 600 all three
    // are 800x600.
    const spa_rectangle least = size ? wanted : SPA_RECTANGLE(1, 1);
    const spa_rectangle most = size ? wanted : SPA_RECTANGLE(16384, 16384);
    // A rate of 0/1 means a variable one: frames come as the source makes them.
    const spa_fraction rate = SPA_FRACTION(0, 1);
    const spa_fraction fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    // In the enum choice the first value is the default and the other four are the alternatives,
    // which is why BGRx stands twice. All have four bytes a pixel, which onProcess counts on.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&wanted, &least, &most),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &rate, &fastest)));
    // Without the autoconnect flag nobody else is asked to link the stream; link() does it.
    // Without the realtime flag onProcess runs on the loop's thread, like the other callbacks.
    const int connected = pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(loop_);
    if (connected < 0) {
        // A constructor that throws gets no destructor call, so what has been made is freed here.
        close();
        throw std::runtime_error("PipeWireCapture: cannot connect the stream");
    }
}

PipeWireCapture::~PipeWireCapture()
{
    close();
}

// Takes things down from the link to the core they all rest on, under the lock so that no callback
// runs meanwhile. loop_ becomes null at the end, which makes a second call do nothing.
void PipeWireCapture::close()
{
    if (!loop_)
        return;
    pw_thread_loop_lock(loop_);
    if (link_)
        pw_proxy_destroy(link_);
    if (registry_)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (stream_)
        pw_stream_destroy(stream_);
    if (core_)
        pw_core_disconnect(core_);
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    // The hooks sat in lists of the objects destroyed above, so they can be freed only now.
    delete static_cast<spa_hook*>(listener_);
    delete static_cast<spa_hook*>(coreListener_);
    delete static_cast<spa_hook*>(registryListener_);
    loop_ = nullptr;
}

// A stream that reaches the paused state has its node id, which link() may have been waiting for.
// The state can come again after streaming; link() then finds link_ set and returns.
void PipeWireCapture::onStateChanged(void* self, int, int state, const char* error)
{
    auto* capture = static_cast<PipeWireCapture*>(self);
    if (state == PW_STREAM_STATE_ERROR)
        capture->fail(std::string("stream error: ") + (error ? error : "?"));
    else if (state == PW_STREAM_STATE_PAUSED)
        capture->link();
}

// The first matching port on each side is kept. 0 stands for none yet, which no port can have as
// its id: it is the core's.
void PipeWireCapture::portAdded(uint32_t port, uint32_t node, bool output)
{
    if (output && node == source_ && sourcePort_ == 0)
        sourcePort_ = port;
    else if (!output && node == pw_stream_get_node_id(stream_) && ownPort_ == 0)
        ownPort_ = port;
    link();
}

// Tried after each event that may supply a missing piece, so their order does not matter; it acts
// once, when all are there.
void PipeWireCapture::link()
{
    const uint32_t own = pw_stream_get_node_id(stream_);
    if (link_ || own == PW_ID_ANY || sourcePort_ == 0 || ownPort_ == 0)
        return;
    // Named strings, since the c_str() pointers must stay valid until pw_properties_new has copied
    // them.
    const std::string ids[4] = {std::to_string(source_), std::to_string(sourcePort_),
                                std::to_string(own), std::to_string(ownPort_)};
    pw_properties* props = pw_properties_new(
        PW_KEY_LINK_OUTPUT_NODE, ids[0].c_str(), PW_KEY_LINK_OUTPUT_PORT, ids[1].c_str(),
        PW_KEY_LINK_INPUT_NODE, ids[2].c_str(), PW_KEY_LINK_INPUT_PORT, ids[3].c_str(),
        PW_KEY_OBJECT_LINGER, "false", nullptr);
    link_ = static_cast<pw_proxy*>(pw_core_create_object(core_, "link-factory",
                                                          PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                          &props->dict, 0));
    pw_properties_free(props);
    // A proxy here means only that the request was sent; a refusal by the server comes later
    // through the core's error event.
    if (!link_)
        fail("cannot link node " + ids[0] + " to " + ids[2]);
}

void PipeWireCapture::onParamChanged(void* self, uint32_t id, const spa_pod* param)
{
    auto* capture = static_cast<PipeWireCapture*>(self);
    // A null param means that the format was cleared; the last size and byte order then stay.
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        capture->fail("unreadable format");
        return;
    }
    capture->width_ = static_cast<int>(info.size.width);
    capture->height_ = static_cast<int>(info.size.height);
    capture->redFirst_ =
        info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA;

    // Buffers in plain memory, which the stream maps (no DMA-BUF: the
    // compositor renders without a GPU here, and the tests read pixels).
    uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    // The value is a mask with one bit for each data type: MemPtr is 1 and MemFd 2, so this is 2 |
    // 4 = 6.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(capture->stream_, params, 1);
}

// Each buffer dequeued here is queued again, or the stream would run out of buffers to fill.
void PipeWireCapture::onProcess(void* self)
{
    auto* capture = static_cast<PipeWireCapture*>(self);
    pw_buffer* newest = nullptr;
    // Only the newest of what is queued matters.
    while (pw_buffer* b = pw_stream_dequeue_buffer(capture->stream_)) {
        if (newest)
            pw_stream_queue_buffer(capture->stream_, newest);
        newest = b;
    }
    if (!newest)
        return;
    const spa_buffer* buffer = newest->buffer;
    const spa_data& data = buffer->datas[0];
    // A buffer without pixels (a cursor's move alone, or a corrupted one)
    // leaves the last frame as it was.
    const bool usable = data.data && data.chunk && data.chunk->size > 0 &&
                        (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 &&
                        capture->width_ > 0 && capture->height_ > 0;
    if (usable) {
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : capture->width_ * 4;
        const auto* bytes = static_cast<const uint8_t*>(data.data) + data.chunk->offset;
        // The last row counts without its padding: 1280 by 1024 with a stride of 5184 needs 5184 *
        // 1023 + 5120 = 5308352 bytes.
        const uint64_t needed = static_cast<uint64_t>(stride) * (capture->height_ - 1) +
                                static_cast<uint64_t>(capture->width_) * 4;
        if (needed <= data.maxsize - data.chunk->offset) {
            Image image(capture->width_, capture->height_);
            for (int y = 0; y < capture->height_; ++y) {
                const uint8_t* row = bytes + static_cast<size_t>(y) * stride;
                for (int x = 0; x < capture->width_; ++x) {
                    const uint8_t* p = row + x * 4;
                    const uint32_t first = p[0], second = p[1], third = p[2];
                    // Bytes 10 20 30 (hex) become 0x102030 when red comes first, else 0x302010.
                    // The fourth byte, alpha or filler, is dropped.
                    image.set(x, y,
                              capture->redFirst_ ? (first << 16 | second << 8 | third)
                                                 : (third << 16 | second << 8 | first));
                }
            }
            // Taken only after the conversion, so readers wait no longer than a move. Frame and
            // count change together: whoever sees the new count gets that frame or a later one.
            std::lock_guard<std::mutex> hold(capture->lock_);
            capture->frame_ = std::move(image);
            ++capture->frames_;
            capture->changed_.notify_all();
        }
    }
    pw_stream_queue_buffer(capture->stream_, newest);
}

// Keeps the first error and wakes the waiters, so that waitForFrame ends at once and not at its
// deadline.
void PipeWireCapture::fail(const std::string& what)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (error_.empty())
        error_ = what;
    changed_.notify_all();
}

// Returns a copy, which the loop's thread cannot change while the caller reads it.
Image PipeWireCapture::latest() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return frame_;
}

uint64_t PipeWireCapture::frameCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
}

// Take `after` from frameCount() before the action whose result is awaited: with 7, frame 8 ends
// the wait. Since error_ is never cleared, every call after a failure returns false, even when
// newer frames have come.
bool PipeWireCapture::waitForFrame(uint64_t after, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, deadline, [&] { return frames_ > after || !error_.empty(); }) &&
           error_.empty();
}

std::string PipeWireCapture::error() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}

}  // namespace e2e
