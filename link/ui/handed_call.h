#pragma once
// A call handed to another thread through Qt's event queue, carrying its own
// order for the thread sanitizer.
//
// Qt orders its queue with locks of its own that the sanitizer cannot see
// (Qt is not built with it), so what the sending thread wrote before the
// call (the call's captures, the objects they point to) and what the
// receiving thread reads in it look unordered to it, and it reports races
// the machine never has. The call says the order itself: every move of it,
// the last being into Qt's queue, ends with a release on its own atomic, and
// the receiving thread acquires that before it touches anything else of the
// call, both when it runs it and when it drops it unrun. In a build without
// the sanitizer this costs an atomic store and load per call.

#include <atomic>
#include <utility>

namespace vorn::ui {

template <class Fn>
class HandedCall {
public:
    explicit HandedCall(Fn fn) : m_fn(std::move(fn)) { give(); }
    HandedCall(HandedCall&& other) noexcept : m_fn(std::move(other.m_fn)) { give(); }
    HandedCall(const HandedCall&) = delete;
    HandedCall& operator=(const HandedCall&) = delete;
    HandedCall& operator=(HandedCall&&) = delete;
    // The body runs before the members are destroyed: taken first.
    ~HandedCall() { take(); }

    // Released again after the call: the thread that drops the call (for a
    // blocking one, the caller) sees what the call did to it.
    void operator()() {
        take();
        m_fn();
        give();
    }

private:
    void give() { m_given.store(true, std::memory_order_release); }
    void take() const { (void)m_given.load(std::memory_order_acquire); }

    Fn m_fn;
    // Declared last: its release follows every write of the members before it.
    std::atomic<bool> m_given{false};
};

}  // namespace vorn::ui
