// Environment variables set for the windowing system's libraries as they
// start. The environment may change only while no other thread may read it
// (glibc's getenv() takes no lock): set and put back only while the program
// has no thread but the main one, before the libraries that need the
// variable have started any.
//
// A ScopedEnvironment puts its variable back exactly as it was (unset, empty
// or a value) when destroyed, so that the program's children see the user's
// environment (libdecor's plugin folder, read as GLFW starts). A variable
// that a library reads as it starts threads of its own cannot be put back
// safely: setUnlessSet() leaves it for the process's life, and the program's
// children inherit it (Mesa's software renderer reads LP_NUM_THREADS as its
// screen is made, and has a thread of its own by then even with none for
// drawing).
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

    // The variable's value now; nullopt when unset.
    static std::optional<std::string> current(const std::string& name);

private:
    std::string name_;
    std::optional<std::string> previous_;
    bool set_ = false;
};

// Sets `name` to `value` for the rest of the process's life, unless it is
// set already (to anything, empty included: the user's choice); true when it
// set it.
bool setUnlessSet(const std::string& name, const std::string& value);

}  // namespace lark::detail
