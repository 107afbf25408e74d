#pragma once
// Room an operation needs each time, passed from one operation of a thread to its next: an
// operation takes the thread's spare (an operation nested in another finds none and starts
// from an empty value) and gives it back emptied, so that a run of operations does not
// allocate its lists each time. The spare goes with its thread; an operation run after that
// (by the destructor of a static object at the process's end) starts from an empty value and
// keeps nothing, told by a flag that has no destructor of its own and so outlives the spare.
#include <utility>

template <class T>
class TQdbThreadSpare {
public:
  // The thread's spare, which the thread no longer holds (an empty value where it has none).
  static T Take() { return Gone() ? T{} : std::exchange(Slot().Value, T{}); }
  // Keeps `value` for the thread's next Take.
  static void Give(T&& value) {
    if (!Gone()) Slot().Value = std::move(value);
  }

private:
  struct TSlot {
    T Value;
    ~TSlot() { Gone() = true; }
  };
  static bool& Gone() {
    thread_local bool gone = false;
    return gone;
  }
  static TSlot& Slot() {
    thread_local TSlot slot;
    return slot;
  }
};
