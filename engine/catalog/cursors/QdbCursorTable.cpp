#include "engine/catalog/cursors/QdbCursorTable.h"

#include <exception>
#include <mutex>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/storage/relations/TRelationList.h"

TQdbCursorTable::~TQdbCursorTable() { Clear(); }

std::unique_ptr<TQdbCursor>* TQdbCursorTable::Slot(int16_t TableHdl) {
  return TableHdl >= 1 && TableHdl <= kMaxCursors ? &FCursors[size_t(TableHdl - 1)] : nullptr;
}

int16_t TQdbCursorTable::Add(const std::function<std::unique_ptr<TQdbCursor>(int16_t TableHdl)>& Make) {
  std::lock_guard lock(FLock);
  for (int16_t handle = 1; handle <= kMaxCursors; ++handle) {
    std::unique_ptr<TQdbCursor>& slot = *Slot(handle);
    if (slot) continue;
    slot = Make(handle);
    return slot ? handle : int16_t(0);
  }
  return 0;
}

TQdbCursor* TQdbCursorTable::Get(int16_t TableHdl) const {
  std::lock_guard lock(FLock);
  return TableHdl >= 1 && TableHdl <= kMaxCursors ? FCursors[size_t(TableHdl - 1)].get() : nullptr;
}

std::unique_ptr<TQdbCursor> TQdbCursorTable::Remove(int16_t TableHdl) {
  std::lock_guard lock(FLock);
  std::unique_ptr<TQdbCursor>* slot = Slot(TableHdl);
  return slot ? std::move(*slot) : nullptr;
}

namespace {

// Closes and removes every cursor `Take` picks. A cursor whose close fails (a lock file that
// cannot be written on a full disk) is removed all the same, so no cursor outlives the
// relations it works on; the first failure is raised once every cursor is gone.
template <class Take>
void CloseCursors(std::array<std::unique_ptr<TQdbCursor>, TQdbCursorTable::kMaxCursors>& Cursors, Take&& Picks) {
  std::exception_ptr failure;
  for (std::unique_ptr<TQdbCursor>& slot : Cursors) {
    if (!slot || !Picks(*slot)) continue;
    try {
      slot->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    slot.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TQdbCursorTable::RemoveSession(const IQdbCursorSession& Session) {
  std::lock_guard lock(FLock);
  CloseCursors(FCursors, [&](const TQdbCursor& cursor) { return &cursor.Session() == &Session; });
}

void TQdbCursorTable::Clear() noexcept {
  std::lock_guard lock(FLock);
  try {
    CloseCursors(FCursors, [](const TQdbCursor&) { return true; });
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
