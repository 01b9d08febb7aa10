/*
 * Runs a chip's comm events on its own std::thread: the body waits on the driver event in 10 ms
 * slices and posts a message carrying the chip for each outcome, never calling a handler itself.
 */
#include "link/ftdi/ftdi_thread.h"

#include <chrono>

#include "link/ftdi/chip_registry.h"
#include "link/ftdi/comm_notifier.h"

namespace vorn {

tftdithread::tftdithread(bool CreateSuspended) {
    if (!CreateSuspended) Resume();
}

tftdithread::~tftdithread() {
    Terminate();
    WaitFor();
}

void tftdithread::Resume() {
    // A second Resume starts no second body.
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] {
        Execute();
        m_finished.store(true);
    });
}

void tftdithread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
}

void tftdithread::Execute() {
    EventHandle event = 0;
    ftdiclass->createEventObject(fEventAny, event);  // without it the waits below still pace the loop
    while (!Terminated()) {
        fEvent r = ftdiclass->waitForEventObject(event, 10);
        if (!event) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r == fEventRXChar) {
            if (e_onReceiveData) postCommMessage(WM_FTDI_RXCHAR, ftdiclass);
        } else if (r == fEventTimedOut) {
            int32_t pending = 0;
            // A failed status query ends the body, which then reports Finished.
            if (!ftdiclass->getSendQueueStatus(pending)) break;
            if (pending > 0) continue;
            // Cleared as it is read, so one run of sends yields one send-queue-empty message.
            bool wasSent = ftdiclass->dataHasBeenSent.exchange(false);
            if (wasSent && e_onSendQueueEmpty) postCommMessage(WM_FTDI_TXEMPTY, ftdiclass);
        } else if (r == fEventError) {
            if (e_onError) postCommMessage(WM_FTDI_ERROR, ftdiclass);
        }
    }
    ftdiclass->closeEventObject(event);
}

}  // namespace vorn
