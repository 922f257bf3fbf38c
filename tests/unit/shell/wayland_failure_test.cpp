// What the diagnostic says after "lost the connection to the Wayland
// compositor": nothing more when the compositor went away, the compositor's
// own reason for a protocol error, libwayland's line for anything else.
#include "window/wayland_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lark::detail {
namespace {

struct FailureCase {
    const char* name;
    WaylandFailure failure;
    const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaylandFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(WaylandFailureTest, Describes)
{
    EXPECT_EQ(describeWaylandFailure(GetParam().failure), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandFailureTest,
    testing::Values(
        FailureCase{"compositorDied", {EPIPE, "", 0, 0, ""}, ""},
        FailureCase{"connectionReset", {ECONNRESET, "", 0, 0, "an older line"}, ""},
        FailureCase{"protocolErrorWithItsLine",
                    {EPROTO, "xdg_wm_base", 16, 4,
                     "xdg_wm_base#16: error 4: wrong configure serial: 4294967295"},
                    ": protocol error 4 on xdg_wm_base#16: wrong configure serial: 4294967295"},
        FailureCase{"protocolErrorLineOfOlderLibwayland",
                    {EPROTO, "wl_surface", 3, 2, "wl_surface@3: error 2: buffer too large"},
                    ": protocol error 2 on wl_surface#3: buffer too large"},
        // A line about another object or code is not this error's: only
        // what libwayland's answer itself says is told.
        FailureCase{"protocolErrorWithAnotherObjectsLine",
                    {EPROTO, "xdg_wm_base", 16, 4, "xdg_wm_base#160: error 4: other"},
                    ": protocol error 4 on xdg_wm_base#16"},
        FailureCase{"protocolErrorWithAnotherCodesLine",
                    {EPROTO, "xdg_wm_base", 16, 4, "xdg_wm_base#16: error 40: other"},
                    ": protocol error 4 on xdg_wm_base#16"},
        FailureCase{"protocolErrorWithoutLine",
                    {EPROTO, "wl_display", 1, 1, ""},
                    ": protocol error 1 on wl_display#1"},
        FailureCase{"protocolErrorOnADestroyedObject",
                    {EPROTO, "", 0, 3, "[destroyed object]: error 3: gone"},
                    ": protocol error 3 on a destroyed object: gone"},
        FailureCase{"otherFailureWithLine",
                    {EINVAL, "", 0, 0, "error marshalling arguments for attach (signature ?oii)"},
                    ": error marshalling arguments for attach (signature ?oii)"},
        FailureCase{"otherFailureWithoutLine", {ENOMEM, "", 0, 0, ""}, ": Cannot allocate memory"}),
    [](const testing::TestParamInfo<FailureCase>& c) { return c.param.name; });

}  // namespace
}  // namespace lark::detail
