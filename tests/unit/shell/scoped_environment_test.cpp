// A variable set for the windowing system's start comes back exactly as the
// user left it (unset, empty or a value), and one set for good keeps a value
// of the user's.
#include "window/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lark::detail {
namespace {

constexpr const char* kName = "LARK_SCOPED_ENVIRONMENT_TEST";

TEST(ScopedEnvironment, PutsBackWhatWasThere)
{
    const std::optional<std::string> cases[] = {std::nullopt, std::string(), std::string("/usr/lib/x")};
    for (const auto& before : cases) {
        if (before)
            setenv(kName, before->c_str(), 1);
        else
            unsetenv(kName);
        {
            const ScopedEnvironment scoped(kName, "0");
            EXPECT_EQ(ScopedEnvironment::current(kName), std::optional<std::string>("0"));
        }
        EXPECT_EQ(ScopedEnvironment::current(kName), before) << (before ? "'" + *before + "'" : "unset");
    }
    unsetenv(kName);
}

// Set for good only where the user left it unset: an empty value is the
// user's too.
TEST(SetUnlessSet, KeepsWhatTheUserSet)
{
    const struct {
        std::optional<std::string> before;
        bool set;
        std::string after;
    } cases[] = {{std::nullopt, true, "0"}, {std::string(), false, ""}, {std::string("4"), false, "4"}};
    for (const auto& c : cases) {
        if (c.before)
            setenv(kName, c.before->c_str(), 1);
        else
            unsetenv(kName);
        const std::string what = c.before ? "'" + *c.before + "'" : "unset";
        EXPECT_EQ(setUnlessSet(kName, "0"), c.set) << what;
        EXPECT_EQ(ScopedEnvironment::current(kName), std::optional<std::string>(c.after)) << what;
    }
    unsetenv(kName);
}

}  // namespace
}  // namespace lark::detail
