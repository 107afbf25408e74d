#pragma once
// The process-wide cursor handle table: 255 slots, a local table handle being the slot
// number 1 to 255 (the interface numbers remote table handles from 256). The table owns the
// cursors in it.
//
// Threads: one critical section guards every slot change; it is held while a new cursor is
// made and opened, and is re-entrant, so opening may look up other cursors. A look-up takes
// no lock: every slot's cursor is also published in an atomic pointer, set once the cursor is
// in its slot and cleared before it leaves, which the look-up reads (a look-up runs at every
// call of the table interface, several times per record a program reads). Using a cursor runs
// without the lock too: a cursor is used by one thread at a time.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/support/TvnCriticalSection.h"

class IQdbCursorSession;
class TQdbCursor;

class TQdbCursorTable {
public:
  static constexpr int16_t kMaxCursors = 255;

  TQdbCursorTable() = default;
  // Closes and frees every cursor still in a slot.
  ~TQdbCursorTable();
  TQdbCursorTable(const TQdbCursorTable&) = delete;
  TQdbCursorTable& operator=(const TQdbCursorTable&) = delete;

  // Makes a cursor in the first free slot: Make gets the slot's handle and answers the
  // cursor (opened or not, as the caller wants). The handle, or 0 when every slot is taken
  // (Make is not called). An exception of Make leaves the slot free and passes on.
  int16_t Add(const std::function<std::unique_ptr<TQdbCursor>(int16_t TableHdl)>& Make);
  // The cursor of a handle; nullptr for a handle outside 1 to 255 or a free slot.
  TQdbCursor* Get(int16_t TableHdl) const {
    return TableHdl >= 1 && TableHdl <= kMaxCursors ? FPublished[size_t(TableHdl - 1)].load(std::memory_order_acquire)
                                                    : nullptr;
  }
  // Takes the cursor out of its slot (the caller closes and frees it); nullptr as Get.
  std::unique_ptr<TQdbCursor> Remove(int16_t TableHdl);
  // Closes and frees every cursor of a session (before the session goes). Every one is freed
  // even when closing one raises; the first such failure is raised after.
  void RemoveSession(const IQdbCursorSession& Session);
  // Closes and frees every cursor; failures to close are dropped.
  void Clear() noexcept;

private:
  // Takes the cursor out of a slot, its publication cleared first; nullptr for a free slot.
  std::unique_ptr<TQdbCursor> Take(size_t Slot);
  // Closes and frees every cursor Picks chooses; see RemoveSession.
  template <class Picks>
  void CloseCursors(Picks&& Chosen);

  TvnCriticalSection FLock;
  std::array<std::unique_ptr<TQdbCursor>, kMaxCursors> FCursors;
  std::array<std::atomic<TQdbCursor*>, kMaxCursors> FPublished{};
};

// The process's cursor table.
TQdbCursorTable& CursorTable();

// The handle lies in 1 to 255 and its slot holds a cursor.
bool IsValidCursorHandle(int16_t TableHdl);
bool IsInvalidCursorHandle(int16_t TableHdl);
// The session of a table handle: for a remote handle (above 255) the handle div 256; for a
// local one the session the relation handle table gives for the cursor's relation; 0 for a
// handle without a cursor.
int16_t GetCursorSessionHandle(int16_t TableHdl);
// The session of a local cursor; nullptr for a handle without a cursor.
IQdbCursorSession* GetCursorSession(int16_t TableHdl);
