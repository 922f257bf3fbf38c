// A variable set for the windowing system's start comes back exactly as the
// user left it: unset, empty or a value.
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

}  // namespace
}  // namespace lark::detail
