#pragma once
// The platform's critical section: recursive for its owning thread, with try-enter.
#include <mutex>

namespace os {

class CriticalSection {
public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

  // Satisfies BasicLockable, so std::lock_guard / std::scoped_lock work on it.
  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

private:
  std::recursive_mutex mutex_;
};

}  // namespace os
