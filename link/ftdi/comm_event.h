#pragma once
// The event a driver signals for SetEventNotification: an auto-reset event
// that starts not signalled. Its layout (condition, mutex, flag) is the one
// the driver library on Linux expects behind the event pointer.

#include <pthread.h>

#include <cstdint>

namespace vorn::ftdi {

struct CommEvent {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int signalled;
};

CommEvent* commEventCreate();
void commEventDestroy(CommEvent* e);
// Sets the event, releasing one waiter (or the next one to wait).
void commEventSignal(CommEvent* e);
// Waits up to timeoutMs; answers true when signalled (and resets it).
bool commEventWait(CommEvent* e, uint32_t timeoutMs);

}  // namespace vorn::ftdi
