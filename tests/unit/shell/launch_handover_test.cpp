// What a launcher hands over is taken out of the environment once read, the
// window system's launch id is chosen from it, and the X11 "remove" message
// that ends the launch is escaped and cut into client messages as the
// startup-notification protocol reads them.
#include "window/launch_handover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lark::detail {
namespace {

struct TakeCase {
    const char* name;
    const char* startupId;  // nullptr: unset
    const char* token;      // nullptr: unset
    std::optional<std::string> takenStartupId;
    std::optional<std::string> takenToken;
};

void PrintTo(const TakeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets `name` to `value`, or unsets it for nullptr.
void put(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

class TakeLaunchHandoverTest : public testing::TestWithParam<TakeCase> {};

TEST_P(TakeLaunchHandoverTest, ReadsAndUnsetsBoth)
{
    const TakeCase& c = GetParam();
    put("DESKTOP_STARTUP_ID", c.startupId);
    put("XDG_ACTIVATION_TOKEN", c.token);
    const LaunchHandover handover = takeLaunchHandover();
    EXPECT_EQ(handover.startupId, c.takenStartupId);
    EXPECT_EQ(handover.activationToken, c.takenToken);
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeLaunchHandoverTest,
    testing::Values(
        TakeCase{"neither", nullptr, nullptr, std::nullopt, std::nullopt},
        TakeCase{"x11", "launcher-42-host-brimlark-0_TIME1234", nullptr,
                 "launcher-42-host-brimlark-0_TIME1234", std::nullopt},
        // GIO hands a Wayland token over as both.
        TakeCase{"gioOnWayland", "tok3n", "tok3n", "tok3n", "tok3n"},
        TakeCase{"emptyIsNone", "", "", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<TakeCase>& c) { return c.param.name; });

TEST(LaunchIdFor, TakesTheTokenOnWaylandAndElseTheStartupId)
{
    const auto some = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    const struct {
        const char* startupId;  // nullptr: not handed over
        const char* token;
        WindowSystem system;
        const char* launchId;
    } cases[] = {
        {nullptr, nullptr, WindowSystem::X11, nullptr},
        {nullptr, nullptr, WindowSystem::Wayland, nullptr},
        {"id", nullptr, WindowSystem::X11, "id"},
        // An X11 launcher's, or an older GIO's: the token under the old name.
        {"id", nullptr, WindowSystem::Wayland, "id"},
        {"same", "same", WindowSystem::X11, "same"},
        {"same", "same", WindowSystem::Wayland, "same"},
        // Where they differ, each window system takes its own.
        {"id", "token", WindowSystem::X11, "id"},
        {"id", "token", WindowSystem::Wayland, "token"},
        // A token is no startup id: X11 has nothing to end.
        {nullptr, "token", WindowSystem::X11, nullptr},
        {nullptr, "token", WindowSystem::Wayland, "token"},
    };
    for (const auto& c : cases) {
        const LaunchHandover handover{some(c.startupId), some(c.token)};
        EXPECT_EQ(launchIdFor(c.system, handover), some(c.launchId))
            << (c.system == WindowSystem::X11 ? "X11" : "Wayland") << ", startup id "
            << (c.startupId ? c.startupId : "none") << ", token " << (c.token ? c.token : "none");
    }
}

TEST(StartupRemoveMessage, EscapesSpacesQuotesAndBackslashes)
{
    using namespace std::string_literals;
    EXPECT_EQ(startupRemoveMessage("gio-1_TIME5"), "remove: ID=gio-1_TIME5\0"s);
    EXPECT_EQ(startupRemoveMessage(R"(a b"c\d)"), "remove: ID=a\\ b\\\"c\\\\d\0"s);
}

TEST(StartupMessagePieces, CutsTwentyBytesAndPadsTheLast)
{
    const struct {
        std::size_t size;
        std::size_t pieces;
    } cases[] = {{1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}};
    for (const auto& c : cases) {
        std::string message;
        for (std::size_t i = 0; i < c.size; ++i)
            message += static_cast<char>('a' + i % 26);
        const auto pieces = startupMessagePieces(message);
        ASSERT_EQ(pieces.size(), c.pieces) << c.size;
        std::string joined;
        for (const auto& piece : pieces)
            joined.append(piece.data(), piece.size());
        EXPECT_EQ(joined, message + std::string(c.pieces * 20 - c.size, '\0')) << c.size;
    }
}

}  // namespace
}  // namespace lark::detail
