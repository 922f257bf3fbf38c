// The stop signals, SIGINT and SIGTERM, of a program that runs an event loop.
#pragma once

#include <functional>

namespace platform {

// Until this is called SIGINT and SIGTERM keep the dispositions the process
// started with, so during start-up they end it by the signal. From then on
// the first of them is handed to `onStop`, which runs once on a watcher
// thread of its own (never in signal context); later ones do nothing. SIGHUP
// and the other signals are left alone. Call once, from the thread that is
// about to run the event loop.
void watchStopSignals(std::function<void()> onStop);

}  // namespace platform
