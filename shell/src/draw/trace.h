// Debug traces of the shell, written to standard error only when the
// environment variable LARK_TRACE is set and not empty.
#pragma once

namespace lark::detail {

bool tracing();
// printf-style; one line, "lark: " in front and a line feed added.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lark::detail
