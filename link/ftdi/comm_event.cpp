/*
 * Creates, signals, waits on and frees auto-reset events. The flag is set and cleared under the
 * event's own mutex, so a signal given before anyone waits is kept for the next wait.
 */
#include "link/ftdi/comm_event.h"

#include <cerrno>
#include <ctime>

namespace vorn::ftdi {

CommEvent* commEventCreate() {
    auto* e = new CommEvent;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&e->mutex, nullptr);
    e->signalled = 0;
    return e;
}

void commEventDestroy(CommEvent* e) {
    if (!e) return;
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
    delete e;
}

void commEventSignal(CommEvent* e) {
    pthread_mutex_lock(&e->mutex);
    e->signalled = 1;
    pthread_cond_signal(&e->cond);
    pthread_mutex_unlock(&e->mutex);
}

// The deadline is on the monotonic clock the condition was given at creation. For example, 1500 ms
// from tv_nsec 700000000 adds 1 s and 500000000 ns, and the sum of 1200000000 ns is carried to 2 s
// and 200000000 ns. The loop outlasts spurious wake-ups, and with 0 ms only a pending signal is
// taken.
bool commEventWait(CommEvent* e, uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&e->mutex);
    int rc = 0;
    while (!e->signalled && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
    bool was = e->signalled != 0;
    e->signalled = 0;
    pthread_mutex_unlock(&e->mutex);
    return was;
}

}  // namespace vorn::ftdi
