// The machine the figures were measured on, as the report names it.
#pragma once

#include <string>

namespace bench {

struct Machine {
    std::string date;     // UTC, YYYY-MM-DD HH:MM
    std::string cpu;      // model name
    int cores = 0;        // online processors
    std::string kernel;   // release
};

Machine describeMachine();

}  // namespace bench
