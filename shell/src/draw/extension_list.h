// Reading the extension lists that GL, GLX and EGL give as one string.
#pragma once

#include <cstring>

namespace lark::detail {

// Whether the space-separated list names `name` as a whole word; a null list
// names nothing.
inline bool hasExtension(const char* list, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)); p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

}  // namespace lark::detail
