// The protocol as a client on the bus meets it: the window's tree served on a
// private bus, asked good and bad questions over a connection of the test's
// own, and the events it sends.
#include "a11y/atspi/bus_timing.h"
#include "a11y/atspi/tree_server.h"
#include "a11y_window.h"
#include "fake_desktop.h"
#include "param_name.h"
#include "platform/bus_connection.h"
#include "platform/bus_thread.h"
#include "portal_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

namespace lark::detail::a11y {
namespace {

using namespace std::chrono_literals;

// The next value of `m`, and all that follow it at this level, as text:
// numbers as they are, strings quoted, arrays [..], structs (..), variants
// <..>, dictionary entries {..}.
std::string readAll(sd_bus_message* m);

// `type` and `contents` must be what sd_bus_message_peek_type() has just told of the next value.
// Containers are entered, read through readAll() and left again, so the two functions recurse into
// each other as deep as the message nests.
std::string readOne(sd_bus_message* m, char type, const char* contents)
{
    // The keys are the codes sd-bus peeks and enters containers by: a struct shows as 'r' and a
    // dictionary entry as 'e', not as the brackets of a signature.
    static const std::pair<char, const char*> kBrackets[] = {{'a', "[]"}, {'r', "()"}, {'v', "<>"}, {'e', "{}"}};
    for (const auto& [container, brackets] : kBrackets) {
        if (type != container)
            continue;
        sd_bus_message_enter_container(m, type, contents);
        const std::string inner = readAll(m);
        sd_bus_message_exit_container(m);
        // An array of the int32s 1 and 2 comes out as "[1 2]", an empty one as "[]".
        return brackets[0] + inner + brackets[1];
    }
    switch (type) {
    case 's':
    case 'o': {
        // The characters stay the message's own, so they are copied into the result before the
        // message can go away.
        const char* s = nullptr;
        sd_bus_message_read_basic(m, type, &s);
        return "\"" + std::string(s) + "\"";
    }
    case 'b': {
        // sd-bus writes a D-Bus boolean into an int. A C++ bool here would be too small for what
        // it stores.
        int b = 0;
        sd_bus_message_read_basic(m, type, &b);
        return b ? "true" : "false";
    }
    case 'i': {
        std::int32_t i = 0;
        sd_bus_message_read_basic(m, type, &i);
        return std::to_string(i);
    }
    case 'u': {
        std::uint32_t u = 0;
        sd_bus_message_read_basic(m, type, &u);
        return std::to_string(u);
    }
    case 'n': {
        std::int16_t n = 0;
        sd_bus_message_read_basic(m, type, &n);
        return std::to_string(n);
    }
    case 'd': {
        // std::to_string gives six decimals, so an expected answer with 1.5 in it has to say
        // "1.500000".
        double d = 0;
        sd_bus_message_read_basic(m, type, &d);
        return std::to_string(d);
    }
    }
    // A type without a case above, such as a byte, still has to be stepped over: readAll() would
    // otherwise peek at the same value for ever. A byte reads as "?y".
    sd_bus_message_skip(m, std::string(1, type).c_str());
    return std::string("?") + type;
}

std::string readAll(sd_bus_message* m)
{
    std::string out;
    char type = 0;
    const char* contents = nullptr;
    // Peeking gives 0 at the end of the container that was entered last, or of the message at the
    // outermost level, and a negative number on failure. Either ends the loop, which is how a
    // nested call stops at its own container's end.
    while (sd_bus_message_peek_type(m, &type, &contents) > 0)
        out += (out.empty() ? "" : " ") + readOne(m, type, contents);
    return out;
}

// A call's argument: an int32, a uint32, a string, or a variant holding a
// string or an int32.
struct VariantText {
    // A type of its own keeps this apart from the plain string in Arg, so that append() can tell
    // "v" holding "s" from a bare "s".
    std::string value;
};
struct VariantInt {
    std::int32_t value;
};
using Arg = std::variant<std::int32_t, std::uint32_t, std::string, VariantText, VariantInt>;

// Gives sd-bus's result, negative on failure, which call() checks before it goes on. The
// alternative held decides the signature: in a test case 0 goes out as "i" and 0u as "u", and some
// cases differ from a good call in nothing else.
int append(sd_bus_message* m, const Arg& arg)
{
    if (const auto* i = std::get_if<std::int32_t>(&arg))
        return sd_bus_message_append(m, "i", *i);
    if (const auto* u = std::get_if<std::uint32_t>(&arg))
        return sd_bus_message_append(m, "u", *u);
    if (const auto* s = std::get_if<std::string>(&arg))
        return sd_bus_message_append(m, "s", s->c_str());
    // For a variant, sd_bus_message_append() takes the signature of the contents first, then the
    // value.
    if (const auto* vs = std::get_if<VariantText>(&arg))
        return sd_bus_message_append(m, "v", "s", vs->value.c_str());
    // The last alternative needs no test. A new one added to Arg needs its branch above this line,
    // as std::get throws when the variant holds something else.
    return sd_bus_message_append(m, "v", "i", std::get<VariantInt>(arg).value);
}

// The window's tree served on a private bus from a thread of the test's own,
// as the accessibility thread serves it; the test asks over its own
// connection.
class ServedWindow : public testing::Test {
protected:
    // The order matters: the bus comes first because the others connect to its address, and the
    // server is complete before its thread starts. A failed ASSERT leaves at that point, and
    // TearDown() runs all the same on whatever was made until then.
    void SetUp() override
    {
        bus_ = std::make_unique<testsupport::PrivateBus>();
        desktop_ = std::make_unique<a11ytest::FakeDesktop>(bus_->address(), desktopOptions());
        ASSERT_TRUE(serverLink_.open(bus_->address(), -1, kConnectTimeoutUsec, kCallTimeoutUsec));
        serverBus_ = serverLink_.bus();
        ServedTree tree;
        tree.snapshot = window_.snapshot();
        tree.locale = "en_GB";
        tree.toolkitVersion = "1.0.0";
        // Runs on the server's thread. It measures through its own copy of `window_.text`, and the
        // counter is atomic because the test's thread resets and reads it meanwhile.
        tree.measure = [this, text = window_.text](std::string_view run, float size) {
            ++measured_;
            return text->measure(run, FontStyle::Regular, size);
        };
        // Records the tap instead of performing it. note() takes `lock_`, which works because
        // serve() calls processAll() without holding it. A hook run from inside update(), which
        // serve() calls with the lock held, would lock the same mutex twice.
        tree.activate = [this](const std::shared_ptr<ButtonNode>& b) {
            note("tap " + b->caption());
            return true;
        };
        tree.focus = [this](const std::shared_ptr<ButtonNode>& b) { note("focus " + b->caption()); };
        server_ = std::make_unique<TreeServer>(serverBus_, std::move(tree));
        ASSERT_TRUE(server_->ok());
        // Non-blocking, because serve() reads it after every poll(), also when it was the bus that
        // woke it and the counter is zero.
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // From here until the join in TearDown(), `server_` and `serverBus_` belong to this
        // thread: an sd-bus connection may not be used from two threads at once. The test learns
        // of the server's state through the fields under `lock_`. `wakeFd_` has to be set by now,
        // as serve() reads it without the lock.
        thread_ = std::thread([this] { serve(); });

        ASSERT_GE(sd_bus_new(&client_), 0);
        ASSERT_GE(sd_bus_set_address(client_, bus_->address().c_str()), 0);
        // Makes the connection introduce itself to the bus daemon when started. Without that it
        // would have no name of its own to be answered at.
        ASSERT_GE(sd_bus_set_bus_client(client_, 1), 0);
        // In microseconds, so 5 seconds: a server that stops answering fails the test rather than
        // hanging it. call() passes a timeout of 0, which means this one.
        ASSERT_GE(sd_bus_set_method_call_timeout(client_, 5'000'000), 0);
        ASSERT_GE(sd_bus_start(client_), 0);
        // The name is published by serve() on its first round. call() cannot work before that, as
        // it addresses its messages to this name and replaces it in the answers.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !serverName().empty(); }, 5000ms))
            << "the server never got its name";
        ASSERT_TRUE(waitForRegistration()) << testing::PrintToString(desktop_->calls());
    }

    // The registry's side: a registry that takes the application at once.
    virtual a11ytest::FakeDesktop::Options desktopOptions()
    {
        a11ytest::FakeDesktop::Options o;
        o.launcher = false;
        return o;
    }

    // Waits until the registry has the application; events go out from then.
    bool waitForRegistration()
    {
        // Longer than the other waits, as RegistryFailingAtFirst passes through here too and needs
        // time for the delay between two Embeds.
        return testsupport::waitUntil(
            [this] {
                const std::lock_guard<std::mutex> hold(lock_);
                return registered_;
            },
            10000ms);
    }

    // Takes things down in the reverse order of use: the thread before the server it runs, the
    // server before the connection it was given, and the fake desktop before the bus, which goes
    // with the fixture's members. Each step copes with a SetUp() that stopped halfway.
    void TearDown() override
    {
        // Not joinable when SetUp() failed before it started the thread.
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                // Set before wake(), so that the round the wake-up causes finds it.
                stop_ = true;
            }
            wake();
            thread_.join();
        }
        server_.reset();
        serverLink_.close();
        serverBus_ = nullptr;
        desktop_.reset();
        if (client_)
            sd_bus_flush_close_unref(client_);
        if (wakeFd_ != -1)
            close(wakeFd_);
    }

    // The server's loop: process the connection, take new snapshots.
    void serve()
    {
        for (;;) {
            // A false result ends the thread. TearDown() can still join it then, as a finished
            // thread stays joinable.
            if (!platform::processAll(serverBus_))
                return;
            // Asked on every round, not once: the registry's answer arrives through processAll(),
            // and a failed attempt is repeated after a delay. nextWake() below brings the loop
            // round in time for that.
            server_->registerWhenReady();
            {
                const std::lock_guard<std::mutex> hold(lock_);
                if (stop_)
                    return;
                // Copies for the test's thread, which must not ask `server_` itself.
                name_ = server_->tree().busName;
                registered_ = server_->registered();
                if (next_) {
                    server_->update(std::move(*next_));
                    next_.reset();
                    // Goes round once more before sleeping, so that what update() may have put on
                    // the connection is processed first, and the fields above are published anew.
                    continue;
                }
            }
            // Two things end the sleep: a wake() from the test's thread, or the connection being
            // ready for what sd-bus currently wants to do with it, reading or also writing.
            pollfd fds[2] = {{wakeFd_, POLLIN, 0},
                             {sd_bus_get_fd(serverBus_), static_cast<short>(sd_bus_get_events(serverBus_)), 0}};
            std::uint64_t until = UINT64_MAX;
            // An absolute time in microseconds, with UINT64_MAX for no timeout at all. Whichever
            // is earlier, sd-bus's time or the server's own, bounds the sleep.
            sd_bus_get_timeout(serverBus_, &until);
            poll(fds, 2, platform::pollTimeoutMs(std::min(until, server_->nextWake())));
            std::uint64_t count = 0;
            // Sets the counter back to zero. Left unread, it would keep the descriptor readable
            // and poll() would return at once on each round.
            [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
        }
    }

    void wake()
    {
        // An eventfd takes exactly eight bytes and adds them to its counter. A wake-up sent while
        // the thread is busy is therefore kept until its next poll(), and several in a row are
        // answered by one round.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }

    // Hands the server a new snapshot of the window.
    void update()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // Replaces a snapshot the server has not taken yet: of two quick updates it may see
            // just the second. `snapshot_`, which names the objects, stays as it was.
            next_ = window_.snapshot();
        }
        wake();
    }

    void note(const std::string& what)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        hooks_.push_back(what);
    }

    std::vector<std::string> hooks()
    {
        // Held while the copy is made, so the caller can go through its list while the server's
        // thread adds to the original.
        const std::lock_guard<std::mutex> hold(lock_);
        return hooks_;
    }

    std::string serverName()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return name_;
    }

    // The path of the object `what` names: "root", "frame", a button's
    // caption (with the row, from 1, after a Download: "Download2"), "clock",
    // or a path as it is.
    std::string pathOf(const std::string& what)
    {
        const Snapshot& s = snapshot_;
        if (what == "root")
            return kRootPath;
        if (what == "frame")
            return objectPath(kFrameId);
        // Looked up by the text the clock has in the first snapshot. This goes on working after a
        // test changes the label, because `snapshot_` is never taken again and the object keeps
        // its path.
        if (what == "clock")
            return s.pathOf(A11yWindow::find(s, Role::Label, "Time: 01:05:09"));
        // The eight characters of "Download" are cut off and the row counted from 0: "Download2"
        // gives 2 - 1 = 1, the second such button. The number is required, since std::stoi throws
        // on an empty string.
        if (what.starts_with("Download"))
            return s.pathOf(A11yWindow::find(s, Role::PushButton, "Download", std::stoi(what.substr(8)) - 1));
        // Buttons are tried before labels, so a caption that both carry names the button. A
        // negative index means that none was found.
        if (const int button = A11yWindow::find(s, Role::PushButton, what); button >= 0)
            return s.pathOf(button);
        if (const int label = A11yWindow::find(s, Role::Label, what); label >= 0)
            return s.pathOf(label);
        // Paths no object has, such as "/org/gtk/Window", come through here untouched, and so do
        // paths that a test got from this method earlier.
        return what;
    }

    // Calls `member` of `interface` on `what` (see pathOf) with `args`: the
    // reply as readAll() gives it, with the server's name as SELF, or
    // "error <name>".
    std::string call(const std::string& what, const char* interface, const char* member,
                     const std::vector<Arg>& args = {})
    {
        sd_bus_message* m = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const std::string self = serverName();
        // `r` carries the first failure through the steps below: after a negative value nothing
        // more is appended or sent.
        int r = sd_bus_message_new_method_call(client_, &m, self.c_str(), pathOf(what).c_str(), interface, member);
        for (const Arg& arg : args) {
            if (r >= 0)
                r = append(m, arg);
        }
        if (r >= 0)
            r = sd_bus_call(client_, m, 0, &error, &reply);
        std::string out;
        if (r < 0) {
            // A failure before the call was made, as in building the message, leaves no error name
            // and reads "error ?".
            out = std::string("error ") + (error.name ? error.name : "?");
        } else {
            out = readAll(reply);
            // The bus hands out the name at run time, so the expected answers cannot contain it. A
            // reply (":1.3" "/x") becomes ("SELF" "/x"). The loop ends because "SELF" never
            // contains such a name, and it needs `self` not to be empty, which SetUp() has waited
            // for.
            for (std::size_t at; (at = out.find(self)) != std::string::npos;)
                out.replace(at, self.size(), "SELF");
        }
        // Unreferencing a null message does nothing, so a call that failed early needs no branch
        // of its own.
        sd_bus_message_unref(m);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return out;
    }

    // The window on a Wayland output of `scale`: its framebuffer is that
    // many times its size in window coordinates. Before SetUp().
    void onOutputOfScale(int scale)
    {
        // At scale 2 this is 1800 by 1200 pixels. It has to come before SetUp() because the
        // snapshot given to the server is taken there.
        window_.resize(900 * scale, 600 * scale, static_cast<float>(scale));
        window_.place.pixelsPerCoordinate = static_cast<float>(scale);
    }

    // The frame is 900 by 600 at (100, 50) on the screen, so a screen point in the tests is the
    // window's point plus (100, 50): (4, 4) becomes (104, 54).
    A11yWindow window_{1, 900, 600, WindowPlace{100, 50, true}};
    // Declared after `window_`, from which it is initialised. Taken at scale 1 even where a test
    // then resizes the window, so it serves for paths, relations and the number of objects, not
    // for extents.
    Snapshot snapshot_ = window_.snapshot();  // to name the objects by
    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<a11ytest::FakeDesktop> desktop_;
    platform::BusLink serverLink_;
    sd_bus* serverBus_ = nullptr;  // serverLink_'s
    std::unique_ptr<TreeServer> server_;
    sd_bus* client_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;
    std::mutex lock_;  // guards what follows, shared with the server's thread
    bool stop_ = false;
    // Empty while the server is up to date. update() fills it and serve() empties it.
    std::optional<Snapshot> next_;
    std::vector<std::string> hooks_;
    std::string name_;
    bool registered_ = false;
    std::atomic<int> measured_{0};  // runs of text measured by the server
};

struct CallCase {
    std::string name;
    std::string object;
    const char* interface;
    const char* member;
    std::vector<Arg> args;
    // Exactly what call() returns, so an expected failure is written as "error " and the D-Bus
    // name of the error.
    std::string answer;
    int scale = 1;  // the window's pixels per window coordinate (GoodCalls)
};

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

class BadCalls : public ServedWindow, public testing::WithParamInterface<CallCase> {};

TEST_P(BadCalls, AreAnsweredWithAnErrorAndChangeNothing)
{
    const CallCase& c = GetParam();
    EXPECT_EQ(call(c.object, c.interface, c.member, c.args), c.answer);
    // The server goes on answering, and nothing was tapped or focused.
    EXPECT_EQ(call("frame", kAccessible, "GetRole"), "23");
    EXPECT_TRUE(hooks().empty()) << hooks().front();
}

const std::string kUnknownObject = "error org.freedesktop.DBus.Error.UnknownObject";
const std::string kUnknownMethod = "error org.freedesktop.DBus.Error.UnknownMethod";
const std::string kInvalidArgs = "error org.freedesktop.DBus.Error.InvalidArgs";

// Many of these lie one step outside what is allowed. The clock's text "Time: 01:05:09" has 14
// characters, so the last one is at offset 13 and asking for the character at 14 fails. A button
// has one action, at index 0, so 1 and -1 both miss it. Others have the right value in the wrong
// type, like DoAction with 0u in place of 0.
INSTANTIATE_TEST_SUITE_P(
    Server, BadCalls,
    testing::Values(
        CallCase{"UnknownId", "/org/a11y/atspi/accessible/999", kAccessible, "GetRole", {}, kUnknownObject},
        CallCase{"ForeignPath", "/org/gtk/Window", kAccessible, "GetRole", {}, kUnknownObject},
        CallCase{"NullObject", "/org/a11y/atspi/null", kAccessible, "GetName", {}, kUnknownObject},
        CallCase{"ChildIndexOfWrongType", "frame", kAccessible, "GetChildAtIndex", {std::string("0")}, kInvalidArgs},
        CallCase{"ChildIndexPastTheEnd", "frame", kAccessible, "GetChildAtIndex", {1}, kInvalidArgs},
        CallCase{"NegativeChildIndex", "root", kAccessible, "GetChildAtIndex", {-1}, kInvalidArgs},
        CallCase{"ArgumentTooMany", "frame", kAccessible, "GetRole", {7}, kInvalidArgs},
        CallCase{"UnknownMethod", "frame", kAccessible, "Explode", {}, kUnknownMethod},
        CallCase{"ActionOfALabel", "clock", kAction, "DoAction", {0}, kUnknownMethod},
        CallCase{"TextOfAButton", "Refresh", kText, "GetText", {0, -1}, kUnknownMethod},
        CallCase{"ApplicationOfAButton", "Refresh", kApplication, "GetLocale", {0u}, kUnknownMethod},
        CallCase{"ActionPastTheEnd", "Download2", kAction, "DoAction", {1}, kInvalidArgs},
        CallCase{"NegativeAction", "Download2", kAction, "DoAction", {-1}, kInvalidArgs},
        CallCase{"ActionWithoutIndex", "Download2", kAction, "DoAction", {}, kInvalidArgs},
        CallCase{"ActionIndexOfWrongType", "Download2", kAction, "DoAction", {0u}, kInvalidArgs},
        CallCase{"ActionNamePastTheEnd", "Refresh", kAction, "GetName", {3}, kInvalidArgs},
        CallCase{"UnknownCoordinateType", "Refresh", kComponent, "GetExtents", {3u}, kInvalidArgs},
        CallCase{"UnknownCoordinateTypeAtPoint", "frame", kComponent, "GetAccessibleAtPoint", {1, 1, 9u},
                 kInvalidArgs},
        CallCase{"OffsetPastTheText", "clock", kText, "GetStringAtOffset", {15, 0u}, kInvalidArgs},
        CallCase{"UnknownGranularity", "clock", kText, "GetStringAtOffset", {0, 5u}, kInvalidArgs},
        CallCase{"UnknownBoundary", "clock", kText, "GetTextAtOffset", {0, 7u}, kInvalidArgs},
        CallCase{"CharacterPastTheText", "clock", kText, "GetCharacterAtOffset", {14}, kInvalidArgs},
        CallCase{"NegativeCharacterExtents", "clock", kText, "GetCharacterExtents", {-1, 0u}, kInvalidArgs},
        CallCase{"NoSelection", "clock", kText, "GetSelection", {0}, kInvalidArgs},
        CallCase{"UnknownProperty", "frame", kProperties, "Get", {std::string(kAccessible), std::string("Colour")},
                 "error org.freedesktop.DBus.Error.UnknownProperty"},
        CallCase{"ReadOnlyProperty", "frame", kProperties, "Set",
                 {std::string(kAccessible), std::string("Name"), VariantText{"Other"}},
                 "error org.freedesktop.DBus.Error.PropertyReadOnly"},
        CallCase{"IdOfWrongType", "root", kProperties, "Set",
                 {std::string(kApplication), std::string("Id"), VariantText{"seven"}}, kInvalidArgs}),
    paramName<CallCase>);

// Asked of the window with GetParam().scale pixels per window coordinate,
// as on a Wayland output of that scale.
class GoodCalls : public ServedWindow, public testing::WithParamInterface<CallCase> {
protected:
    void SetUp() override
    {
        // Must precede the base's SetUp(), which serves the window as it is at that moment.
        onOutputOfScale(GetParam().scale);
        ServedWindow::SetUp();
    }
};

TEST_P(GoodCalls, AreAnswered)
{
    const CallCase& c = GetParam();
    EXPECT_EQ(call(c.object, c.interface, c.member, c.args), c.answer);
}

// The last number of a Component call picks the origin: 0 the screen, 1 the window, 2 the parent.
// Refresh is at (4, 4) in the window and so at (104, 54) on the screen. Ends are exclusive: at
// scale 2 it reaches from 4 to 4 + 70 = 74, so x 73 is inside and 74 is not. The states are a sum
// of bits: 256 + 2048 + 16777216 + 33554432 + 1073741824 = 1124075776.
INSTANTIATE_TEST_SUITE_P(
    Server, GoodCalls,
    testing::Values(
        CallCase{"RootHoldsTheFrame", "root", kAccessible, "GetChildren", {},
                 "[(\"SELF\" \"/org/a11y/atspi/accessible/1\")]"},
        CallCase{"FrameIsNamedByTheTitle", "frame", kProperties, "Get", {std::string(kAccessible), std::string("Name")},
                 "<\"Brimlark 0123abc\">"},
        CallCase{"RegisteredApplicationsParentIsTheDesktop", "root", kProperties, "Get",
                 {std::string(kAccessible), std::string("Parent")},
                 "<(\"org.a11y.atspi.Registry\" \"/org/a11y/atspi/accessible/root\")>"},
        CallCase{"Toolkit", "root", kProperties, "Get", {std::string(kApplication), std::string("ToolkitName")},
                 "<\"lark\">"},
        CallCase{"Locale", "root", kApplication, "GetLocale", {1u}, "\"en_GB\""},
        CallCase{"ButtonRole", "Refresh", kAccessible, "GetRoleName", {}, "\"push button\""},
        CallCase{"ButtonInterfaces", "Refresh", kAccessible, "GetInterfaces", {},
                 "[\"org.a11y.atspi.Accessible\" \"org.a11y.atspi.Component\" \"org.a11y.atspi.Action\"]"},
        // enabled, focusable, sensitive, showing, visible: bits 8, 11, 24, 25, 30
        CallCase{"ButtonStates", "Refresh", kAccessible, "GetState", {}, "[1124075776 0]"},
        CallCase{"IndexInParent", "About", kAccessible, "GetIndexInParent", {}, "3"},
        CallCase{"ExtentsOnScreen", "Refresh", kComponent, "GetExtents", {0u}, "(104 54 69 36)"},
        CallCase{"ExtentsInTheWindow", "Refresh", kComponent, "GetExtents", {1u}, "(4 4 69 36)"},
        CallCase{"ExtentsInTheToolbar", "Update All", kComponent, "GetExtents", {2u}, "(73 0 89 36)"},
        CallCase{"FrameOnScreen", "frame", kComponent, "GetExtents", {0u}, "(100 50 900 600)"},
        CallCase{"InsideTheLeftEdge", "Refresh", kComponent, "Contains", {104, 54, 0u}, "true"},
        CallCase{"OutsideTheLeftEdge", "Refresh", kComponent, "Contains", {103, 54, 0u}, "false"},
        CallCase{"FrameLayer", "frame", kComponent, "GetLayer", {}, "7"},
        CallCase{"NothingToMove", "Refresh", kComponent, "SetPosition", {0, 0, 0u}, "false"},
        CallCase{"OneAction", "Refresh", kAction, "GetActions", {}, "[(\"Click\" \"Clicks the button\" \"\")]"},
        CallCase{"ActionName", "Refresh", kAction, "GetName", {0}, "\"click\""},
        CallCase{"WholeText", "clock", kText, "GetText", {0, -1}, "\"Time: 01:05:09\""},
        CallCase{"Word", "clock", kText, "GetStringAtOffset", {7, 1u}, "\"01\" 6 8"},
        CallCase{"Character", "clock", kText, "GetCharacterAtOffset", {0}, "84"},
        CallCase{"CharacterCount", "clock", kProperties, "Get", {std::string(kText), std::string("CharacterCount")},
                 "<14>"},
        CallCase{"NoSelections", "clock", kText, "GetNSelections", {}, "0"},
        // On an output of scale 2, the window's 1800 by 1200 pixels are
        // told as its 900 by 600 coordinates, and a point given in
        // coordinates finds what is drawn there. Edges drawn on odd pixels
        // fall on half coordinates, told as the next whole one.
        CallCase{"Scale2FrameOnScreen", "frame", kComponent, "GetExtents", {0u}, "(100 50 900 600)", 2},
        CallCase{"Scale2ExtentsInTheWindow", "Refresh", kComponent, "GetExtents", {1u}, "(4 4 70 36)", 2},
        CallCase{"Scale2ExtentsOnScreen", "Refresh", kComponent, "GetExtents", {0u}, "(104 54 70 36)", 2},
        CallCase{"Scale2ExtentsInTheToolbar", "Update All", kComponent, "GetExtents", {2u}, "(74 0 89 36)", 2},
        CallCase{"Scale2Size", "Refresh", kComponent, "GetSize", {}, "70 36", 2},
        CallCase{"Scale2InsideTheBottomRightCorner", "Refresh", kComponent, "Contains", {73, 39, 1u}, "true", 2},
        CallCase{"Scale2RightOfTheRightEdge", "Refresh", kComponent, "Contains", {74, 4, 1u}, "false", 2},
        CallCase{"Scale2SecondDownload", "frame", kComponent, "GetAccessibleAtPoint", {850, 107, 1u},
                 "(\"SELF\" \"/org/a11y/atspi/accessible/16\")", 2},
        CallCase{"Scale2RefreshOnScreen", "frame", kComponent, "GetAccessibleAtPoint", {100 + 73, 50 + 39, 0u},
                 "(\"SELF\" \"/org/a11y/atspi/accessible/4\")", 2}),
    paramName<CallCase>);

// A window that took the input focus before the registry had the
// application is told to be active once it has it, with where its keyboard
// focus is (the content, while no button has it): a screen reader learns
// which window is active only from events.
TEST_F(ServedWindow, RegistrationTellsThatTheWindowIsActive)
{
    const std::string frame = objectPath(kFrameId);
    const std::string content = objectPath(kFrameId + 1);
    // The fixture has waited for the registration but not for the events, which reach the fake
    // desktop on their own time.
    EXPECT_TRUE(desktop_->waitFor([&](const auto&, const std::vector<std::string>& events) {
        return events.size() >= 4;
    })) << testing::PrintToString(desktop_->events());
    // Compared as a whole, so the order counts too: the window becomes active before the focus
    // inside it is told. Two spaces before a 0 mean that the event's detail text is empty.
    EXPECT_EQ(desktop_->events(),
              (std::vector<std::string>{"Window.Activate " + frame + "  0", "Object.StateChanged " + frame + " active 1",
                                        "Object.StateChanged " + content + " focused 1",
                                        "Focus.Focus " + content + "  0"}));
}

// A registry that fails the first Embed (busy, restarting, or too slow to
// answer in time) is asked again after a delay.
class RegistryFailingAtFirst : public ServedWindow {
protected:
    a11ytest::FakeDesktop::Options desktopOptions() override
    {
        a11ytest::FakeDesktop::Options o = ServedWindow::desktopOptions();
        // The base's options otherwise, so the second Embed succeeds and SetUp() gets through.
        o.embedFailures = 1;
        return o;
    }
};

TEST_F(RegistryFailingAtFirst, IsAskedAgainUntilItTakesTheApplication)
{
    // No wait is needed: SetUp() returned because the application was registered, and by then both
    // attempts had been made.
    EXPECT_EQ(desktop_->calls(), (std::vector<std::string>{"Embed", "Embed"}));
    EXPECT_EQ(call("root", kProperties, "Get", {std::string(kAccessible), std::string("Parent")}),
              "<(\"org.a11y.atspi.Registry\" \"/org/a11y/atspi/accessible/root\")>");
}

TEST_F(ServedWindow, HitTestingFindsTheButtonUnderAScreenPoint)
{
    const std::string download2 = pathOf("Download2");
    // The button is at (850, 107) in the window, so at (950, 157) on the screen.
    EXPECT_EQ(call("frame", kComponent, "GetAccessibleAtPoint", {100 + 850, 50 + 107, 0u}),
              "(\"SELF\" \"" + download2 + "\")");
    // The same numbers read as window coordinates: x 950 lies beyond the window's width of 900, so
    // nothing is hit. That is answered with the null object, not with an error.
    EXPECT_EQ(call("frame", kComponent, "GetAccessibleAtPoint", {100 + 850, 50 + 107, 1u}),
              "(\"\" \"/org/a11y/atspi/null\")");
}

TEST_F(ServedWindow, DoActionTapsThatButtonOnce)
{
    EXPECT_EQ(call("Download2", kAction, "DoAction", {0}), "true");
    EXPECT_EQ(call("Download2", kAction, "DoAction", {1}), kInvalidArgs);
    // The refused index 1 has left no tap behind. The hook notes captions without a row, hence
    // "Download" for the second row's button.
    EXPECT_EQ(hooks(), std::vector<std::string>{"tap Download"});
    EXPECT_EQ(call("Settings", kAction, "DoAction", {0}), "true");
    EXPECT_EQ(hooks(), (std::vector<std::string>{"tap Download", "tap Settings"}));
}

TEST_F(ServedWindow, OnlyButtonsTakeTheFocus)
{
    EXPECT_EQ(call("About", kComponent, "GrabFocus"), "true");
    // An object that cannot take the focus says so with false, where a bad argument would have
    // been an error.
    EXPECT_EQ(call("clock", kComponent, "GrabFocus"), "false");
    EXPECT_EQ(call("frame", kComponent, "GrabFocus"), "false");
    EXPECT_EQ(hooks(), std::vector<std::string>{"focus About"});
}

TEST_F(ServedWindow, RowButtonIsDescribedByItsLabel)
{
    // 18 is AT-SPI's "described by" and 17, below, its opposite, "description for". The two have
    // to point at each other.
    EXPECT_EQ(call("Download3", kAccessible, "GetRelationSet"),
              "[(18 [(\"SELF\" \"" + pathOf("Deadly Boss Mods") + "\")])]");
    EXPECT_EQ(call("Deadly Boss Mods", kAccessible, "GetRelationSet"),
              "[(17 [(\"SELF\" \"" + pathOf("Download3") + "\")])]");
    EXPECT_EQ(call("Download3", kProperties, "Get", {std::string(kAccessible), std::string("Description")}),
              "<\"Deadly Boss Mods\">");
}

TEST_F(ServedWindow, RegistryMaySetTheApplicationsId)
{
    const std::vector<Arg> id = {std::string(kApplication), std::string("Id")};
    EXPECT_EQ(call("root", kProperties, "Get", id), "<0>");
    // A successful Set has an empty reply, which readAll() turns into an empty string.
    EXPECT_EQ(call("root", kProperties, "Set", {std::string(kApplication), std::string("Id"), VariantInt{42}}), "");
    EXPECT_EQ(call("root", kProperties, "Get", id), "<42>");
}

// The window with `GetParam()` pixels per window coordinate, as on a
// Wayland output of that scale.
class ServedOnScaledOutput : public ServedWindow, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // Before the base's SetUp(), for the same reason as in GoodCalls.
        onOutputOfScale(GetParam());
        ServedWindow::SetUp();
    }
};

// Names the tests Scale1 and Scale2 rather than by their position in the list.
INSTANTIATE_TEST_SUITE_P(Server, ServedOnScaledOutput, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& scale) { return "Scale" + std::to_string(scale.param); });

TEST_P(ServedOnScaledOutput, CharacterExtentsAndOffsetsAtPointsAgree)
{
    int lastRight = 0;
    for (int offset = 0; offset < 14; ++offset) {
        // The reply is four plain integers without brackets, so a stream can read them directly.
        // An "error ..." answer fails the first read and is reported with its offset.
        std::istringstream box(call("clock", kText, "GetCharacterExtents", {offset, 0u}));
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(box >> x >> y >> w >> h) << "character " << offset;
        EXPECT_GT(w, 0) << "character " << offset;
        // `lastRight` is the first x after the character before, so touching boxes pass and
        // overlapping ones do not.
        EXPECT_GE(x, lastRight) << "character " << offset << " overlaps the one before";
        lastRight = x + w;
        // Asks for the middle of the box just told: a character at x 120 and 7 wide is looked for
        // at 120 + 7 / 2 = 123. The server has to find the same offset there.
        EXPECT_EQ(call("clock", kText, "GetOffsetAtPoint", {x + w / 2, y + h / 2, 0u}), std::to_string(offset));
    }
    // The text starts at the label's inner margin, 8 units in, wherever the
    // coordinates are counted from.
    const auto origin = [](const std::string& box) {
        // GetExtents answers with a struct, "(4 4 69 36)", and GetRangeExtents with bare numbers.
        // Skipping the bracket lets both be read alike.
        std::istringstream in(box.substr(box.find_first_not_of('(')));
        int x = 0, y = 0;
        in >> x >> y;
        return std::pair(x, y);
    };
    const auto label = origin(call("clock", kComponent, "GetExtents", {1u}));
    const auto toolbar = origin(call("Refresh", kComponent, "GetExtents", {1u}));  // Refresh starts the toolbar
    const auto inWindow = origin(call("clock", kText, "GetRangeExtents", {0, 1, 1u}));
    const auto inToolbar = origin(call("clock", kText, "GetRangeExtents", {0, 1, 2u}));
    EXPECT_EQ(inWindow, std::pair(label.first + 8, label.second + 8));
    // Counted from the parent, the text's position is that in the window less the toolbar's own,
    // for which Refresh's corner is used.
    EXPECT_EQ(inToolbar, std::pair(inWindow.first - toolbar.first, inWindow.second - toolbar.second));
    // The screen's corner (0, 0) is outside the window at (100, 50), so no character is there.
    EXPECT_EQ(call("clock", kText, "GetOffsetAtPoint", {0, 0, 0u}), "-1");
}

// Where a label's characters are is worked out once per snapshot, however
// many questions a reader asks: per character, it would cost the cube of the
// text's length for one hit test, with every reply and event waiting.
TEST_F(ServedWindow, LabelsTextIsMeasuredOncePerSnapshot)
{
    std::string text = "Time:";
    // Five characters and nine more each time: 33 rounds give 302, which leaves offset 250, asked
    // for below, well inside the text.
    while (text.size() < 300)
        text += " 01:05:09";
    window_.tree.clock->setText(text);
    update();
    // update() returns before the server has taken the snapshot. Waiting until the new text is
    // answered makes sure that the count starts with the new label.
    ASSERT_TRUE(testsupport::waitUntil([&] { return call("clock", kText, "GetText", {0, -1}) == "\"" + text + "\""; },
                                       5000ms));
    // Reset after the wait, so that measuring done for the first snapshot or on the way to this
    // one is not counted.
    measured_ = 0;
    // A point left of the text hits no character, so every one is tried.
    EXPECT_EQ(call("clock", kText, "GetOffsetAtPoint", {0, 0, 0u}), "-1");
    EXPECT_EQ(call("clock", kText, "GetOffsetAtPoint", {1, 1, 1u}), "-1");
    std::istringstream box(call("clock", kText, "GetCharacterExtents", {250, 1u}));
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(box >> x >> y >> w >> h);
    EXPECT_EQ(call("clock", kText, "GetOffsetAtPoint", {x + w / 2, y + h / 2, 1u}), "250");
    const int count = static_cast<int>(text.size());
    // One run for each boundary between characters, both ends included: 303 for 302 characters.
    // The four questions above share that budget, so measuring the text anew for each would exceed
    // it.
    EXPECT_LE(measured_.load(), count + 1);
}

TEST_F(ServedWindow, CacheHoldsEveryObjectAsTheTreeTellsIt)
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Called directly and not through call(), because the reply's signature is checked as well,
    // and the server's name stays in the text.
    ASSERT_GE(sd_bus_call_method(client_, serverName().c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache",
                                 "GetItems", &error, &reply, ""),
              0)
        << error.message;
    // Clients unpack the items by this exact signature. Checked before reading, since readAll()
    // would accept another layout without complaint.
    ASSERT_EQ(std::string(sd_bus_message_get_signature(reply, 1)), "a((so)(so)(so)iiassusau)");
    std::string items = readAll(reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    std::size_t count = 0;
    // An item is a struct that starts with another struct, so "((" and a quote mark its beginning.
    // The references later in an item follow a space and are not counted.
    for (std::size_t at = 0; (at = items.find("((\"", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, snapshot_.objects.size());
    // The Refresh button: object, application, parent, index, children,
    // interfaces, name, role, description, states.
    const std::string self = serverName();
    // Spells out the whole item as readAll() would. The two zeros are the index in the parent and
    // the number of children, and 43 is AT-SPI's role number for a push button.
    const std::string refresh = "((\"" + self + "\" \"" + pathOf("Refresh") + "\") (\"" + self + "\" \"" +
                                kRootPath + "\") (\"" + self + "\" \"" +
                                snapshot_.pathOf(snapshot_.objects[static_cast<std::size_t>(
                                    A11yWindow::find(snapshot_, Role::PushButton, "Refresh"))].parent) +
                                "\") 0 0 [\"org.a11y.atspi.Accessible\" \"org.a11y.atspi.Component\" "
                                "\"org.a11y.atspi.Action\"] \"Refresh\" 43 \"\" [1124075776 0])";
    EXPECT_NE(items.find(refresh), std::string::npos) << items;
}

// Reads signals from the server as they come: the match is the server's
// connection as sender.
class ServedEvents : public ServedWindow {
protected:
    void SetUp() override
    {
        ServedWindow::SetUp();
        // An ASSERT that fails in the base's SetUp() returns from that function alone, so this one
        // has to look for itself before it uses the connection.
        if (HasFatalFailure())
            return;
        const std::string rule = "type='signal',sender='" + serverName() + "'";
        // Without a slot the match lasts as long as the connection, which TearDown() closes while
        // this object, handed to the callback, still exists.
        ASSERT_GE(sd_bus_add_match(client_, nullptr, rule.c_str(), onSignal, this), 0);
        // What registration told of the window is not what these tests are
        // about: a round trip to the server brings whatever it sent before.
        call("frame", kAccessible, "GetRole");
        // The bus keeps the order of messages from one sender, so signals sent before the reply
        // have arrived with it. sd_bus_call() leaves them queued, and this loop delivers them to
        // onSignal() so that they can be cleared.
        while (sd_bus_process(client_, nullptr) > 0) {
        }
        signals_.clear();
    }

    // Runs inside sd_bus_process() on the test's own thread, so `signals_` needs no lock. A signal
    // is kept as one line: path, interface.member, signature and arguments.
    static int onSignal(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* test = static_cast<ServedEvents*>(self);
        test->signals_.push_back(std::string(sd_bus_message_get_path(m)) + " " + sd_bus_message_get_interface(m) +
                                 "." + sd_bus_message_get_member(m) + " " + sd_bus_message_get_signature(m, 1) +
                                 " " + readAll(m));
        // 0 tells sd-bus that the message is not consumed and may go to other handlers.
        return 0;
    }

    // The signals received until `count` have come or the deadline passed.
    std::vector<std::string> signalsUntil(std::size_t count)
    {
        testsupport::waitUntil(
            [&] {
                // Takes in whatever has arrived, so there may be more signals than `count`.
                // Comparing the whole list then shows the surplus as well.
                while (sd_bus_process(client_, nullptr) > 0) {
                }
                return signals_.size() >= count;
            },
            5000ms);
        // Returned after a timeout too, so that a failing comparison prints the signals that did
        // come.
        return signals_;
    }

    std::vector<std::string> signals_;
};

TEST_F(ServedEvents, FocusMovesAsStateChangesAndAFocusEvent)
{
    {
        // The scope gives the lock back before update() takes its snapshot.
        const std::lock_guard<std::mutex> hold(window_.scene.uiLock());
        window_.scene.tabPressed(false);
    }
    update();
    // The content, which had the focus, loses it first.
    const std::string content = objectPath(kFrameId + 1);
    const std::string refresh = pathOf("Refresh");
    EXPECT_EQ(signalsUntil(3),
              (std::vector<std::string>{
                  content + " org.a11y.atspi.Event.Object.StateChanged siiva{sv} \"focused\" 0 0 <0> []",
                  refresh + " org.a11y.atspi.Event.Object.StateChanged siiva{sv} \"focused\" 1 0 <0> []",
                  refresh + " org.a11y.atspi.Event.Focus.Focus siiva{sv} \"\" 0 0 <0> []"}));
}

TEST_F(ServedEvents, ClockTickChangesNameAndText)
{
    window_.tree.clock->setText("Time: 01:05:10");
    update();
    const std::string clock = pathOf("clock");
    // The two texts share "Time: 01:05:", 12 characters, so the change is told as two characters
    // deleted at 12 and two inserted there, not as the whole text.
    EXPECT_EQ(signalsUntil(3),
              (std::vector<std::string>{
                  clock + " org.a11y.atspi.Event.Object.PropertyChange siiva{sv} \"accessible-name\" 0 0 <\"Time: "
                          "01:05:10\"> []",
                  clock + " org.a11y.atspi.Event.Object.TextChanged siiva{sv} \"delete\" 12 2 <\"09\"> []",
                  clock + " org.a11y.atspi.Event.Object.TextChanged siiva{sv} \"insert\" 12 2 <\"10\"> []"}));
    // `clock` is a path already, which pathOf() passes through. The text answered has to match
    // what the events have told.
    EXPECT_EQ(call(clock, kText, "GetText", {0, -1}), "\"Time: 01:05:10\"");
}

}  // namespace
}  // namespace lark::detail::a11y
