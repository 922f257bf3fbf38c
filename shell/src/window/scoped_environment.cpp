/*
 * Overrides environment variables, either until a ScopedEnvironment is destroyed or, through
 * setUnlessSet(), for good.
 */
#include "window/scoped_environment.h"

#include <cstdlib>

namespace lark::detail {

std::optional<std::string> ScopedEnvironment::current(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The old value is looked up through name_, since `name` has been moved from; name_ must stay
// declared before previous_.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)), previous_(current(name_))
{
    set_ = setenv(name_.c_str(), value.c_str(), 1) == 0;
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (!set_)
        return;
    // A variable that was set but empty goes back to empty, not to unset.
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool setUnlessSet(const std::string& name, const std::string& value)
{
    if (ScopedEnvironment::current(name))
        return false;
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace lark::detail
