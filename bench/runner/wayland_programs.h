// What the Wayland rounds set side by side under sway: sway with no window
// (its own floor), Brimlark, an older build of Brimlark where one is given,
// and the GTK 3 window of the same content; what each client is started
// with at every scale on top of the runner's defaults (sway's socket,
// software GL, no session bus, TZ=UTC).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

namespace bench {

// In the order of the report's columns.
enum class WaylandProgram { SwayAlone, Brimlark, Before, Gtk3 };
constexpr std::array<WaylandProgram, 4> kWaylandPrograms = {
    WaylandProgram::SwayAlone, WaylandProgram::Brimlark, WaylandProgram::Before, WaylandProgram::Gtk3};
// The output's scales: whole, and fractional, where a client's buffer and
// the compositor's scaling differ.
constexpr std::array<double, 2> kWaylandScales = {1.0, 1.5};

// "sway alone", "Brimlark", "Brimlark before", "GTK 3".
const char* programName(WaylandProgram program);
std::size_t indexOf(WaylandProgram program);
// How often the window's clock changes it: once a second, or never.
double ticksPerSecond(WaylandProgram program);

// The client's environment; nothing for sway alone.
std::map<std::string, std::optional<std::string>> waylandEnvironment(WaylandProgram program);
// The same as the report shows it: "NAME=value, ..." ("-" for none).
std::string describeWaylandEnvironment(WaylandProgram program);

}  // namespace bench
