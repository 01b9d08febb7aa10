#pragma once
// Delivery of comm-event notifications to the main thread, in the order the
// event threads posted them. The program hands over a way to run a function
// in its event loop (a queued call in Qt); without one, the main thread calls
// deliverCommMessages() itself. Messages for chips that are no longer
// registered are dropped on delivery.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorn {

constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_FTDI_RXCHAR = WM_APP + 1;   // data received
constexpr uint32_t WM_FTDI_TXEMPTY = WM_APP + 2;  // send queue ran empty after a write
constexpr uint32_t WM_FTDI_ERROR = WM_APP + 3;    // driver status call failed

// Runs the given function later in the main thread; must be callable from
// any thread and keep the order of calls.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Once at program start, before any chip exists: creates the registry and
// the delivery queue. And once at the end.
void startCommEventNotifications(MainThreadPoster poster = {});
void stopCommEventNotifications();

class ChipRegistry;
// The chips whose comm events run; exists between the start and the stop
// (nullptr otherwise). Main thread only.
ChipRegistry* commChipRegistry();

// From an event thread: queue a message for `chip`.
void postCommMessage(uint32_t message, const void* chip);
// In the main thread: deliver what is queued; answers how many were handled.
size_t deliverCommMessages();
// Handles one message in the main thread; answers false for one it does not
// know (the platform's default handling).
bool ftdiWndProc(uint32_t message, uintptr_t wParam, uintptr_t lParam);

// Scoped start and stop for a program's main().
struct CommEventNotifications {
    explicit CommEventNotifications(MainThreadPoster poster = {}) {
        startCommEventNotifications(std::move(poster));
    }
    ~CommEventNotifications() { stopCommEventNotifications(); }
    CommEventNotifications(const CommEventNotifications&) = delete;
    CommEventNotifications& operator=(const CommEventNotifications&) = delete;
};

}  // namespace vorn
