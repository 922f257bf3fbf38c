// The client's top-level window as a window manager sees it: title, class,
// size and size hints.
#include "brimlark_fixture.h"

#include <fstream>
#include <optional>
#include <regex>

using namespace layout;

namespace {

// Used with regex_match, which must match the whole title: a six- or eight-digit revision, an
// uppercase digit or text after the revision fails.
const std::regex kTitlePattern("Brimlark [0-9a-f]{7}");

// The value of the first StartupWMClass line of the launcher entry at `path`;
// nullopt when the file cannot be read or has no such line.
std::optional<std::string> startupWmClass(const std::string& path)
{
    // A file that cannot be opened makes the first getline fail, so it ends in the same nullopt as
    // a file without the key.
    std::ifstream in(path);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests the start of the line alone, so "#StartupWMClass=x" does not
        // count. The rest of the line is returned as it stands, trailing blanks included.
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return std::nullopt;
}

}  // namespace

using WindowTest = BrimlarkTest;

TEST_F(WindowTest, TitleIsNameAndSevenHexRevision)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string title = x().title(window());
    EXPECT_TRUE(std::regex_match(title, kTitlePattern)) << "title: \"" << title << "\"";
    expectCleanEnd("", "");
}

TEST_F(WindowTest, Is900By600AtScaleOne)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto g = x().geometry(window());
    // The geometry is an optional: the test must stop here when it is unset, before the lines
    // below dereference it.
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, kWidth);
    EXPECT_EQ(g->height, kHeight);
    expectCleanEnd("", "");
}

TEST_F(WindowTest, DoubleScaleDoublesThePixelSize)
{
    auto o = options();
    o.env["LARK_SCALE"] = "2";
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    const auto g = x().geometry(window());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 2 * kWidth);
    EXPECT_EQ(g->height, 2 * kHeight);
    // The window can have its size before the client has painted it, so the capture is polled. The
    // pixel checked is the last one of the doubled window, the bottom right corner: a frame
    // painted at single size would not reach it.
    const auto drawn = waitForPixels(
        [](const e2e::Image& i) { return i.at(2 * kWidth - 1, 2 * kHeight - 1) == kBackground; },
        kPixelDeadline);
    EXPECT_TRUE(imageCheck(drawn.met, drawn.last, "first frame at scale 2"));
    expectCleanEnd("", "");
}

TEST_F(WindowTest, MinimumSizeHintAndNoMaximum)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto hints = x().sizeHints(window());
    ASSERT_TRUE(hints.present) << "no WM_NORMAL_HINTS";
    // The minimum is checked for presence first, so that the ranges below do not judge values that
    // no hint has set.
    ASSERT_TRUE(hints.hasMin) << "no minimum size";
    // The width may lie anywhere from 380 to 480, both included, while the height must be exact.
    EXPECT_GE(hints.minWidth, 380);
    EXPECT_LE(hints.minWidth, 480);
    EXPECT_EQ(hints.minHeight, 169);
    EXPECT_FALSE(hints.hasMax) << "maximum " << hints.maxWidth << "x" << hints.maxHeight;
    expectCleanEnd("", "");
}

TEST_F(WindowTest, CommandLineArgumentsChangeNothing)
{
    auto o = options();
    // The list mixes options, a path and an empty string. Had "--scale=2" any effect, the size
    // below would come out doubled.
    o.args = {"--help", "--version", "-v", "--scale=2", "/nonexistent/file", ""};
    ASSERT_NO_FATAL_FAILURE(launch(o));
    EXPECT_TRUE(std::regex_match(x().title(window()), kTitlePattern));
    const auto g = x().geometry(window());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, kWidth);
    EXPECT_EQ(g->height, kHeight);
    // The fourth toolbar fill must still end at the content's right edge, which shows that the
    // layout inside the window is unchanged too.
    EXPECT_EQ(found_.toolbar[3].right(), kContentRight);
    expectCleanEnd("", "");
}

// The launcher entry groups the window under itself by its class.
TEST_F(WindowTest, ClassIsTheLauncherEntrysStartupWmClass)
{
    const std::string entry = desktopEntry();
    // Checked before the client is launched, so a build without the entry skips with nothing
    // started.
    if (entry.empty())
        GTEST_SKIP() << "no launcher entry is built";
    const auto wmClass = startupWmClass(entry);
    ASSERT_TRUE(wmClass) << "no StartupWMClass in " << entry;
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto windowClass = x().windowClass(window());
    ASSERT_TRUE(windowClass) << "no WM_CLASS";
    EXPECT_EQ(windowClass->className, *wmClass) << entry;
    expectCleanEnd("", "");
}

// In both optionals nullopt and "" mean different things: an empty resourceName sets the variable
// to nothing, a nullopt leaves it out of the environment the test adds.
struct ClassCase {
    const char* name;
    std::optional<std::string> resourceName;  // nullopt: not set
    std::optional<std::string> instance;      // nullopt: the title
};

// Shows the case by its name in failure messages.
void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowClassTest : public BrimlarkTest, public testing::WithParamInterface<ClassCase> {};

TEST_P(WindowClassTest, InstanceAndClass)
{
    const ClassCase& c = GetParam();
    auto o = options();
    if (c.resourceName)
        o.env["RESOURCE_NAME"] = *c.resourceName;
    ASSERT_NO_FATAL_FAILURE(launch(o));
    const std::string title = x().title(window());
    const auto windowClass = x().windowClass(window());
    ASSERT_TRUE(windowClass) << "no WM_CLASS";
    // The title holds the revision, so the expected instance cannot be written into the case and
    // is taken from the running window.
    EXPECT_EQ(windowClass->instance, c.instance.value_or(title));
    // The class is the title in all four cases: RESOURCE_NAME may change the instance alone.
    EXPECT_EQ(windowClass->className, title);
    expectCleanEnd("", "");
}

// The case names become part of the test names, where GoogleTest wants them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ResourceName, WindowClassTest,
    testing::Values(ClassCase{"Unset", std::nullopt, std::nullopt},
                    ClassCase{"Empty", "", std::nullopt},
                    ClassCase{"Set", "lark-test", "lark-test"},
                    ClassCase{"SetWithSpaces", "my lark", "my lark"}),
    [](const testing::TestParamInfo<ClassCase>& c) { return c.param.name; });
