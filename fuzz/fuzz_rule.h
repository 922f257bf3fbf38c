// What the fuzz targets share. The one way a fuzz target reports a broken
// rule: a message on stderr and an abort, which libFuzzer takes for a crash
// (and keeps the input) and the corpus replay for a failed test. And where
// targets that write files every run keep them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzing {

// Aborts with `what` when `holds` is false.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

// The folder for a target's scratch files: /dev/shm, in memory, where there
// is one; the temporary folder otherwise.
inline std::filesystem::path scratchBase()
{
    return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path();
}

}  // namespace fuzzing
