// The harness itself, proven on its own servers and on the stand-in client
// (stub/stub_app.cpp), so that a failing client test points at the client.
#include "app_fixture.h"
#include "app_session.h"
#include "image.h"
#include "pixel_wait.h"
#include "x_client.h"
#include "xvfb.h"

#include <X11/keysym.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Colours are 0xRRGGBB, compared exactly with captured pixels, so these two must stay equal to
// what the stub draws.
constexpr uint32_t kStubBackground = 0x171718;
constexpr uint32_t kStubHover = 0x34353a;
// The whole title, which the stub also uses as its WM_CLASS class name. Tests look the window up
// by the prefix "Brimlark " alone.
constexpr const char* kStubTitle = "Brimlark 5eedcab";
// Centre of the stub's first Download button, and a spot where nothing is drawn.
constexpr Point kDownload1{860, 67};
constexpr Point kEmpty{450, 400};

// Each call returns a fresh copy, so a test can change its environment or helpers without touching
// another test's.
AppOptions stubOptions()
{
    AppOptions o;
    o.program = E2E_STUB_PROGRAM;
    return o;
}

}  // namespace

// ---- Images ----

TEST(ImageTest, PpmRoundTripKeepsEveryPixel)
{
    // Width and height differ, and the two marked pixels are opposite corners with different
    // channels, so swapped dimensions, rows or colour bytes would all break the comparison.
    Image image(3, 2, 0x171718);
    image.set(0, 0, 0xff0000);
    image.set(2, 1, 0x00ff7f);
    // The pid in the name keeps test processes that run in parallel from overwriting each other's
    // file.
    const auto path = (std::filesystem::temp_directory_path() /
                       ("e2e_image_" + std::to_string(getpid()) + ".ppm")).string();
    ASSERT_TRUE(image.savePpm(path));
    const auto loaded = Image::loadPpm(path);
    // Deleted before the assertion, which returns on failure and would leave the file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, image);
}

TEST(ImageTest, RegionQueries)
{
    // Row 1 gets three runs of one colour, at columns 2-4, 7 and 9; row 3 gets a single pixel of
    // another colour at column 6.
    Image image(10, 4, 0x111111);
    for (int x = 2; x < 5; ++x)
        image.set(x, 1, 0xaaaaaa);
    image.set(7, 1, 0xaaaaaa);
    image.set(9, 1, 0xaaaaaa);
    image.set(6, 3, 0x222222);

    // A run's end is exclusive: columns 2, 3 and 4 give begin 2 and end 5, and the pixel in the
    // last column, 9, gives end 10, the image's width.
    const auto runs = runsOf(image, 1, 0xaaaaaa);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].begin, 2);
    EXPECT_EQ(runs[0].end, 5);
    EXPECT_EQ(runs[2].begin, 9);
    EXPECT_EQ(runs[2].end, 10) << "a run touching the right edge";

    // Ink is whatever differs from the given background, in any colour. Columns 2 to 9 and rows 1
    // to 3 hold some, so the exclusive right and bottom edges are 10 and 4.
    const Rect ink = inkBounds(image, {0, 0, 10, 4}, 0x111111);
    EXPECT_EQ(ink.x, 2);
    EXPECT_EQ(ink.y, 1);
    EXPECT_EQ(ink.right(), 10);
    EXPECT_EQ(ink.bottom(), 4);
    // This area covers columns 0-5 of rows 2-3 and stops one column short of the pixel at (6, 3).
    EXPECT_TRUE(inkBounds(image, {0, 2, 6, 2}, 0x111111).empty());

    const auto bad = firstPixelNot(image, {0, 2, 10, 2}, 0x111111);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->x, 6);
    EXPECT_EQ(bad->y, 3);
    // The rectangle spans columns -5 to 1 and rows -5 to 0; clipping leaves (0, 0) and (1, 0),
    // both background. Pixels outside the image must neither be read nor count as a difference.
    EXPECT_FALSE(firstPixelNot(image, {-5, -5, 7, 6}, 0x111111)) << "clipped to the image";
    // Three pixels from the long run and one from each short one; the oversized rectangle is
    // clipped.
    EXPECT_EQ(countPixels(image, {0, 0, 100, 100}, 0xaaaaaa), 5);
}

// ---- Servers ----

TEST(XvfbTest, ParallelServersGetTheirOwnDisplays)
{
    // Both servers live until the end of the test, so the second has to choose its number while
    // the first one's is taken.
    Xvfb first;
    Xvfb second;
    EXPECT_NE(first.displayNumber(), second.displayNumber());
    XClient a(first.displayName());
    XClient b(second.displayName());
    // 1920x1200 is the screen a server gets when no options are passed.
    EXPECT_EQ(a.screenWidth(), 1920);
    EXPECT_EQ(a.screenHeight(), 1200);
}

TEST(XvfbTest, OptionsReachTheServer)
{
    XvfbOptions options;
    options.width = 1024;
    options.height = 768;
    options.dpi = 192;
    // Xvfb's "-extension" switch turns the named extension off.
    options.extraArgs = {"-extension", "GLX"};
    Xvfb server(options);
    XClient x(server.displayName());
    EXPECT_EQ(x.screenWidth(), 1024);
    EXPECT_EQ(x.screenHeight(), 768);
    // 1024 pixels at 192 dpi are 1024 * 25.4 / 192 = 135.5 mm. The server reports whole
    // millimetres, hence the tolerance of 1.
    EXPECT_NEAR(x.screenWidthMm(), 1024 * 25.4 / 192, 1.0);
    EXPECT_FALSE(x.hasExtension("GLX"));

    // The control: a server with default options does have GLX, so its absence above comes from
    // extraArgs.
    Xvfb plain;
    XClient y(plain.displayName());
    EXPECT_TRUE(y.hasExtension("GLX"));
}

TEST(XvfbTest, StopEndsTheServer)
{
    Xvfb server;
    // Kept before stop(), because the check below needs the number once the server has ended.
    const pid_t pid = server.pid();
    EXPECT_TRUE(server.stop()) << "SIGTERM was not enough";
    EXPECT_FALSE(server.running());
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still counts as
    // existing, so -1 also proves that stop() reaped the server.
    EXPECT_EQ(kill(pid, 0), -1) << "the server process is still there";
}

TEST(XvfbTest, BadArgumentsThrowWithTheServersMessage)
{
    XvfbOptions options;
    options.extraArgs = {"-no-such-option"};
    // The braces matter: as a statement, Xvfb(options) would declare a new default-constructed
    // variable named options, which starts normally and throws nothing.
    EXPECT_THROW(Xvfb{options}, std::runtime_error);
}

// ---- The X client, on the stand-in ----

using XClientTest = AppFixture;

TEST_F(XClientTest, ReadsTheWindowsProperties)
{
    auto o = stubOptions();
    // The stub's window takes the instance part of WM_CLASS from this variable.
    o.env["RESOURCE_NAME"] = "stub-instance";
    // A fatal failure inside a helper returns from that helper only. The wrapper stops the test
    // too, which would otherwise go on without a window.
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    EXPECT_EQ(x().title(window()), kStubTitle);
    const auto c = x().windowClass(window());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->instance, "stub-instance");
    EXPECT_EQ(c->className, kStubTitle);
    const auto hints = x().sizeHints(window());
    // hasMax must be false: the window sets a minimum size but leaves growth unlimited.
    EXPECT_TRUE(hints.present && hints.hasMin && !hints.hasMax);
    EXPECT_EQ(hints.minWidth, 426);
    EXPECT_EQ(hints.minHeight, 169);
    const auto g = x().geometry(window());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 900);
    EXPECT_EQ(g->height, 600);
}

TEST_F(XClientTest, FindWindowGivesUpAtTheDeadline)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    // The clock starts once the window is up, so that only the failing search is timed.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(x().findWindow("Nothing like this", 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    // The real title is a prefix of this string, so a comparison made the wrong way round, or only
    // over the shorter length, would match. The window is already up, so a deadline of zero is
    // enough.
    EXPECT_FALSE(x().findWindow("Brimlark 5eedcabX", 0ms)) << "a prefix longer than the title";
}

TEST_F(XClientTest, CapturesThePixels)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    // A window can be found before its first frame is drawn. Waiting for two known pixels, one in
    // the black line and one near the top-left corner, keeps the checks below off a half-drawn
    // window.
    const auto drawn = waitForPixels(
        [](const Image& i) { return i.at(4, 44) == 0x000000 && i.at(10, 10) == 0x28292e; }, 10s);
    ASSERT_TRUE(imageCheck(drawn.met, drawn.last, "stub drawn"));
    EXPECT_EQ(drawn.last.width(), 900);
    EXPECT_EQ(drawn.last.height(), 600);
    EXPECT_EQ(drawn.last.at(kEmpty.x, kEmpty.y), kStubBackground);
    // The black line ends at column 895, with background from 896 on. Checking both sides of the
    // edge catches a capture shifted by a single column.
    EXPECT_EQ(drawn.last.at(895, 44), 0x000000u);
    EXPECT_EQ(drawn.last.at(896, 44), kStubBackground);
}

TEST_F(XClientTest, CapturesOneAreaIntoAnEarlierCapture)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    const auto drawn = waitForPixels([](const Image& i) { return i.at(4, 44) == 0x000000; }, 10s);
    ASSERT_TRUE(imageCheck(drawn.met, drawn.last, "stub drawn"));
    Image before = drawn.last;
    // The mark exists in the image alone, not in the window, so it survives only if the copy
    // leaves this pixel untouched.
    before.set(kEmpty.x, kEmpty.y, 0x123456);  // outside the area: must stay as it is
    // Covers columns 840-879 and rows 52-59, so it includes row 56, which the wait below samples.
    const Rect button{kDownload1.x - 20, 52, 40, 8};  // above the caption

    x().movePointer(window(), kDownload1.x, kDownload1.y);
    // Only the given area is refreshed on top of `before`, so the condition must look at a pixel
    // inside it; one outside would never change.
    const auto hovered = waitForPixelsIn(x(), window(), before, button, [&](const Image& i) {
        return i.at(kDownload1.x, 56) == kStubHover;
    }, 10s);
    ASSERT_TRUE(imageCheck(hovered.met, hovered.last, "hover seen in the area"));
    EXPECT_EQ(hovered.last.at(kEmpty.x, kEmpty.y), 0x123456u) << "a pixel outside the area changed";
    // The area's first and last pixels, (840, 52) and (879, 59), show that it was copied right up
    // to its edges; right() and bottom() are exclusive.
    EXPECT_EQ(hovered.last.at(button.x, button.y), kStubHover);
    EXPECT_EQ(hovered.last.at(button.right() - 1, button.bottom() - 1), kStubHover);

    Image smaller(100, 100);
    EXPECT_FALSE(x().captureArea(window(), button, smaller)) << "an image of another size";
    // A refused image must come back unchanged, not partly written.
    EXPECT_EQ(smaller, Image(100, 100));
}

TEST_F(XClientTest, PointerInputReachesTheWindowAtWindowCoordinates)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    x().movePointer(window(), kDownload1.x, kDownload1.y);
    // The hover colour appears only if the window's coordinates were translated to the root
    // correctly, and it is checked before any click relies on that.
    const auto hovered = waitForPixels(
        [](const Image& i) { return i.at(kDownload1.x, 55) == kStubHover; }, 10s);
    EXPECT_TRUE(imageCheck(hovered.met, hovered.last, "hover shown"));
    // Button 3 goes first: if the stub reacted to it, a line of its own would come before the left
    // click's, and the exact comparison below would fail.
    x().click(window(), kDownload1.x, kDownload1.y, 3);
    x().click(window(), kDownload1.x, kDownload1.y);
    EXPECT_TRUE(app().waitForOut([](const std::string& out) { return !out.empty(); }, 10s));
    EXPECT_EQ(app().out(), "Downloading AtlasLoot...\n");
}

TEST_F(XClientTest, KeysWithAndWithoutShift)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    x().tapKey(XK_Tab, true);  // from no focus, back to the last button
    x().tapKey(XK_space);
    x().tapKey(XK_Tab);  // wraps to the first
    x().tapKey(XK_space);
    // The two taps show on different streams, the last button's on stdout and the first one's on
    // stderr, so each stream needs its own wait before it is compared.
    EXPECT_TRUE(app().waitForOut([](const std::string& out) { return !out.empty(); }, 10s));
    EXPECT_TRUE(app().waitForErr([](const std::string& err) { return !err.empty(); }, 10s));
    EXPECT_EQ(app().out(), "Downloading Deadly Boss Mods...\n");
    EXPECT_EQ(app().err(), "Refresh\n");
}

TEST_F(XClientTest, DeleteWindowMessageClosesTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    x().sendDeleteWindow(window());
    const auto status = session().waitExit(10s);
    ASSERT_TRUE(status);
    // Both parts count: a stub killed by a signal or by a lost connection would not end with a
    // normal exit and status 0.
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    // The test's own connection outlives the stub. The server destroys a client's windows when it
    // notices the closed connection, which may be a moment after the exit, hence the polling.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !x().exists(window()); }, 5s));
}

TEST_F(XClientTest, WaitForPixelsReportsTheLastCaptureWhenNotMet)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    const auto before = std::chrono::steady_clock::now();
    const auto never = waitForPixels([](const Image& i) { return i.at(0, 0) == 0x123456; }, 200ms);
    EXPECT_FALSE(never.met);
    // An unmet condition must use up the whole deadline; giving up early would make slow machines
    // fail.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(never.last.width(), 900) << "the last capture comes back for the report";
}

TEST_F(XClientTest, SavedImagesLandInTheWorkingDirectory)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(stubOptions(), "Brimlark "));
    const Image image = capture();
    // The name holds a slash and a space. The slash must not turn into a subdirectory, and the
    // checks below expect a file right in the working directory with no space in its path.
    const std::string path = saveImage(image, "check/with spaces");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::current_path());
    EXPECT_EQ(path.find(' '), std::string::npos);
    const auto loaded = Image::loadPpm(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, image);
}

// ---- Sessions ----

TEST(AppSessionTest, FinishReportsAndKillsWhatTheProgramLeftBehind)
{
    auto o = stubOptions();
    // Makes the stub start a child that stays behind when the stub itself ends.
    o.env["STUB_LEAVE_CHILD"] = "1";
    AppSession session(o);
    ASSERT_TRUE(session.waitForWindow("Brimlark ", 30s));
    const auto problems = session.finish();
    // Fatal, because problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("was left running"), std::string::npos) << problems[0];
    // finish() has to clear up as well as report: neither the program, nor its server, nor the
    // orphan may remain.
    EXPECT_TRUE(childProcesses().empty());
}

TEST(AppSessionTest, DeclaredHelpersAreLeftToTheTest)
{
    // A helper started before the session, and an orphan of the program: only
    // the orphan is a leftover.
    testsupport::SpawnOptions sleeper;
    sleeper.argv = {"/bin/sleep", "60"};
    testsupport::Process helper(sleeper);
    auto o = stubOptions();
    o.env["STUB_LEAVE_CHILD"] = "1";
    // Pids listed here are neither reported nor killed by finish().
    o.helpers = {helper.pid()};
    AppSession session(o);
    ASSERT_TRUE(session.waitForWindow("Brimlark ", 30s));
    const auto problems = session.finish();
    ASSERT_EQ(problems.size(), 1u);
    // The helper is a sleep, so a report naming "(sleep)" would mean that the helper was taken for
    // the leftover instead of the stub's orphan.
    EXPECT_EQ(problems[0].find("(sleep)"), std::string::npos) << problems[0];
    EXPECT_TRUE(helper.running());
    // The helper is now the only child, so everything the session started is gone while the helper
    // still runs.
    const auto children = childProcesses();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, helper.pid());
}

TEST(AppSessionTest, ChildrenDieWithATestThatDies)
{
    // A test that aborts (a sanitizer report ends it) runs no destructors:
    // its servers and the program must still not outlive it.
    int pidPipe[2];
    // The pipe carries the sleeper's pid out of the forked test, whose memory this process cannot
    // see.
    ASSERT_EQ(pipe(pidPipe), 0);
    const pid_t test = fork();
    ASSERT_NE(test, -1);
    if (test == 0) {
        close(pidPipe[0]);
        testsupport::SpawnOptions sleeper;
        sleeper.argv = {"/bin/sleep", "60"};
        sleeper.out = sleeper.err = testsupport::Stream::Null;
        // Never deleted, so no destructor can end the sleep; only the death of its parent can.
        auto* leaked = new testsupport::Process(sleeper);
        const pid_t pid = leaked->pid();
        (void)!write(pidPipe[1], &pid, sizeof pid);
        _exit(0);
    }
    // With this write end still open, the read below would block for ever if the child died before
    // writing, instead of returning 0.
    close(pidPipe[1]);
    pid_t sleeperPid = -1;
    // Only remembered here and asserted after waitpid(), so that the forked child is reaped even
    // when the read fails.
    const bool read = ::read(pidPipe[0], &sleeperPid, sizeof sleeperPid) == sizeof sleeperPid;
    close(pidPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(test, &status, 0), test);
    ASSERT_TRUE(read && sleeperPid > 0);
    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [&] {
        // No stat file means that the process is gone altogether.
        std::ifstream stat("/proc/" + std::to_string(sleeperPid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        // The command name stands in brackets and may itself hold spaces or brackets, so the state
        // is located from the last one: in "123 (sleep) Z 1" it is two characters after the ')'.
        const auto close = line.rfind(')');
        return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
    };
    EXPECT_TRUE(testsupport::waitUntil(ended, 10s)) << "sleep " << sleeperPid << " outlived its test";
    // Cleans up after a failure. ended() is asked again so that no signal goes to a pid that has
    // gone in the meantime.
    if (!ended())
        kill(sleeperPid, SIGKILL);
}

TEST(AppSessionTest, CleanProgramLeavesNothing)
{
    AppSession session(stubOptions());
    ASSERT_TRUE(session.waitForWindow("Brimlark ", 30s));
    // The stub answers SIGTERM with an orderly exit and status 0, not with death by the signal.
    const auto status = session.end(SIGTERM, 10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
    EXPECT_TRUE(session.finish().empty());
    EXPECT_TRUE(childProcesses().empty());
}

TEST(AppSessionTest, EnvironmentDefaultsAndOverrides)
{
    auto o = stubOptions();
    // nullopt removes the variable, here overriding the session's default, which points the
    // program at its own server.
    o.env["DISPLAY"] = std::nullopt;
    AppSession session(o);
    const auto status = session.waitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1);
    // The message proves that the variable was absent; a wrong display would also make the program
    // fail, but with another complaint.
    EXPECT_NE(session.app().err().find("DISPLAY environment variable is missing"), std::string::npos);
    EXPECT_TRUE(session.finish().empty());
}

// Run from a terminal of a desktop session, the test's own environment names
// that desktop: none of it reaches a child unless the test sets it.
TEST(ProcessTest, ChildrenGetOnlyTheEnvironmentTheTestMeans)
{
    const std::map<std::string, std::string> session = {
        {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"AT_SPI_BUS_ADDRESS", "unix:path=/run/user/1000/at-spi/bus"}, {"LARK_SCALE", "2"}};
    // nullopt records a variable that was not set, so that it is unset again afterwards instead of
    // being left empty.
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : session) {
        const char* old = std::getenv(name.c_str());
        // Copied into a string at once, because the setenv() below may invalidate the pointer from
        // getenv().
        saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }
    testsupport::SpawnOptions o;
    o.argv = {"/usr/bin/env"};
    o.env = {{"DISPLAY", ":7"}};
    testsupport::Process env(o);
    const auto status = env.waitExit(10s);
    // The process may exit with output still in the pipe; draining it makes out() complete.
    env.drain();
    // Restored before the first assertion, so that a failure cannot leave the made-up desktop in
    // place for later tests.
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ASSERT_TRUE(status && status->exited && status->code == 0);
    std::map<std::string, std::string> got;
    std::istringstream lines(env.out());
    for (std::string line; std::getline(lines, line);) {
        // Split at the first '=', since values may contain more:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus" must keep its whole value.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            got[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(got["DISPLAY"], ":7");
    for (const auto& [name, value] : session) {
        if (name != "DISPLAY") {
            EXPECT_EQ(got.count(name), 0u) << name << " reached the child";
        }
    }
    // Shows that the environment is filtered and not simply emptied: ordinary variables still
    // reach the child.
    EXPECT_EQ(got["PATH"], std::getenv("PATH"));
}

// ---- Sanitizer reports of children ----

// The sanitizer of this build: "address", "thread" or empty.
constexpr std::string_view kSanitizer = BRIMLARK_SANITIZE;

// Installs a sink that keeps the messages, and puts the previous one back.
class CollectedReports {
public:
    CollectedReports()
        : previous_(testsupport::setChildReportSink(
              [this](const std::string& message) { messages.push_back(message); }))
    {
    }
    ~CollectedReports() { testsupport::setChildReportSink(previous_); }
    // The installed sink holds this object's address, and a copy's destructor would put the
    // previous sink back a second time.
    CollectedReports(const CollectedReports&) = delete;
    CollectedReports& operator=(const CollectedReports&) = delete;

    std::vector<std::string> messages;

private:
    testsupport::ChildReportSink previous_;
};

// The stand-in without a display, committing `fault` as it gives up: it
// reports the missing display on stderr and exits with status 1.
testsupport::SpawnOptions faultyStub(const char* fault)
{
    testsupport::SpawnOptions o;
    o.argv = {E2E_STUB_PROGRAM};
    // With no display the stub gives up before opening a window, so these tests need no server.
    o.env = {{"DISPLAY", std::nullopt}, {"STUB_FAULT", fault}};
    return o;
}

// The fault the next runFaultyStub() commits (EXPECT_NONFATAL_FAILURE's
// statement cannot see local variables).
const char* faultToCommit = "";

// Runs the faulty stand-in to its end, with the test's own report sink.
void runFaultyStub()
{
    testsupport::Process stub(faultyStub(faultToCommit));
    stub.waitExit(30s);
}

// One row of kFaults; a row runs only in the build whose sanitizer equals its `sanitizer`.
struct FaultCase {
    const char* fault;      // STUB_FAULT
    const char* sanitizer;  // the build that catches it
    const char* report;     // what its report says
};

// GoogleTest finds this by argument-dependent lookup; without it, failure messages would show the
// struct as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.fault;
}

// "undefined" is listed under "address" because that build reports undefined behaviour as well.
const FaultCase kFaults[] = {
    {"heap-overflow", "address", "heap-buffer-overflow"},
    {"leak", "address", "detected memory leaks"},
    {"undefined", "address", "signed integer overflow"},
    {"race", "thread", "data race"},
};

class ChildFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(ChildFaultTest, FailsTheTestThatStartedTheChild)
{
    const FaultCase& c = GetParam();
    // Compares text, not pointers, since kSanitizer is a string_view. In a build without a
    // sanitizer every case is skipped.
    if (kSanitizer != c.sanitizer)
        GTEST_SKIP() << "caught in the " << c.sanitizer << " build only";
    faultToCommit = c.fault;
    // Passes only if the statement causes exactly one non-fatal failure whose message contains
    // c.report; none, or two, fails this test.
    EXPECT_NONFATAL_FAILURE(runFaultyStub(), c.report);
}

INSTANTIATE_TEST_SUITE_P(Faults, ChildFaultTest, testing::ValuesIn(kFaults),
                         [](const auto& param) {
                             std::string name = param.param.fault;
                             // GoogleTest allows only letters, digits and underscores in test
                             // names, so "heap-overflow" becomes "heap_overflow".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ChildReportTest, TheReportIsKeptInAFileAndStaysOffTheChildsStderr)
{
    if (kSanitizer.empty())
        GTEST_SKIP() << "needs a sanitizer build";
    CollectedReports reports;
    std::string err;
    {
        // Picks a fault that the current build can catch: a race for the thread sanitizer, a leak
        // otherwise.
        testsupport::Process stub(faultyStub(kSanitizer == "thread" ? "race" : "leak"));
        ASSERT_TRUE(stub.waitExit(30s));
        stub.drain();
        err = stub.err();
    }
    // Compared as a whole, so a single sanitizer line on stderr would fail it.
    EXPECT_EQ(err, "X11: The DISPLAY environment variable is missing\n");
    ASSERT_EQ(reports.messages.size(), 1u);
    const std::string& message = reports.messages[0];
    EXPECT_TRUE(message.starts_with("sanitizer report from e2e_stub_app (pid ")) << message;
    const auto from = message.find(" kept in ");
    const auto to = message.find(":\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << message;
    // " kept in " is 9 characters long, so the path starts at from + 9 and ends just before the
    // colon.
    const std::filesystem::path file = message.substr(from + 9, to - from - 9);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Checked first, because an empty text is found in any string and the next check would then
    // pass without a report.
    EXPECT_NE(text.str(), "") << "the report file " << file << " is gone or empty";
    EXPECT_NE(message.find(text.str()), std::string::npos) << "the message holds the report";
    // Removes the report's directory too, since one that holds a report stays after the child has
    // gone.
    std::filesystem::remove_all(file.parent_path());
}

TEST(ChildReportTest, ACleanChildReportsNothing)
{
    CollectedReports reports;
    testsupport::Process stub(faultyStub(""));
    const auto status = stub.waitExit(30s);
    ASSERT_TRUE(status);
    // Status 1 is the stub's normal answer to the lack of a display, so a plain failure exit must
    // not count as a sanitizer report.
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_TRUE(reports.messages.empty());
}

TEST(ChildReportTest, OptionsGainALogPathAndKeepTheirOwn)
{
    // Declared outside the block, because the path is checked again after `reports` is destroyed.
    std::string directory;
    {
        testsupport::ChildReports reports;
        directory = reports.directory();
        EXPECT_TRUE(std::filesystem::is_directory(directory));
        // Three starting points: options already set, a variable to be unset, and one set but
        // empty. LSAN_OPTIONS is left out on purpose, so redirect() has to add it.
        std::map<std::string, std::optional<std::string>> env = {
            {"ASAN_OPTIONS", "detect_leaks=1"}, {"TSAN_OPTIONS", std::nullopt},
            {"UBSAN_OPTIONS", ""}};
        reports.redirect(env);
        const std::string logPath = "log_path=" + directory + "/report";
        // Existing options come first, joined by a colon; with none, as in the next two checks, no
        // stray colon may appear.
        EXPECT_EQ(env["ASAN_OPTIONS"], "detect_leaks=1:" + logPath);
        EXPECT_EQ(env["TSAN_OPTIONS"], logPath);
        EXPECT_EQ(env["UBSAN_OPTIONS"], logPath);
        // Only the end is checked, so other options may stand before the log path.
        EXPECT_TRUE(env["LSAN_OPTIONS"]->ends_with(logPath));
        // No child has written a report, so there is nothing to deliver.
        EXPECT_EQ(reports.deliver("nobody"), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(directory)) << "an empty report directory is removed";
}
