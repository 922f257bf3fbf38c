// The programs the runner sets side by side, and what each is started with
// at each scale on top of the runner's defaults (its display, software GL,
// no session bus, TZ=UTC).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

namespace bench {

// In the order of the report's columns.
enum class Contender { Brimlark, Gtk3, Qt5, Baseline };
constexpr std::array<Contender, 4> kContenders = {Contender::Brimlark, Contender::Gtk3, Contender::Qt5,
                                                  Contender::Baseline};
constexpr std::array<int, 2> kScales = {1, 2};

using Environment = std::map<std::string, std::optional<std::string>>;

// "Brimlark", "GTK 3", "Qt 5", "baseline".
const char* contenderName(Contender contender);
std::size_t indexOf(Contender contender);
// True for the windows with buttons: those are pressed Tab at and clicked.
bool hasButtons(Contender contender);

// The environment at `scale`; `runtimeDir` is a private, empty directory
// for XDG_RUNTIME_DIR where a toolkit wants one.
Environment contenderEnvironment(Contender contender, int scale, const std::string& runtimeDir);

// The same as the report shows it: "NAME=value, ..." ("-" for none), with
// the scale as "<scale>" and the directory as "<private dir>".
std::string describeEnvironment(Contender contender);

}  // namespace bench
