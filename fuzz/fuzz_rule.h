// The one way a fuzz target reports a broken rule: a message on stderr and an
// abort, which libFuzzer takes for a crash (and keeps the input) and the
// corpus replay for a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Aborts with `what` when `holds` is false.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzzing
