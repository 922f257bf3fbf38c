// Makes each sanitizer report of a child a failure of the running test.
#include "child_reports.h"

#include <gtest/gtest.h>

namespace {

// Installs the sink before main() runs.
[[maybe_unused]] const bool installed = [] {
    testsupport::setChildReportSink([](const std::string& message) { ADD_FAILURE() << message; });
    return true;
}();

}  // namespace
