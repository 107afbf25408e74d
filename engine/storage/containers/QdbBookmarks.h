#pragma once
// TQdbBookmarkList: a growable array of record numbers (marked records of a cursor, the
// bookmark access path of an accessor, filter and full-text results as record sets).
//
// A record number is positive. Deleting one leaves a 0 in its slot until Compress, so the
// indexes of the other entries stay valid while a caller walks the list. Count is the number
// of live entries, Size the number of used slots (live and deleted), Capacity the number of
// allocated slots; Count <= Size <= Capacity, and after any deletion the last used slot holds
// a live entry (trailing deleted slots are dropped from Size).
//
// Only record numbers above 0 are stored: Append, InsertAt and SetItem refuse anything else
// with EListError, as they refuse a slot index outside the used slots, so Count always equals
// the number of live slots.
#include <cstdint>
#include <span>
#include <vector>

class TQdbBitArray;

class TQdbBookmarkList {
public:
  // Capacity as SetCapacity gives it (0 leaves the list without slots).
  explicit TQdbBookmarkList(int32_t capacity = 0);
  TQdbBookmarkList(const TQdbBookmarkList&) = delete;
  TQdbBookmarkList& operator=(const TQdbBookmarkList&) = delete;

  int32_t Count() const { return count_; }
  int32_t Size() const { return static_cast<int32_t>(slots_.size()); }
  int32_t Capacity() const { return capacity_; }

  // Only grows: nothing when newCapacity is not above the current capacity; a list without
  // slots gets 1024 whatever positive value was asked; otherwise exactly newCapacity.
  void SetCapacity(int32_t newCapacity);
  // Capacity := Size.
  void Shrink();
  // Count and size 0; the slots stay allocated.
  void Clear();

  // Stores recNo in a new last slot; no duplicate check.
  void Append(int32_t recNo);
  // Moves the slots from index (0 .. Size) up by one and stores recNo there.
  void InsertAt(int32_t index, int32_t recNo);
  // DeleteAt (Find (recNo)) when present.
  void Delete(int32_t recNo);
  // Nothing when index lies outside the used slots or its slot is deleted; else the slot
  // becomes 0, the count drops by one and trailing deleted slots leave the size.
  void DeleteAt(int32_t index);
  // Removes recNo when present, else appends it.
  void Flip(int32_t recNo);

  // First slot holding recNo; -1 when absent or recNo <= 0.
  int32_t Find(int32_t recNo) const;
  // First / last live slot, -1 if none.
  int32_t FindFirst() const;
  int32_t FindLast() const;
  // Next / previous live slot after / before index; -1 when index lies outside the used
  // slots or none is left.
  int32_t FindNext(int32_t index) const;
  int32_t FindPrev(int32_t index) const;
  // 0-based ordinal of recNo among the live entries, -1 if absent.
  int32_t FindSequence(int32_t recNo) const;

  // Raw slot access (0 = deleted slot), index in 0 .. Size - 1. SetItem keeps Count true:
  // storing 0 deletes the slot as DeleteAt does, storing a record number in a deleted slot
  // makes it live again.
  int32_t GetItem(int32_t index) const;
  void SetItem(int32_t index, int32_t value);

  // Moves the live entries down over the deleted slots, keeping their order; Size := Count.
  void Compress();
  // Compress, then the live entries ascending.
  void Sort();

  // Writes the live entries in slot order as consecutive little-endian i32 values and
  // answers the bytes written; a buffer smaller than 4 × Count raises ERangeError and
  // receives nothing.
  size_t WriteTo(std::span<uint8_t> buffer) const;
  // Clear, then appends the live entries of other in their order.
  void CopyFrom(const TQdbBookmarkList& other);
  // Clear, then appends i + 1 for each set bit i.
  void CopyFromBitArray(const TQdbBitArray& bits);
  // Deletes every live entry whose bit (record number - 1) is clear.
  void IntersectWithBitArray(const TQdbBitArray& bits);

private:
  // Makes room for one more slot: capacity doubles, or becomes 1024 from 0.
  void Grow();
  void CheckIndex(int32_t index) const;
  void TrimTrailingDeleted();

  // The used slots; capacity_ is the number of slots the list holds room for.
  std::vector<int32_t> slots_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};
