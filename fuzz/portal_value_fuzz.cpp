// Portal replies and signals as they come off the wire. The input is raw
// D-Bus message bytes. They are sent, after a client's authentication,
// through a socketpair to an sd-bus connection in server mode, which parses
// them as it parses anything a bus hands over; every message it accepts is
// then read the three ways the appearance watcher reads one:
//   a ReadOne reply    readNestedValue(m, 1)
//   a Read reply       readNestedValue(m, 2)
//   SettingChanged     "ss", then readNestedValue(m, 1)
// Rules: nothing crashes, and a value comes out exactly when the body holds
// one of the shapes the watcher takes (u, b, d or (ddd) that many variants
// deep, as sd-bus's own typed read sees it), and it is the value inside, bit
// for bit. Raw bytes rather than messages built through sd-bus's API, so
// that shapes sd-bus would never build (odd headers, badly padded or
// mistyped bodies, the other byte order) reach it too, with sd-bus's checks
// between them and our code as on a real bus. The input is cut after the
// last message that its header says is complete: sd-bus would set aside
// room for the rest of a message whose bytes never come (up to 128 MiB),
// and our code never sees a message that is not whole.
#include "fuzz_rule.h"
#include "portal_value.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

namespace {

using fuzzing::require;
using platform::Rgb;
using platform::SettingValue;
using platform::readNestedValue;

// Calls of sd_bus_process() allowed for one input; far more than any input
// of a few KiB can need.
constexpr int kProcessLimit = 100000;

// Reads the rest of the body with sd-bus's typed read as `depth` variants
// around a value of `type` (its C arguments after the variants' signatures).
template <typename... Out>
int typed(sd_bus_message* m, int depth, const char* type, Out*... out)
{
    return depth == 1 ? sd_bus_message_read(m, "v", type, out...)
                      : sd_bus_message_read(m, "v", "v", type, out...);
}

// The value that sd-bus's typed read finds `depth` variants deep at the
// start of the rest of the body, after `skip` (the message is rewound for
// each shape tried), or nullopt.
std::optional<SettingValue> typedRead(sd_bus_message* m, int depth, const char* skip)
{
    // Puts the message back where the value starts.
    const auto rewind = [&] {
        const char* first = nullptr;
        const char* second = nullptr;
        require(sd_bus_message_rewind(m, 1) >= 0, "a message rewinds");
        if (skip)
            require(sd_bus_message_read(m, skip, &first, &second) > 0, "the arguments read again");
    };
    rewind();
    std::uint32_t u = 0;
    if (typed(m, depth, "u", &u) > 0)
        return u;
    rewind();
    int b = 0;
    if (typed(m, depth, "b", &b) > 0)
        return b != 0;
    rewind();
    double d = 0;
    if (typed(m, depth, "d", &d) > 0)
        return d;
    rewind();
    Rgb rgb;
    if (typed(m, depth, "(ddd)", &rgb.red, &rgb.green, &rgb.blue) > 0)
        return rgb;
    return std::nullopt;
}

// Whether two doubles are the same bits: NaNs come through as they were.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether two read values are the same value, bit for bit.
bool same(const std::optional<SettingValue>& a, const std::optional<SettingValue>& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->index() != b->index())
        return false;
    if (const auto* x = std::get_if<double>(&*a))
        return sameBits(*x, std::get<double>(*b));
    if (const auto* x = std::get_if<Rgb>(&*a)) {
        const Rgb& y = std::get<Rgb>(*b);
        return sameBits(x->red, y.red) && sameBits(x->green, y.green) && sameBits(x->blue, y.blue);
    }
    return *a == *b;
}

// Reads `m` as a reply nested `depth` variants deep, after `skip` (a
// signature of leading arguments to read first, or null), and checks the
// value against the typed read.
void checkRead(sd_bus_message* m, int depth, const char* skip)
{
    const char* first = nullptr;
    const char* second = nullptr;
    require(sd_bus_message_rewind(m, 1) >= 0, "a message rewinds");
    if (skip && sd_bus_message_read(m, skip, &first, &second) <= 0)
        return;
    const std::optional<SettingValue> ours = readNestedValue(m, depth);
    const std::optional<SettingValue> theirs = typedRead(m, depth, skip);
    require(same(ours, theirs), "readNestedValue agrees with sd-bus's typed read");
}

// Reads every message the connection accepts the watcher's three ways.
int onMessage(sd_bus_message* m, void*, sd_bus_error*)
{
    checkRead(m, 1, nullptr);
    checkRead(m, 2, nullptr);
    checkRead(m, 1, "ss");
    return 1;  // handled: sd-bus sends no reply of its own
}

// The length of the messages at the start of `data` that are whole by their
// own headers: 16 bytes, the header fields padded to 8, then the body.
std::size_t wholeMessages(const std::uint8_t* data, std::size_t size)
{
    std::size_t used = 0;
    while (size - used >= 16) {
        const std::uint8_t* m = data + used;
        const bool little = m[0] == 'l';
        if (!little && m[0] != 'B')
            break;
        const auto u32 = [&](std::size_t at) {
            return little ? std::uint64_t{m[at]} | std::uint64_t{m[at + 1]} << 8 |
                                std::uint64_t{m[at + 2]} << 16 | std::uint64_t{m[at + 3]} << 24
                          : std::uint64_t{m[at + 3]} | std::uint64_t{m[at + 2]} << 8 |
                                std::uint64_t{m[at + 1]} << 16 | std::uint64_t{m[at]} << 24;
        };
        const std::uint64_t length = 16 + (u32(12) + 7) / 8 * 8 + u32(4);
        if (length > size - used)
            break;
        used += static_cast<std::size_t>(length);
    }
    return used;
}

// The client's side of the authentication, sent ahead of the messages.
const std::string& authentication()
{
    static const std::string text = [] {
        const std::string uid = std::to_string(getuid());
        std::string hex;
        for (const char c : uid) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
            hex += two;
        }
        return std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\nBEGIN\r\n";
    }();
    return text;
}

// Writes all of `bytes` to `fd`.
void writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        require(n > 0, "the socketpair takes the input");
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair works");
    sd_bus* bus = nullptr;
    require(sd_bus_new(&bus) >= 0, "sd_bus_new works");
    sd_id128_t id{};
    id.bytes[0] = 1;
    require(sd_bus_set_fd(bus, fds[0], fds[0]) >= 0 && sd_bus_set_server(bus, 1, id) >= 0 &&
                sd_bus_add_filter(bus, nullptr, onMessage, nullptr) >= 0 &&
                sd_bus_start(bus) >= 0,
            "a server connection starts on the socketpair");

    writeAll(fds[1], authentication().data(), authentication().size());
    writeAll(fds[1], reinterpret_cast<const char*>(data), wholeMessages(data, size));
    shutdown(fds[1], SHUT_WR);

    // Everything is in the socket, so the connection reads to the end and
    // closes; a pause (0) only means it wants to look at the socket again.
    for (int i = 0; i < kProcessLimit; ++i) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (r == 0 && sd_bus_wait(bus, 0) < 0)
            break;
    }
    sd_bus_close_unref(bus);
    close(fds[1]);
    return 0;
}
