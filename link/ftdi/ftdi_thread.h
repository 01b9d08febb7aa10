#pragma once
// The comm-event thread of a chip: waits on the driver's event in 10 ms
// slices and posts what happened (data, send queue ran empty, status error)
// for the main thread, which calls the chip's handlers.

#include <atomic>
#include <thread>

#include "link/ftdi/ftdi_chip.h"

namespace vorn {

class tftdithread {
public:
    explicit tftdithread(bool CreateSuspended);  // Create
    virtual ~tftdithread();                      // ends and joins the body
    tftdithread(const tftdithread&) = delete;
    tftdithread& operator=(const tftdithread&) = delete;

    void Resume();
    void Terminate() { m_terminated.store(true); }
    bool Terminated() const { return m_terminated.load(); }
    // Waits until the body has ended.
    void WaitFor();
    // True once the body has returned (asked to or by itself).
    bool Finished() const { return m_finished.load(); }

    tftdievent_onReceiveData e_onReceiveData;
    tftdievent_onSendQueueEmpty e_onSendQueueEmpty;
    tftdievent_onError e_onError;
    tftdichip* ftdiclass = nullptr;

protected:
    virtual void Execute();

private:
    std::thread m_thread;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace vorn
