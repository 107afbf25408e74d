#pragma once
// The engine's lock object: one recursive critical section. The ForWriting flag is
// accepted and ignored: readers and writers share one exclusive lock. TryEnter lets
// background threads skip busy objects.
#include "platform/os/CriticalSection.h"

class TvnCriticalSection {
public:
  TvnCriticalSection() = default;
  TvnCriticalSection(const TvnCriticalSection&) = delete;
  TvnCriticalSection& operator=(const TvnCriticalSection&) = delete;

  void Enter(bool forWriting = false) { section_.Enter(); }
  void Leave(bool forWriting = false) { section_.Leave(); }
  // True when entered, without waiting.
  bool TryEnter(bool forWriting = false) { return section_.TryEnter(); }

  // BasicLockable, for std::lock_guard.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  os::CriticalSection section_;
};
