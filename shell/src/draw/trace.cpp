/*
 * Formats each trace into a fixed stack buffer and hands it over, line feed included, in one call.
 */
#include "draw/trace.h"

#include "settings.h"

#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lark::detail {

bool tracing()
{
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool on = [] {
        const char* v = std::getenv(kTraceSetting);
        return v && *v;
    }();
    return on;
}

void trace(const char* format, ...)
{
    if (!tracing())
        return;
    char line[512] = "lark: ";
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line + 6, sizeof line - 7, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length: n = 600 gives min(510, 606) = 510, so 504
    // characters stay and the line feed replaces the terminator.
    const size_t len = std::min(sizeof line - 2, 6 + static_cast<size_t>(n));
    line[len] = '\n';
    platform::printErrorLine({line, len + 1});
}

}  // namespace lark::detail
