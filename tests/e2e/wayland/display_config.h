// Mutter's monitor configuration as its display settings change it:
// org.gnome.Mutter.DisplayConfig on the compositor's session bus, read with
// GetCurrentState and changed with ApplyMonitorsConfig, temporarily (it is
// not stored, and no confirmation is asked for).
//
// Use from one thread.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// Sets the scale of mutter's first monitor to `scale`, in its current mode,
// alone at the layout's origin and primary; throws std::runtime_error with
// mutter's answer when the state cannot be read or the configuration is
// refused (the scales the mode supports are named then).
void setMutterMonitorScale(const std::string& busAddress, double scale);

}  // namespace e2e
