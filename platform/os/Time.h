#pragma once
// Clock and sleep of the operating system, and the injectable source that retry loops
// take them from so that tests never wait for real time.
#include <cstdint>

namespace os {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the platform's tick count.
uint32_t GetTickCount();
// The same count from a clock that moves only every few milliseconds (it may lag
// GetTickCount by that much), read at a fraction of the cost.
uint32_t GetCoarseTickCount();
void Sleep(uint32_t milliseconds);

// What a retry loop needs of time. The default source is the real clock; tests install a
// fake one that advances instantly and records the sleeps.
class TimeSource {
public:
  virtual ~TimeSource() = default;
  virtual uint32_t TickCount() = 0;
  // For stamps taken very often (a table's last use): may lag TickCount by a few
  // milliseconds. TickCount unless a source has a cheaper clock.
  virtual uint32_t CoarseTickCount() { return TickCount(); }
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// The process-wide source (never null). SetTimeSource(nullptr) restores the real clock.
TimeSource& CurrentTimeSource();
void SetTimeSource(TimeSource* source);

// Installs a source for the lifetime of the object (tests).
class ScopedTimeSource {
public:
  explicit ScopedTimeSource(TimeSource& source) { SetTimeSource(&source); }
  ~ScopedTimeSource() { SetTimeSource(nullptr); }
  ScopedTimeSource(const ScopedTimeSource&) = delete;
  ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;
};

}  // namespace os
