#include "engine/catalog/cursors/QdbCursorTable.h"

#include <exception>
#include <mutex>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/storage/relations/TRelationList.h"

TQdbCursorTable::~TQdbCursorTable() { Clear(); }

int16_t TQdbCursorTable::Add(const std::function<std::unique_ptr<TQdbCursor>(int16_t TableHdl)>& Make) {
  std::lock_guard lock(FLock);
  for (size_t slot = 0; slot < FCursors.size(); ++slot) {
    if (FCursors[slot]) continue;
    const int16_t handle = int16_t(slot + 1);
    FCursors[slot] = Make(handle);
    if (!FCursors[slot]) return 0;
    FPublished[slot].store(FCursors[slot].get(), std::memory_order_release);
    return handle;
  }
  return 0;
}

std::unique_ptr<TQdbCursor> TQdbCursorTable::Take(size_t Slot) {
  FPublished[Slot].store(nullptr, std::memory_order_release);
  return std::move(FCursors[Slot]);
}

std::unique_ptr<TQdbCursor> TQdbCursorTable::Remove(int16_t TableHdl) {
  std::lock_guard lock(FLock);
  return TableHdl >= 1 && TableHdl <= kMaxCursors ? Take(size_t(TableHdl - 1)) : nullptr;
}

// Closes and removes every cursor `Chosen` picks. A cursor whose close fails (a lock file that
// cannot be written on a full disk) is removed all the same, so no cursor outlives the
// relations it works on; the first failure is raised once every cursor is gone. A cursor
// stays found by its handle while it closes.
template <class Picks>
void TQdbCursorTable::CloseCursors(Picks&& Chosen) {
  std::exception_ptr failure;
  for (size_t slot = 0; slot < FCursors.size(); ++slot) {
    if (!FCursors[slot] || !Chosen(*FCursors[slot])) continue;
    try {
      FCursors[slot]->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    Take(slot).reset();
  }
  if (failure) std::rethrow_exception(failure);
}

void TQdbCursorTable::RemoveSession(const IQdbCursorSession& Session) {
  std::lock_guard lock(FLock);
  CloseCursors([&](const TQdbCursor& cursor) { return &cursor.Session() == &Session; });
}

void TQdbCursorTable::Clear() noexcept {
  std::lock_guard lock(FLock);
  try {
    CloseCursors([](const TQdbCursor&) { return true; });
  } catch (...) {
    // Only the process's end clears the whole table: nobody is left to tell.
  }
}

TQdbCursorTable& CursorTable() {
  static TQdbCursorTable table;
  return table;
}

bool IsValidCursorHandle(int16_t TableHdl) { return CursorTable().Get(TableHdl) != nullptr; }

bool IsInvalidCursorHandle(int16_t TableHdl) { return !IsValidCursorHandle(TableHdl); }

int16_t GetCursorSessionHandle(int16_t TableHdl) {
  if (TableHdl > TQdbCursorTable::kMaxCursors) return int16_t(TableHdl / 256);
  const TQdbCursor* cursor = CursorTable().Get(TableHdl);
  return cursor ? TRelationList::GetSessionHandle(cursor->DFNo()) : int16_t(0);
}

IQdbCursorSession* GetCursorSession(int16_t TableHdl) {
  TQdbCursor* cursor = CursorTable().Get(TableHdl);
  return cursor ? &cursor->Session() : nullptr;
}
