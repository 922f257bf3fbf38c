// A stand-in for the desktop portal's Settings interface, for tests. It owns
// org.freedesktop.portal.Desktop on the bus it is given and serves
// org.freedesktop.appearance color-scheme:
//
//   fake_portal --address ADDR [--value N] [--string S] [--missing]
//               [--no-readone] [--silent] [--client NAME]
//
//   --value N      the value, a uint32 (default 0)
//   --string S     answer with the string S instead (a value of the wrong type)
//   --missing      the key does not exist: NotFound errors
//   --no-readone   ReadOne is an unknown method, as on an old portal
//   --silent       owns the name but never answers a call
//   --client NAME  the unique name that `sync` pings before any call came
//   --delay MS     answers each call MS milliseconds after it came (a portal
//                  still being started), serving the bus meanwhile
//   --change-after-answer N
//                  right after the first answer with a value, acts as `set N`
//                  (a change a client must not miss between answer and signal)
//
// Lines on stdout: "ready" once it owns the name; "served ReadOne :1.4" (or
// "ignored ..." when silent) for each call it takes, naming the caller, and
// "held ReadOne :1.4" before that when it delays its answers; "ok" or
// "error <why>" after each command. Commands on stdin, one a line:
//
//   set N       sets the value and emits SettingChanged(appearance, color-scheme, u N)
//   emit-other  emits SettingChanged (u 1) for another namespace and another key
//   flood N     emits N SettingChanged for color-scheme as fast as it can,
//               the values 0 and 1 by turns (the last is 1 when N is even)
//   sync        pings the last caller twice, waits for the answers, then
//               takes the calls that came in meanwhile
//
// `set`, `emit-other` and `flood` end with a sync, so once "ok" is out the caller has
// handled the signal, and the portal has taken the calls the caller made
// before that. EOF on stdin ends the program with status 0. Single-threaded.
#include <systemd/sd-bus.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <deque>
#include <string>
#include <string_view>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

struct Options {
    std::string address;
    std::uint32_t value = 0;
    std::optional<std::string> text;  // --string
    bool missing = false;
    bool noReadOne = false;
    bool silent = false;
    std::string client;
    std::optional<std::uint32_t> changeAfterAnswer;
    std::chrono::milliseconds delay{0};
};

// A call to be answered once its time has come (--delay).
struct HeldCall {
    std::chrono::steady_clock::time_point due;
    sd_bus_message* call;  // a reference of its own
};

struct Portal {
    Options options;
    sd_bus* bus = nullptr;
    bool nameAcquired = false;
    std::deque<HeldCall> held;  // in the order they came, so due in that order
};

// Writes `line` and a newline to stdout at once.
void say(std::string line)
{
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = write(STDOUT_FILENO, rest.data(), rest.size());
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// `text` as a uint32, or nullopt when it is not one.
std::optional<std::uint32_t> parseUint32(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The options from the command line; nullopt (after a line on stderr) when
// they are wrong.
std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--address" && hasValue) {
            options.address = argv[++i];
        } else if (arg == "--value" && hasValue) {
            const auto value = parseUint32(argv[++i]);
            if (!value) {
                std::fprintf(stderr, "fake_portal: bad value: %s\n", argv[i]);
                return std::nullopt;
            }
            options.value = *value;
        } else if (arg == "--string" && hasValue) {
            options.text = argv[++i];
        } else if (arg == "--change-after-answer" && hasValue) {
            options.changeAfterAnswer = parseUint32(argv[++i]);
            if (!options.changeAfterAnswer) {
                std::fprintf(stderr, "fake_portal: bad value: %s\n", argv[i]);
                return std::nullopt;
            }
        } else if (arg == "--delay" && hasValue) {
            const auto ms = parseUint32(argv[++i]);
            if (!ms) {
                std::fprintf(stderr, "fake_portal: bad delay: %s\n", argv[i]);
                return std::nullopt;
            }
            options.delay = std::chrono::milliseconds(*ms);
        } else if (arg == "--client" && hasValue) {
            options.client = argv[++i];
        } else if (arg == "--missing") {
            options.missing = true;
        } else if (arg == "--no-readone") {
            options.noReadOne = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else {
            std::fprintf(stderr, "fake_portal: bad argument: %s\n", argv[i]);
            return std::nullopt;
        }
    }
    if (options.address.empty()) {
        std::fprintf(stderr, "fake_portal: --address ADDR is required\n");
        return std::nullopt;
    }
    return options;
}

// Replies to a ReadOne call with the current value in a variant, or to a
// Read call (`wrapped`) with that variant in one more variant.
int replyValue(const Portal& portal, sd_bus_message* call, bool wrapped)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0 && wrapped)
        r = sd_bus_message_open_container(reply, 'v', "v");
    if (r >= 0) {
        r = portal.options.text
                ? sd_bus_message_append(reply, "v", "s", portal.options.text->c_str())
                : sd_bus_message_append(reply, "v", "u", portal.options.value);
    }
    if (r >= 0 && wrapped)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Emits SettingChanged(nameSpace, key, <u value>) and sends it at once.
bool emit(Portal& portal, const char* nameSpace, const char* key, std::uint32_t value)
{
    return sd_bus_emit_signal(portal.bus, kPortalPath, kSettingsInterface, "SettingChanged",
                              "ssv", nameSpace, key, "u", value) >= 0 &&
           sd_bus_flush(portal.bus) >= 0;
}

// Answers a ReadOne or Read call (`member`) and says so; then acts on
// --change-after-answer.
void answer(Portal& portal, sd_bus_message* call, const std::string& member)
{
    const char* sender = sd_bus_message_get_sender(call);
    const std::string caller = sender ? sender : "?";
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    bool valueSent = false;
    int r;
    if (sd_bus_message_read(call, "ss", &nameSpace, &key) <= 0)
        r = sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "Expected (ss)");
    else if (member == "ReadOne" && portal.options.noReadOne)
        r = sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD,
                                       "No such method 'ReadOne'");
    else if (portal.options.missing || std::strcmp(nameSpace, kAppearanceNamespace) != 0 ||
             std::strcmp(key, kColorSchemeKey) != 0)
        r = sd_bus_reply_method_errorf(call, "org.freedesktop.portal.Error.NotFound",
                                       "Requested setting not found");
    else
        valueSent = (r = replyValue(portal, call, member == "Read")) >= 0;
    say((r >= 0 ? "served " : "failed ") + member + " " + caller);
    if (valueSent && portal.options.changeAfterAnswer) {
        const std::uint32_t value = *portal.options.changeAfterAnswer;
        portal.options.changeAfterAnswer.reset();
        portal.options.value = value;
        emit(portal, kAppearanceNamespace, kColorSchemeKey, value);
    }
}

// Answers the held calls whose time has come.
void answerDue(Portal& portal)
{
    const auto now = std::chrono::steady_clock::now();
    while (!portal.held.empty() && portal.held.front().due <= now) {
        sd_bus_message* call = portal.held.front().call;
        portal.held.pop_front();
        answer(portal, call, sd_bus_message_get_member(call));
        sd_bus_message_unref(call);
    }
    sd_bus_flush(portal.bus);
}

// Serves ReadOne and Read on the portal's object; other calls are left to
// sd-bus, which answers them with an error.
int onCall(sd_bus_message* call, void* data, sd_bus_error*)
{
    auto& portal = *static_cast<Portal*>(data);
    if (!sd_bus_message_is_method_call(call, kSettingsInterface, nullptr))
        return 0;
    const std::string member = sd_bus_message_get_member(call);
    if (member != "ReadOne" && member != "Read")
        return 0;
    const char* sender = sd_bus_message_get_sender(call);
    if (sender)
        portal.options.client = sender;
    if (portal.options.silent) {
        say("ignored " + member + " " + (sender ? sender : "?"));
        return 1;
    }
    if (portal.options.delay.count() > 0) {
        say("held " + member + " " + (sender ? sender : "?"));
        portal.held.push_back(
            {std::chrono::steady_clock::now() + portal.options.delay, sd_bus_message_ref(call)});
        return 1;
    }
    answer(portal, call, member);
    return 1;
}

// Notes when the bus hands the portal name to this connection.
int onNameAcquired(sd_bus_message* signal, void* data, sd_bus_error*)
{
    const char* name = nullptr;
    if (sd_bus_message_read(signal, "s", &name) > 0 && std::strcmp(name, kPortalName) == 0)
        static_cast<Portal*>(data)->nameAcquired = true;
    return 0;
}

// Handles what the bus has ready and then waits for more, up to `timeoutMs`
// and for stdin as well when `watchStdin`; false when the bus is gone.
// Returns through `stdinReady` whether stdin can be read.
bool step(Portal& portal, int timeoutMs, bool watchStdin, bool& stdinReady)
{
    int r;
    while ((r = sd_bus_process(portal.bus, nullptr)) > 0) {
    }
    if (r < 0)
        return false;
    answerDue(portal);
    if (!portal.held.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            portal.held.front().due - std::chrono::steady_clock::now());
        const int heldMs = static_cast<int>(std::max<long long>(0, left.count()));
        if (timeoutMs < 0 || heldMs < timeoutMs)
            timeoutMs = heldMs;
    }
    pollfd fds[2] = {{sd_bus_get_fd(portal.bus), static_cast<short>(sd_bus_get_events(portal.bus)), 0},
                     {STDIN_FILENO, POLLIN, 0}};
    std::uint64_t until = UINT64_MAX;
    sd_bus_get_timeout(portal.bus, &until);
    if (until != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
        const std::uint64_t busMs = until > nowUsec ? (until - nowUsec + 999) / 1000 : 0;
        if (timeoutMs < 0 || busMs < static_cast<std::uint64_t>(timeoutMs))
            timeoutMs = static_cast<int>(std::min<std::uint64_t>(busMs, INT_MAX));
    }
    const int n = poll(fds, watchStdin ? 2 : 1, timeoutMs);
    if (n == -1 && errno != EINTR)
        return false;
    stdinReady = watchStdin && n > 0 && fds[1].revents != 0;
    return true;
}

// Waits until the bus gives this connection the portal name it queued for.
bool waitForName(Portal& portal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool stdinReady = false;
    while (!portal.nameAcquired) {
        if (std::chrono::steady_clock::now() >= deadline || !step(portal, 50, false, stdinReady))
            return false;
    }
    return true;
}

// Pings the last caller twice: once the answers are back, it has handled
// all sent before, and the bus's answers to what it asked meanwhile.
bool sync(Portal& portal)
{
    if (portal.options.client.empty())
        return true;
    for (int i = 0; i < 2; ++i) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(portal.bus, portal.options.client.c_str(), "/",
                                         "org.freedesktop.DBus.Peer", "Ping", &error, nullptr,
                                         "");
        sd_bus_error_free(&error);
        if (r < 0)
            return false;
    }
    int r;
    while ((r = sd_bus_process(portal.bus, nullptr)) > 0) {
    }
    return r == 0;
}

// Runs one command line and prints its outcome.
void runCommand(Portal& portal, const std::string& line)
{
    bool ok = false;
    if (line.starts_with("set ")) {
        const auto value = parseUint32(line.substr(4));
        if (!value) {
            say("error bad value");
            return;
        }
        portal.options.value = *value;
        portal.options.text.reset();
        ok = emit(portal, kAppearanceNamespace, kColorSchemeKey, *value) && sync(portal);
    } else if (line == "emit-other") {
        ok = emit(portal, "org.example.other", kColorSchemeKey, 1) &&
             emit(portal, kAppearanceNamespace, "contrast", 1) && sync(portal);
    } else if (line.starts_with("flood ")) {
        const auto count = parseUint32(line.substr(6));
        if (!count) {
            say("error bad count");
            return;
        }
        portal.options.text.reset();
        ok = true;
        for (std::uint32_t i = 0; ok && i < *count; ++i) {
            portal.options.value = i % 2;
            ok = sd_bus_emit_signal(portal.bus, kPortalPath, kSettingsInterface, "SettingChanged",
                                    "ssv", kAppearanceNamespace, kColorSchemeKey, "u",
                                    portal.options.value) >= 0;
        }
        ok = ok && sd_bus_flush(portal.bus) >= 0 && sync(portal);
    } else if (line == "sync") {
        ok = sync(portal);
    } else {
        say("error unknown command");
        return;
    }
    say(ok ? "ok" : "error bus");
}

// Takes commands from stdin until EOF, serving the bus meanwhile; the exit
// status.
int serve(Portal& portal)
{
    std::string pending;
    for (;;) {
        bool stdinReady = false;
        if (!step(portal, -1, true, stdinReady)) {
            std::fprintf(stderr, "fake_portal: lost the bus\n");
            return 1;
        }
        if (!stdinReady)
            continue;
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            runCommand(portal, line);
        }
    }
}

// Connects, owns the portal name and says "ready"; false (after a line on
// stderr) when any of it fails.
bool setUp(Portal& portal)
{
    const char* address = portal.options.address.c_str();
    if (sd_bus_new(&portal.bus) < 0 || sd_bus_set_address(portal.bus, address) < 0 ||
        sd_bus_set_bus_client(portal.bus, 1) < 0 ||
        sd_bus_set_method_call_timeout(portal.bus, kCallTimeoutUsec) < 0 ||
        sd_bus_start(portal.bus) < 0) {
        std::fprintf(stderr, "fake_portal: cannot connect to %s\n", address);
        return false;
    }
    if (sd_bus_add_object(portal.bus, nullptr, kPortalPath, onCall, &portal) < 0 ||
        sd_bus_match_signal(portal.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameAcquired", onNameAcquired, &portal) < 0) {
        std::fprintf(stderr, "fake_portal: cannot set up the bus\n");
        return false;
    }
    // Queued rather than refused: a portal started right after another one
    // went away gets the name as soon as the bus has noticed.
    const int r = sd_bus_request_name(portal.bus, kPortalName, SD_BUS_NAME_QUEUE);
    if (r < 0 || (r == 0 && !waitForName(portal))) {
        std::fprintf(stderr, "fake_portal: cannot own %s\n", kPortalName);
        return false;
    }
    say("ready");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options)
        return 2;
    Portal portal;
    portal.options = *options;
    const int status = setUp(portal) ? serve(portal) : 1;
    sd_bus_flush_close_unref(portal.bus);
    return status;
}
