#pragma once
// The one place where time passes. Every wait of the link library and of both
// programs goes through the host, so tests can run the same code in virtual
// time (a 26-try ready poll takes microseconds) and the tick counter's
// wrap-around can be provoked on purpose.

#include <atomic>
#include <cstdint>
#include <functional>

namespace vorn {

class Host {
public:
    virtual ~Host() = default;

    // The system's 32-bit millisecond tick counter; wraps after 49.7 days.
    virtual uint32_t tickMs() = 0;
    // Monotonic microseconds, for pacing simulated lines.
    virtual uint64_t nowUs() = 0;
    // A plain sleep.
    virtual void sleepMs(uint32_t ms) = 0;
    // Sleep until the monotonic clock has reached `us`.
    virtual void sleepUntilUs(uint64_t us) = 0;
    // One pass of a wait that polls: runs the wait observer, if any (in
    // virtual time the clock also moves by one quantum, so a loop that waits
    // for the clock by passes comes to an end).
    virtual void waitPass() = 0;

    // Called at every pass of a wait, on the thread that waits. Programs set
    // none: their jobs wait on a worker thread and the window never waits.
    // Tests set one to act "while" a job waits, deterministically.
    void setWaitObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // Waits `ms` milliseconds in passes a millisecond apart, so a request to
    // stop is seen at once. `stop`, when given, is asked before every pass;
    // true ends the wait early (answers false then).
    bool waitMs(uint32_t ms, const std::function<bool()>& stop = {});

protected:
    void runObserver() {
        if (m_observer) m_observer();
    }

private:
    std::function<void()> m_observer;
};

// The real clock: steady_clock, nanosleep.
class RealTimeHost final : public Host {
public:
    RealTimeHost();
    uint32_t tickMs() override;
    uint64_t nowUs() override;
    void sleepMs(uint32_t ms) override;
    void sleepUntilUs(uint64_t us) override;
    void waitPass() override;

private:
    uint64_t m_epochUs;
};

// Virtual time for tests: nothing really waits. Sleeping moves the clock; each
// message pump moves it by one quantum so that message-pumping loops that wait
// for the clock always come to an end.
class VirtualTimeHost final : public Host {
public:
    explicit VirtualTimeHost(uint32_t startTickMs = 0, uint32_t passQuantumUs = 1000);
    uint32_t tickMs() override;
    uint64_t nowUs() override { return m_nowUs.load(); }
    void sleepMs(uint32_t ms) override { m_nowUs += uint64_t(ms) * 1000; }
    void sleepUntilUs(uint64_t us) override {
        uint64_t now = m_nowUs.load();
        while (us > now && !m_nowUs.compare_exchange_weak(now, us)) {
        }
    }
    void waitPass() override;
    void advanceUs(uint64_t us) { m_nowUs += us; }
    uint64_t passCount() const { return m_passes; }

private:
    uint32_t m_startTickMs;
    uint32_t m_quantumUs;
    // Atomic: a test's thread reads the clock while a job's worker moves it.
    std::atomic<uint64_t> m_nowUs{0};
    std::atomic<uint64_t> m_passes{0};
};

// The host in force. A RealTimeHost until a program or test installs another.
Host& host();
// Installs `h` (not owned) and answers the one it replaced; nullptr restores
// the built-in real-time host.
Host* setHost(Host* h);

// While one lives, this thread's sleeps end close to when they are due: Linux
// lets a sleep end late by the thread's timer slack, 50 us by default, which
// alone would stretch a transfer paced by 1 ms sleeps by 5%; the slack is
// kept at 1 us meanwhile and restored afterwards.
class FineSleeps {
public:
    FineSleeps();
    ~FineSleeps();
    FineSleeps(const FineSleeps&) = delete;
    FineSleeps& operator=(const FineSleeps&) = delete;

private:
    int m_old = -1;
};

// Elapsed milliseconds between two tick readings, modulo 2^32.
inline uint32_t ticksSince(uint32_t start, uint32_t now) { return now - start; }

}  // namespace vorn
