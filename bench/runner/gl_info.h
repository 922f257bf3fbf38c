// Which OpenGL the programs get on the runner's display, asked in a child
// process so that the runner itself never loads the GL driver.
#pragma once

#include <string>

namespace bench {

// The runner's --gl-info mode: prints GL_RENDERER and GL_VERSION of a hidden
// GL 2.1 window on $DISPLAY, one a line; returns the exit status.
int printGlInfo();

// Runs this program in --gl-info mode with software GL on `display`;
// "renderer, version", or "unknown" when it fails.
std::string queryGlInfo(const std::string& display);

}  // namespace bench
