// A stand-in for the desktop portal's Settings interface, for tests. It owns
// org.freedesktop.portal.Desktop on the bus it is given and serves settings
// by namespace and key: org.freedesktop.appearance color-scheme (u 0 unless
// told otherwise) and whatever else it is given.
//
//   fake_portal --address ADDR [--value N] [--string S] [--missing]
//               [--setting NS KEY SIG VALUE]... [--no-readone] [--silent]
//               [--client NAME] [--delay MS] [--delay-key NS KEY MS]...
//               [--change-after-answer N]
//
//   --value N      color-scheme is the uint32 N (default 0)
//   --string S     color-scheme is the string S (a value of the wrong type)
//   --missing      color-scheme does not exist: NotFound errors, whatever
//                  `set` or `put` give it later
//   --setting NS KEY SIG VALUE
//                  serves the key KEY of the namespace NS with a value of the
//                  D-Bus type SIG written as VALUE (bus_value.h: "u" "1",
//                  "b" "true", "d" "1.25", "(ddd)" "0.2 0.4 0.6")
//   --no-readone   ReadOne is an unknown method, as on an old portal, which
//                  has only Read (its answer one variant deeper)
//   --silent       owns the name but never answers a call
//   --client NAME  the unique name that `sync` pings before any call came
//   --delay MS     answers each call MS milliseconds after it came (a portal
//                  still being started), serving the bus meanwhile
//   --delay-key NS KEY MS
//                  answers the calls for that key MS milliseconds after they
//                  came, instead of after --delay's
//   --change-after-answer N
//                  right after the first answer with a value for
//                  color-scheme, acts as `set N` (a change a client must not
//                  miss between answer and signal)
// Keys not given are not found (NotFound).
//
// Lines on stdout: "ready" once it owns the name; "served ReadOne NS KEY
// :1.4" (or "ignored ..." when silent, "failed ..." when the answer could
// not be sent) for each call it takes, naming the caller, and "held ReadOne
// NS KEY :1.4" before that when it delays its answer; "ok" or "error <why>"
// after each command. Commands on stdin, one a line:
//
//   set N       sets color-scheme to u N and emits SettingChanged with it
//   put NS KEY SIG VALUE...
//               serves the key with that value (words as in --setting) and
//               emits SettingChanged with it
//   remove NS KEY
//               the key is no longer served (NotFound); no signal, as a
//               portal has none for it
//   emit-other  emits SettingChanged (u 1) for another namespace and for a
//               key of org.freedesktop.appearance that is not followed
//   flood N     emits N SettingChanged for color-scheme as fast as it can,
//               the values 0 and 1 by turns (the last is 1 when N is even)
//   sync        pings the last caller twice, waits for the answers, then
//               takes the calls that came in meanwhile
//
// `set`, `put`, `emit-other` and `flood` end with a sync, so once "ok" is
// out the caller has handled the signal, and the portal has taken the calls
// the caller made before that. EOF on stdin ends the program with status 0.
// Single-threaded.
#include "bus_value.h"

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
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using testsupport::BusValue;
using Key = std::pair<std::string, std::string>;  // namespace, key
using Clock = std::chrono::steady_clock;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

const Key kColorScheme{kAppearanceNamespace, kColorSchemeKey};

struct Options {
    std::string address;
    std::map<Key, BusValue> settings{{kColorScheme, {"u", "0"}}};
    bool missing = false;  // color-scheme is never found
    bool noReadOne = false;
    bool silent = false;
    std::string client;
    std::optional<std::uint32_t> changeAfterAnswer;
    std::chrono::milliseconds delay{0};
    std::map<Key, std::chrono::milliseconds> keyDelays;
};

// A call to be answered once its time has come (--delay, --delay-key).
struct HeldCall {
    Clock::time_point due;
    sd_bus_message* call;  // a reference of its own
};

struct Portal {
    Options options;
    sd_bus* bus = nullptr;
    bool nameAcquired = false;
    std::deque<HeldCall> held;  // in the order they came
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
    return testsupport::parseInteger<std::uint32_t>(text);
}

// The options from the command line; nullopt (after a line on stderr) when
// they are wrong.
std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    // The next `n` arguments after the option at `i`, when there are as many.
    const auto has = [&](int i, int n) { return i + n < argc; };
    const auto bad = [](const char* what, const char* arg) {
        std::fprintf(stderr, "fake_portal: bad %s: %s\n", what, arg);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--address" && has(i, 1)) {
            options.address = argv[++i];
        } else if (arg == "--value" && has(i, 1)) {
            if (!parseUint32(argv[++i]))
                return bad("value", argv[i]);
            options.settings[kColorScheme] = {"u", argv[i]};
        } else if (arg == "--string" && has(i, 1)) {
            options.settings[kColorScheme] = {"s", argv[++i]};
        } else if (arg == "--setting" && has(i, 4)) {
            const BusValue value{argv[i + 3], argv[i + 4]};
            if (!testsupport::isValid(value))
                return bad("setting value", argv[i + 4]);
            options.settings[Key{argv[i + 1], argv[i + 2]}] = value;
            i += 4;
        } else if (arg == "--change-after-answer" && has(i, 1)) {
            options.changeAfterAnswer = parseUint32(argv[++i]);
            if (!options.changeAfterAnswer)
                return bad("value", argv[i]);
        } else if (arg == "--delay" && has(i, 1)) {
            const auto ms = parseUint32(argv[++i]);
            if (!ms)
                return bad("delay", argv[i]);
            options.delay = std::chrono::milliseconds(*ms);
        } else if (arg == "--delay-key" && has(i, 3)) {
            const auto ms = parseUint32(argv[i + 3]);
            if (!ms)
                return bad("delay", argv[i + 3]);
            options.keyDelays[Key{argv[i + 1], argv[i + 2]}] = std::chrono::milliseconds(*ms);
            i += 3;
        } else if (arg == "--client" && has(i, 1)) {
            options.client = argv[++i];
        } else if (arg == "--missing") {
            options.missing = true;
        } else if (arg == "--no-readone") {
            options.noReadOne = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else {
            return bad("argument", argv[i]);
        }
    }
    if (options.address.empty()) {
        std::fprintf(stderr, "fake_portal: --address ADDR is required\n");
        return std::nullopt;
    }
    return options;
}

// The namespace and key a ReadOne or Read call asks for; nullopt when its
// arguments are not two strings.
std::optional<Key> keyOfCall(sd_bus_message* call)
{
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    const int r = sd_bus_message_read(call, "ss", &nameSpace, &key);
    sd_bus_message_rewind(call, 1);
    if (r <= 0)
        return std::nullopt;
    return Key{nameSpace, key};
}

// "METHOD NS KEY CALLER", for the lines that report a call.
std::string describeCall(sd_bus_message* call)
{
    const auto key = keyOfCall(call);
    const char* sender = sd_bus_message_get_sender(call);
    return std::string(sd_bus_message_get_member(call)) + " " +
           (key ? key->first + " " + key->second : std::string("? ?")) + " " +
           (sender ? sender : "?");
}

// Replies to a ReadOne call with `value` in a variant, or to a Read call
// (`wrapped`) with that variant in one more variant.
int replyValue(sd_bus_message* call, const BusValue& value, bool wrapped)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0 && !testsupport::appendValue(reply, value, wrapped ? 2 : 1))
        r = -EINVAL;
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Emits SettingChanged(nameSpace, key, <value>) and sends it at once.
bool emit(Portal& portal, const std::string& nameSpace, const std::string& key, const BusValue& value)
{
    sd_bus_message* signal = nullptr;
    int r = sd_bus_message_new_signal(portal.bus, &signal, kPortalPath, kSettingsInterface,
                                      "SettingChanged");
    if (r >= 0)
        r = sd_bus_message_append(signal, "ss", nameSpace.c_str(), key.c_str());
    if (r >= 0 && !testsupport::appendValue(signal, value, 1))
        r = -EINVAL;
    if (r >= 0)
        r = sd_bus_send(portal.bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return r >= 0 && sd_bus_flush(portal.bus) >= 0;
}

// Answers a ReadOne or Read call and says so; then acts on
// --change-after-answer.
void answer(Portal& portal, sd_bus_message* call)
{
    const std::string member = sd_bus_message_get_member(call);
    const std::string described = describeCall(call);
    const auto key = keyOfCall(call);
    const bool missing = !key || (portal.options.missing && *key == kColorScheme);
    const auto found = missing ? portal.options.settings.end() : portal.options.settings.find(*key);
    bool colorSchemeSent = false;
    int r;
    if (!key)
        r = sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "Expected (ss)");
    else if (member == "ReadOne" && portal.options.noReadOne)
        r = sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD,
                                       "No such method 'ReadOne'");
    else if (found == portal.options.settings.end())
        r = sd_bus_reply_method_errorf(call, "org.freedesktop.portal.Error.NotFound",
                                       "Requested setting not found");
    else
        colorSchemeSent = (r = replyValue(call, found->second, member == "Read")) >= 0 &&
                          *key == kColorScheme;
    say((r >= 0 ? "served " : "failed ") + described);
    if (colorSchemeSent && portal.options.changeAfterAnswer) {
        const std::string value = std::to_string(*portal.options.changeAfterAnswer);
        portal.options.changeAfterAnswer.reset();
        portal.options.settings[kColorScheme] = {"u", value};
        emit(portal, kAppearanceNamespace, kColorSchemeKey, {"u", value});
    }
}

// How long the answer to `call` is held back.
std::chrono::milliseconds delayOf(const Portal& portal, sd_bus_message* call)
{
    const auto key = keyOfCall(call);
    const auto found = key ? portal.options.keyDelays.find(*key) : portal.options.keyDelays.end();
    return found != portal.options.keyDelays.end() ? found->second : portal.options.delay;
}

// Answers the held calls whose time has come, in the order they came.
void answerDue(Portal& portal)
{
    const auto now = Clock::now();
    std::deque<HeldCall> later;
    std::deque<HeldCall> held;
    held.swap(portal.held);
    for (const HeldCall& h : held) {
        if (h.due > now) {
            later.push_back(h);
            continue;
        }
        answer(portal, h.call);
        sd_bus_message_unref(h.call);
    }
    portal.held.swap(later);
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
    if (const char* sender = sd_bus_message_get_sender(call))
        portal.options.client = sender;
    if (portal.options.silent) {
        say("ignored " + describeCall(call));
        return 1;
    }
    const auto delay = delayOf(portal, call);
    if (delay.count() > 0) {
        say("held " + describeCall(call));
        portal.held.push_back({Clock::now() + delay, sd_bus_message_ref(call)});
        return 1;
    }
    answer(portal, call);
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
        const auto next = std::min_element(portal.held.begin(), portal.held.end(),
                                           [](const HeldCall& a, const HeldCall& b) { return a.due < b.due; });
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - Clock::now());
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
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool stdinReady = false;
    while (!portal.nameAcquired) {
        if (Clock::now() >= deadline || !step(portal, 50, false, stdinReady))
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

// The command's words after its name: the first `count` words, and the
// rest of the line after them (trimmed). Nullopt when there are fewer.
std::optional<std::pair<std::vector<std::string>, std::string>> argumentsOf(const std::string& line,
                                                                            std::size_t count)
{
    std::istringstream in(line);
    std::string word;
    in >> word;  // the command
    std::vector<std::string> words;
    while (words.size() < count && in >> word)
        words.push_back(word);
    if (words.size() < count)
        return std::nullopt;
    std::string rest;
    std::getline(in, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    return std::pair{words, rest};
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
        const BusValue v{"u", std::to_string(*value)};
        portal.options.settings[kColorScheme] = v;
        ok = emit(portal, kAppearanceNamespace, kColorSchemeKey, v) && sync(portal);
    } else if (line.starts_with("put ")) {
        const auto args = argumentsOf(line, 3);
        const BusValue v = args ? BusValue{args->first[2], args->second} : BusValue{};
        if (!args || !testsupport::isValid(v)) {
            say("error bad setting");
            return;
        }
        const auto& words = args->first;
        portal.options.settings[Key{words[0], words[1]}] = v;
        ok = emit(portal, words[0], words[1], v) && sync(portal);
    } else if (line.starts_with("remove ")) {
        const auto args = argumentsOf(line, 2);
        if (!args || !args->second.empty()) {
            say("error bad key");
            return;
        }
        portal.options.settings.erase(Key{args->first[0], args->first[1]});
        ok = true;
    } else if (line == "emit-other") {
        ok = emit(portal, "org.example.other", kColorSchemeKey, {"u", "1"}) &&
             emit(portal, kAppearanceNamespace, "not-followed", {"u", "1"}) && sync(portal);
    } else if (line.starts_with("flood ")) {
        const auto count = parseUint32(line.substr(6));
        if (!count) {
            say("error bad count");
            return;
        }
        ok = true;
        for (std::uint32_t i = 0; ok && i < *count; ++i) {
            const std::uint32_t value = i % 2;
            portal.options.settings[kColorScheme] = {"u", std::to_string(value)};
            ok = sd_bus_emit_signal(portal.bus, kPortalPath, kSettingsInterface, "SettingChanged",
                                    "ssv", kAppearanceNamespace, kColorSchemeKey, "u", value) >= 0;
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
    for (const HeldCall& h : portal.held)
        sd_bus_message_unref(h.call);
    sd_bus_flush_close_unref(portal.bus);
    return status;
}
