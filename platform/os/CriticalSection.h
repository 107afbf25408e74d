#pragma once
// The platform's critical section: recursive for its owning thread, with try-enter.
//
// A lock word plus the owning thread and its depth: the owner re-enters by counting, and only
// its first entry and last leave touch the lock word. The word is 0 free, 1 held, 2 held with
// threads (perhaps) waiting; an entry without contention is one compare-exchange, a leave one
// exchange, and only a leave that finds waiters wakes one of them. This is well under half of a
// recursive pthread mutex on the page cache's hit path, where every page move takes the lock.
#include <atomic>
#include <pthread.h>

namespace os {

class CriticalSection {
public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() {
    const pthread_t self = ::pthread_self();
    if (HeldBy(self)) {
      ++depth_;
      return;
    }
    int state = 0;
    if (!state_.compare_exchange_strong(state, 1, std::memory_order_acquire)) Wait(state);
    Own(self);
  }
  bool TryEnter() {
    const pthread_t self = ::pthread_self();
    if (HeldBy(self)) {
      ++depth_;
      return true;
    }
    int state = 0;
    if (!state_.compare_exchange_strong(state, 1, std::memory_order_acquire)) return false;
    Own(self);
    return true;
  }
  // Only by the owner, once for each Enter or successful TryEnter.
  void Leave() {
    if (--depth_ > 0) return;
    owner_.store(pthread_t(), std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

  // Satisfies Lockable, so std::lock_guard / std::scoped_lock / std::unique_lock work on it.
  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

private:
  // Only this thread ever stores its own id, and clears it before it lets the lock go; so a
  // relaxed load sees this thread's id exactly while this thread holds the lock.
  bool HeldBy(pthread_t self) const { return ::pthread_equal(owner_.load(std::memory_order_relaxed), self) != 0; }
  void Own(pthread_t self) {
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  // Waits for the lock after a failed first try that saw `state`: marks it contended, so that
  // its leave wakes a waiter, and sleeps while another thread holds it.
  void Wait(int state) {
    if (state != 2) state = state_.exchange(2, std::memory_order_acquire);
    while (state != 0) {
      state_.wait(2, std::memory_order_relaxed);
      state = state_.exchange(2, std::memory_order_acquire);
    }
  }

  std::atomic<int> state_{0};
  std::atomic<pthread_t> owner_{};
  int depth_ = 0;  // entries of the owner; touched only by the owner while it holds the lock
};

}  // namespace os
