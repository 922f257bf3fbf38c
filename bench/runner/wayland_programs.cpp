/*
 * Maps each program of the comparison to its label, array position, clock rate and environment,
 * all without state.
 */
#include "wayland_programs.h"

namespace bench {

const char* programName(WaylandProgram program)
{
    switch (program) {
    case WaylandProgram::SwayAlone:
        return "sway alone";
    case WaylandProgram::Brimlark:
        return "Brimlark";
    case WaylandProgram::Before:
        return "Brimlark before";
    case WaylandProgram::Gtk3:
        // GTK 3 leaves the switch for the final return, so the function ends in a value on every
        // path.
        break;
    }
    return "GTK 3";
}

std::size_t indexOf(WaylandProgram program)
{
    // The enumerators' order is therefore the layout of every array indexed by program; reordering
    // them moves the report's data too.
    return static_cast<std::size_t>(program);
}

double ticksPerSecond(WaylandProgram program)
{
    return program == WaylandProgram::SwayAlone ? 0 : 1;
}

std::map<std::string, std::optional<std::string>> waylandEnvironment(WaylandProgram program)
{
    switch (program) {
    case WaylandProgram::SwayAlone:
        return {};
    case WaylandProgram::Brimlark:
    case WaylandProgram::Before:
        return {{"LARK_PLATFORM", "wayland"}};
    case WaylandProgram::Gtk3:
        // GTK follows the output's scale itself; no accessibility bridge
        // and in-memory settings, as on X11.
        return {{"GDK_BACKEND", "wayland"},
                {"NO_AT_BRIDGE", "1"},
                {"GTK_A11Y", "none"},
                {"GSETTINGS_BACKEND", "memory"}};
    }
    return {};
}

std::string describeWaylandEnvironment(WaylandProgram program)
{
    std::string out;
    // The map sorts by name, so the text is the same on each call. A variable without a value is
    // left out of it.
    for (const auto& [name, value] : waylandEnvironment(program)) {
        if (value)
            out += (out.empty() ? "" : ", ") + name + "=" + *value;
    }
    return out.empty() ? "-" : out;
}

}  // namespace bench
