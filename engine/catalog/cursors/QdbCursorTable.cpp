#include "engine/catalog/cursors/QdbCursorTable.h"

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

void TQdbCursorTable::RemoveSession(const IQdbCursorSession& Session) {
  std::lock_guard lock(FLock);
  for (std::unique_ptr<TQdbCursor>& slot : FCursors)
    if (slot && &slot->Session() == &Session) {
      slot->Close();
      slot.reset();
    }
}

void TQdbCursorTable::Clear() {
  std::lock_guard lock(FLock);
  for (std::unique_ptr<TQdbCursor>& slot : FCursors)
    if (slot) {
      slot->Close();
      slot.reset();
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
