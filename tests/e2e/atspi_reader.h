// An application read through libatspi as a screen reader reads it, for the
// accessibility end-to-end tests on X11 and on Wayland: references to
// objects, their names, roles, text, extents and subtrees, and libatspi's
// main loop. libatspi reads one accessibility bus per process (ctest runs
// each test in a process of its own). Use from one thread.
#pragma once

#include "image.h"

#include <atspi/atspi.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// A reference to an accessible object, released when the last copy goes.
using Accessible = std::shared_ptr<AtspiAccessible>;
// Takes over a reference libatspi returned (nullptr stays empty).
Accessible adopt(AtspiAccessible* object);

// What the tests read of an object; empty strings when the call fails.
std::string nameOf(AtspiAccessible* object);
std::string roleOf(AtspiAccessible* object);  // "push button", by the role number on every release
std::string textOf(AtspiAccessible* object);  // its whole Text

// The object's subtree, one line an object, indented by depth:
// `push button "Refresh"`.
std::string dumpTree(AtspiAccessible* object);

// The object reached from `root` by child indices, in turn.
Accessible descendant(AtspiAccessible* root, std::initializer_list<int> indices);

// The `nth` (from 0) object under `root` with `role` and `name`, depth first.
Accessible findObject(AtspiAccessible* root, const std::string& role, const std::string& name, int nth = 0);

// The object's extents in the coordinates of `type`; empty (and a
// non-fatal failure) when the call fails.
e2e::Rect extentsOf(AtspiAccessible* object, AtspiCoordType type);
// The extents of characters [start, end) of the object's text, likewise.
e2e::Rect rangeExtentsOf(AtspiAccessible* object, int start, int end, AtspiCoordType type);

// Whether libatspi was started in this process.
bool atspiStarted();
// Starts libatspi as a reader of the accessibility bus at `address`; false
// when it was started already.
bool startAtspi(const std::string& address);
// Runs libatspi's main loop until `done` holds or `deadline` has passed;
// returns `done`'s last value.
bool pumpAtspiUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);
// The application of process `pid` on the desktop's tree now; empty when
// there is none.
Accessible applicationOf(pid_t pid);
