/*
 * Runs the client under a headless compositor and lets tests inspect its window, pixels, output
 * and exit. A launch starts the compositor, then the virtual input, then the client, and polls
 * sway's tree until the window appears. findWindow refreshes the stored window geometry, which
 * captureWindow crops by and layoutPoint offsets by, so both depend on the last successful lookup.
 * Waits poll up to a shared deadline, and most return what they have so that the test's own
 * comparison reports the difference.
 */
#include "wayland_fixture.h"

#include "protocol_trace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// Counts the complete lines in `text`.
size_t lineCount(const std::string& text)
{
    // An unfinished last line does not count: "a\nb" gives 1.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of `text` that are neither the shell's trace nor libwayland's
// (WAYLAND_DEBUG).
std::string withoutTrace(const std::string& text)
{
    std::string own;
    size_t start = 0;
    // Text after the last newline is dropped, so a trace line still being written is not mistaken
    // for the client's own: "lark: a\nfoo" gives an empty string.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (text.compare(start, 6, "lark: ") != 0 &&
            !isProtocolTraceLine(text.substr(start, end - start)))
            own.append(text, start, end + 1 - start);
    }
    return own;
}

// Finds the first node with an app_id in a sway tree node and its children.
std::optional<SwayWindow> findWindow(const nlohmann::json& node)
{
    // Outputs, workspaces and X11 windows have no string here, so the search goes on into their
    // children.
    if (node.contains("app_id") && node["app_id"].is_string()) {
        const auto& rect = node["rect"];
        const auto& inner = node["window_rect"];
        SwayWindow w;
        w.appId = node["app_id"];
        w.title = node.value("name", "");
        // window_rect is relative to rect, so the sum is in layout coordinates: rect x 100 and
        // inner x 2 give 102.
        w.content = {rect["x"].get<int>() + inner["x"].get<int>(),
                     rect["y"].get<int>() + inner["y"].get<int>(), inner["width"].get<int>(),
                     inner["height"].get<int>()};
        w.floating = node.value("type", "") == "floating_con";
        return w;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children))
            continue;
        for (const auto& child : node[children]) {
            if (auto w = findWindow(child))
                return w;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SwayWindow> firstSwayWindow(const std::string& treeJson)
{
    // Parsing without exceptions turns malformed JSON into "no window", which a polling caller
    // simply tries again.
    const auto tree = nlohmann::json::parse(treeJson, nullptr, false);
    if (tree.is_discarded())
        return std::nullopt;
    return findWindow(tree);
}

void WaylandTest::SetUp()
{
    // The skip returns from this SetUp only; a derived SetUp must check IsSkipped before it goes
    // on.
    if (program().empty())
        GTEST_SKIP() << "brimlark is not built yet";
}

void WaylandTest::TearDown()
{
    client_.reset();  // kills a client still running
    input_.reset();
    // The log has to be read before the compositor is destroyed, and the compositor goes last
    // because the client and the input are connected to it.
    if (compositor_ && HasFailure())
        std::cerr << "the compositor wrote:\n" << compositor_->log() << "\n";
    compositor_.reset();
}

std::string WaylandTest::program()
{
    if (const char* path = std::getenv("BRIMLARK_E2E_PROGRAM"); path && *path)
        return path;
    return BRIMLARK_PROGRAM;
}

void WaylandTest::startCompositor(const CompositorOptions& options)
{
    // Kept for captureWindow, which turns layout coordinates into output pixels with it.
    scale_ = options.scale;
    compositor_ = std::make_unique<Compositor>(options);
}

void WaylandTest::startClient(const Env& env)
{
    testsupport::SpawnOptions spawn;
    spawn.argv = {program()};
    spawn.env = compositor_ ? compositor_->clientEnv() : Env{};
    spawn.env["XDG_SESSION_TYPE"] = "wayland";
    spawn.env["TZ"] = "UTC";
    spawn.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
    // The caller's variables come last and so win over those above, as when a test points
    // WAYLAND_DISPLAY at a relay.
    for (const auto& [name, value] : env)
        spawn.env[name] = value;
    client_ = std::make_unique<testsupport::Process>(spawn);
}

void WaylandTest::launchOnSway(double scale, const Env& env)
{
    CompositorOptions options;
    options.scale = scale;
    ASSERT_NO_THROW(startCompositor(options));
    // Before the client: a seat that gets its pointer later is answered by
    // the client in its own time, and what comes before is lost.
    ASSERT_NO_THROW(input_ = std::make_unique<VirtualInput>(compositor_->runtimeDir() + "/" +
                                                            compositor_->display()));
    startClient(env);
    const bool shown = testsupport::waitUntil([&] { return findWindow(); }, kDeadline, 20ms);
    ASSERT_TRUE(shown) << "no window in sway's tree; the client wrote: " << client_->err();
    // The toolbar is located at scale 1 only. At other scales found_ keeps its former value, so
    // layoutPoint needs a launch at scale 1.
    if (scale != 1)
        return;
    const auto frame = waitForWindowPixels(
        [](const Image& image) { return layout::find(image).has_value(); });
    ASSERT_TRUE(frame) << "no first frame with four toolbar fills and three Download captions";
    found_ = *layout::find(*frame);
}

bool WaylandTest::findWindow()
{
    const auto tree = compositor_->swaymsg({"-t", "get_tree", "-r"});
    const auto shown = tree ? firstSwayWindow(*tree) : std::nullopt;
    // A window not yet floating or without a width counts as absent, and window_ keeps its last
    // good value.
    if (!shown || !shown->floating || shown->content.width <= 0)
        return false;
    window_ = *shown;
    return true;
}

Image WaylandTest::captureWindow()
{
    // sway places a new window again after its first frames.
    if (!findWindow())
        return {};
    const Image output = compositor_->capture();
    // Each value is rounded by itself: at scale 1.5, a width of 101 becomes 151.5 and then 152
    // pixels.
    const Rect area{static_cast<int>(std::lround(window_.content.x * scale_)),
                    static_cast<int>(std::lround(window_.content.y * scale_)),
                    static_cast<int>(std::lround(window_.content.width * scale_)),
                    static_cast<int>(std::lround(window_.content.height * scale_))};
    // A window partly outside the output gives an empty image rather than a cropped one, so
    // waitForWindowPixels tries again.
    if (output.empty() || clip(output, area).width != area.width ||
        clip(output, area).height != area.height)
        return {};
    Image window(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x)
            window.set(x, y, output.at(area.x + x, area.y + y));
    }
    return window;
}

std::optional<Image> WaylandTest::waitForWindowPixels(
    const std::function<bool(const Image&)>& condition)
{
    Image last;
    const bool met = testsupport::waitUntil(
        [&] {
            last = captureWindow();
            return !last.empty() && condition(last);
        },
        kDeadline, 20ms);
    if (!met) {
        // Only a capture that failed the condition is saved and reported here; with no capture at
        // all the caller sees just the empty result.
        if (!last.empty())
            ADD_FAILURE() << "last capture: " << saveImage(last, "last");
        return std::nullopt;
    }
    return last;
}

Point WaylandTest::layoutPoint(layout::Target target) const
{
    // Adds image pixels to layout coordinates, which match only at scale 1.
    const Point p = layout::clickPoint(found_, target);
    return {window_.content.x + p.x, window_.content.y + p.y};
}

std::string WaylandTest::outLines(size_t lines)
{
    // A timeout is not reported here. The whole output so far is returned, not just the lines
    // asked for.
    client_->waitForOut([&](const std::string& out) { return lineCount(out) >= lines; }, kDeadline);
    return client_->out();
}

std::string WaylandTest::errLines(size_t lines)
{
    client_->waitForErr([&](const std::string& err) { return lineCount(err) >= lines; }, kDeadline);
    return client_->err();
}

std::string WaylandTest::ownErr() const
{
    return withoutTrace(client_->err());
}

std::string WaylandTest::ownErrLines(size_t lines)
{
    // Trace lines are filtered out before counting, or they would satisfy the wait too early.
    client_->waitForErr(
        [&](const std::string& err) { return lineCount(withoutTrace(err)) >= lines; }, kDeadline);
    return ownErr();
}

std::optional<testsupport::ExitStatus> WaylandTest::waitExit()
{
    auto status = client_->waitExit(kDeadline);
    if (status)
        client_->drain();
    return status;
}

void WaylandTest::expectCleanEnd(const std::string& out, const std::string& err, bool traced)
{
    // Ends the client, so this belongs last in a test. With `traced`, stderr is compared without
    // its trace lines.
    client_->sendSignal(SIGTERM);
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end on SIGTERM";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), out);
    EXPECT_EQ(traced ? ownErr() : client_->err(), err);
}

std::string WaylandTest::saveImage(const Image& image, const std::string& tag)
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "-" + tag;
    // Parameterised test names contain slashes, which would name directories:
    // "Scales/SwayScaleTest" becomes "Scales_SwayScaleTest". A repeated tag within one test reuses
    // the same path.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = name + ".ppm";
    image.savePpm(path);
    return path;
}

}  // namespace e2e
