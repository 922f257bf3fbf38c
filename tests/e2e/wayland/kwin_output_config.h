// KWin's outputs configured as its display settings do: a client of
// kde_output_management_v2 on KWin's Wayland socket, which sets the scale of
// every output device (kde_output_device_v2) KWin tells of in one
// configuration and waits until KWin has applied it. The tests' KWin lets
// any client bind it (KWIN_WAYLAND_NO_PERMISSION_CHECKS).
//
// Use from one thread.
#pragma once

#include <chrono>
#include <string>

namespace e2e {

// Sets every output of the compositor at `socketPath` to `scale`; throws
// std::runtime_error when it offers no output management, or refuses the
// configuration, or does not answer by the deadline.
void setKWinOutputScale(const std::string& socketPath, double scale,
                        std::chrono::milliseconds deadline);

}  // namespace e2e
