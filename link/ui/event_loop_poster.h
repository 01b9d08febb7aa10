#pragma once
// Hands comm-event notifications to the Qt event loop of the main thread.

#include "link/ftdi/comm_notifier.h"

namespace vorn::ui {

// A poster that queues the call into the application's event loop; safe to
// call from the comm-event threads, and calls run in the order posted.
MainThreadPoster eventLoopPoster();

}  // namespace vorn::ui
