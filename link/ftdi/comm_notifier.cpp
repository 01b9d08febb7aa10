/*
 * Keeps one process-wide queue of (message, chip address) pairs that event threads append to under
 * a lock, and drains it in the main thread through ftdiWndProc. Start opens the queue and creates
 * the registry. Stop closes the queue, drops what is waiting and destroys the registry; after
 * that, posts are ignored and ftdiWndProc answers false.
 */
#include "link/ftdi/comm_notifier.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "link/ftdi/chip_registry.h"
#include "link/ftdi/ftdi_chip.h"

namespace vorn {

namespace {
struct Queue {
    std::mutex lock;
    bool open = false;
    MainThreadPoster poster;
    std::deque<std::pair<uint32_t, uintptr_t>> messages;
    // Main thread only, as the chips it names.
    std::unique_ptr<ChipRegistry> registry;
};
Queue& queue() {
    static Queue q;
    return q;
}
}  // namespace

void startCommEventNotifications(MainThreadPoster poster) {
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    q.poster = std::move(poster);
    q.messages.clear();
    q.open = true;
    if (!q.registry) q.registry = std::make_unique<ChipRegistry>();
}

void stopCommEventNotifications() {
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.lock);
        q.open = false;
        q.poster = nullptr;
        q.messages.clear();
    }
    // Reset outside the lock, since only the main thread touches the registry.
    q.registry.reset();
}

ChipRegistry* commChipRegistry() { return queue().registry.get(); }

void postCommMessage(uint32_t message, const void* chip) {
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    if (!q.open) return;
    q.messages.emplace_back(message, reinterpret_cast<uintptr_t>(chip));
    // Each posted call delivers everything queued so far, so the order holds
    // even when the event loop merges or reorders nothing at all.
    if (q.poster) q.poster([] { deliverCommMessages(); });
}

// Pops one message at a time under the lock and handles it with the lock released, so a handler
// may post again. A posted call that finds the queue already drained by an earlier call answers 0.
size_t deliverCommMessages() {
    size_t handled = 0;
    for (;;) {
        std::pair<uint32_t, uintptr_t> m;
        {
            Queue& q = queue();
            std::lock_guard<std::mutex> g(q.lock);
            if (q.messages.empty()) return handled;
            m = q.messages.front();
            q.messages.pop_front();
        }
        ftdiWndProc(m.first, 0, m.second);
        ++handled;
    }
}

bool ftdiWndProc(uint32_t message, uintptr_t, uintptr_t lParam) {
    ChipRegistry* registry = commChipRegistry();
    if (message < WM_FTDI_RXCHAR || message > WM_FTDI_ERROR || !registry) return false;
    // lParam is the chip's address as a number, and its decimal text is the same key registryKey
    // made, so a chip that was removed yields nullptr and its message counts as handled but is
    // dropped.
    auto* chip = static_cast<tftdichip*>(registry->lookup(std::to_string(lParam)));
    if (!chip) return true;
    switch (message) {
        case WM_FTDI_RXCHAR: {
            int32_t waiting = 0;
            // The handler runs only while bytes are waiting, so a message whose bytes an earlier
            // read already took does nothing.
            if (chip->e_onReceiveData && chip->getReceiveQueueStatus(waiting) && waiting > 0)
                chip->e_onReceiveData(chip, waiting);
            break;
        }
        case WM_FTDI_TXEMPTY:
            if (chip->e_onSendQueueEmpty) chip->e_onSendQueueEmpty(chip);
            break;
        case WM_FTDI_ERROR:
            if (chip->e_onError) chip->e_onError(chip);
            break;
    }
    return true;
}

}  // namespace vorn
