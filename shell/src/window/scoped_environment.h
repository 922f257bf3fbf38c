// An environment variable set for the windowing system's libraries while
// they start (libdecor's plugin folder, Mesa's software renderer's threads)
// and put back exactly as it was afterwards (unset, empty or a value), so
// that the program's children see the user's environment.
//
// It changes the process's environment, which no other thread may read at
// the same time: make and destroy it only while the program has no other
// thread (the Application and its window are made before any).
#pragma once

#include <optional>
#include <string>

namespace lark::detail {

class ScopedEnvironment {
public:
    // Sets `name` to `value` until destruction.
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // The variable's value as the user left it; nullopt when unset.
    static std::optional<std::string> current(const std::string& name);

private:
    std::string name_;
    std::optional<std::string> previous_;
    bool set_ = false;
};

}  // namespace lark::detail
