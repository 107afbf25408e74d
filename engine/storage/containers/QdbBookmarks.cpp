/*
 * Keeps record numbers in a vector in which a 0 marks a deleted slot, so positions stay stable
 * while a caller deletes during a walk. Additions pass through Grow, which settles the nominal
 * capacity and reserves the memory for it. Deletions set the slot to 0, lower count_ and trim
 * zeros from the tail; Compress later closes the holes that remain inside. Searches skip the
 * holes, and the bit array functions map record n to bit n - 1.
 */
#include "engine/storage/containers/QdbBookmarks.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/support/TvnObjectList.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
constexpr int32_t kInitialCapacity = 1024;
constexpr int32_t kMaxSlots = std::numeric_limits<int32_t>::max();

// Called before anything is changed, so a refused number leaves the list as it was. Letting a 0 in
// would create a slot that counts as live but reads as deleted.
void CheckRecordNo(int32_t recNo) {
  if (recNo <= 0)
    throw EListError(u"Invalid record number in bookmark list (" + Utf8ToUtf16(std::to_string(recNo)) +
                     u")");
}
}  // namespace

TQdbBookmarkList::TQdbBookmarkList(int32_t capacity) { SetCapacity(capacity); }

void TQdbBookmarkList::SetCapacity(int32_t newCapacity) {
  if (newCapacity <= capacity_) return;
  // The first step from 0 ignores the requested size: asking for 10000 gives 1024, and a second
  // call with 10000 then gives 10000.
  capacity_ = capacity_ == 0 ? kInitialCapacity : newCapacity;
  // The room is taken by the first slot stored: most lists (every accessor has one) stay
  // empty.
  if (!slots_.empty()) slots_.reserve(static_cast<size_t>(capacity_));
}

void TQdbBookmarkList::Shrink() {
  slots_.shrink_to_fit();
  // An empty list drops to capacity 0 here, so its next growth starts again at 1024.
  capacity_ = Size();
}

void TQdbBookmarkList::Clear() {
  slots_.clear();
  count_ = 0;
}

// The room of the capacity is taken here, at the first slot stored, rather than when the
// capacity is set.
void TQdbBookmarkList::Grow() {
  if (Size() >= capacity_) {
    if (Size() == kMaxSlots) throw EListError(u"Bookmark list is full");
    // Doubled in 64 bits, since 2^30 * 2 no longer fits an int32_t; the result is cut to
    // kMaxSlots. In the ordinary case 1024 becomes 2048.
    capacity_ = capacity_ == 0 ? kInitialCapacity
                               : static_cast<int32_t>(std::min<int64_t>(int64_t{capacity_} * 2, kMaxSlots));
  }
  // Reserving the whole capacity at once lets the following appends run without reallocation until
  // the capacity is used up.
  if (slots_.capacity() < static_cast<size_t>(capacity_)) slots_.reserve(static_cast<size_t>(capacity_));
}

void TQdbBookmarkList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Size()) vn_detail::RaiseListIndexError(index);
}

void TQdbBookmarkList::Append(int32_t recNo) {
  CheckRecordNo(recNo);
  Grow();
  slots_.push_back(recNo);
  ++count_;
}

void TQdbBookmarkList::InsertAt(int32_t index, int32_t recNo) {
  CheckRecordNo(recNo);
  // Unlike CheckIndex, this accepts index == Size(), which inserts behind the last slot.
  if (index < 0 || index > Size()) vn_detail::RaiseListIndexError(index);
  Grow();
  slots_.insert(slots_.begin() + index, recNo);
  ++count_;
}

// Removes the first occurrence; further copies of a repeated number stay.
void TQdbBookmarkList::Delete(int32_t recNo) {
  const int32_t index = Find(recNo);
  if (index >= 0) DeleteAt(index);
}

void TQdbBookmarkList::DeleteAt(int32_t index) {
  // The test for an already deleted slot keeps a second delete of the same index from lowering
  // count_ twice.
  if (index < 0 || index >= Size() || slots_[index] < 1) return;
  slots_[index] = 0;
  --count_;
  TrimTrailingDeleted();
}

// Also removes older holes that the last deletion has exposed: {4, 0, 0} becomes {4}, not {4, 0}.
void TQdbBookmarkList::TrimTrailingDeleted() {
  while (!slots_.empty() && slots_.back() < 1) slots_.pop_back();
}

void TQdbBookmarkList::Flip(int32_t recNo) {
  const int32_t index = Find(recNo);
  if (index >= 0)
    DeleteAt(index);
  else
    Append(recNo);
}

int32_t TQdbBookmarkList::Find(int32_t recNo) const {
  // Without this, a search for 0 would match a deleted slot.
  if (recNo <= 0) return -1;
  const auto it = std::find(slots_.begin(), slots_.end(), recNo);
  return it == slots_.end() ? -1 : static_cast<int32_t>(it - slots_.begin());
}

int32_t TQdbBookmarkList::FindFirst() const {
  for (int32_t i = 0; i < Size(); ++i)
    if (slots_[i] > 0) return i;
  return -1;
}

int32_t TQdbBookmarkList::FindLast() const {
  for (int32_t i = Size() - 1; i >= 0; --i)
    if (slots_[i] > 0) return i;
  return -1;
}

int32_t TQdbBookmarkList::FindNext(int32_t index) const {
  // A walk has to begin with FindFirst: -1 is refused here rather than taken as "before the first
  // slot".
  if (index < 0 || index >= Size()) return -1;
  for (int32_t i = index + 1; i < Size(); ++i)
    if (slots_[i] > 0) return i;
  return -1;
}

int32_t TQdbBookmarkList::FindPrev(int32_t index) const {
  if (index < 0 || index >= Size()) return -1;
  for (int32_t i = index - 1; i >= 0; --i)
    if (slots_[i] > 0) return i;
  return -1;
}

// Counts the live entries passed on the way, so holes do not matter: in {4, 0, 7} the 7 sits in
// slot 2 but has ordinal 1.
int32_t TQdbBookmarkList::FindSequence(int32_t recNo) const {
  if (recNo <= 0) return -1;
  int32_t ordinal = 0;
  for (int32_t value : slots_) {
    if (value == recNo) return ordinal;
    if (value > 0) ++ordinal;
  }
  return -1;
}

int32_t TQdbBookmarkList::GetItem(int32_t index) const {
  CheckIndex(index);
  return slots_[index];
}

void TQdbBookmarkList::SetItem(int32_t index, int32_t value) {
  CheckIndex(index);
  if (value == 0) {
    DeleteAt(index);
    return;
  }
  CheckRecordNo(value);
  // Must look at the old value before it is overwritten: filling a hole adds an entry, replacing a
  // live one does not.
  if (slots_[index] < 1) ++count_;
  slots_[index] = value;
}

void TQdbBookmarkList::Compress() {
  // Equal numbers mean there is no hole. Otherwise the erase drops holes alone, so count_ needs no
  // change.
  if (Size() == count_) return;
  std::erase_if(slots_, [](int32_t value) { return value < 1; });
}

void TQdbBookmarkList::Sort() {
  // The holes have to go first, because zeros would sort to the front.
  Compress();
  std::sort(slots_.begin(), slots_.end());
}

size_t TQdbBookmarkList::WriteTo(std::span<uint8_t> buffer) const {
  // Holes take no room in the output: {4, 0, 7} needs 8 bytes. Checking the total before the loop
  // keeps a short buffer untouched.
  const size_t needed = size_t{4} * static_cast<size_t>(count_);
  if (buffer.size() < needed)
    throw ERangeError(u"Buffer too small for " + Utf8ToUtf16(std::to_string(count_)) + u" bookmarks");
  size_t offset = 0;
  for (int32_t value : slots_) {
    if (value < 1) continue;
    TvnMemory::WriteInt32(buffer, offset, value);
    offset += 4;
  }
  return offset;
}

void TQdbBookmarkList::CopyFrom(const TQdbBookmarkList& other) {
  // Clear would destroy the entries before they could be copied, so copying a list to itself comes
  // down to removing its holes.
  if (&other == this) {
    Compress();
    return;
  }
  Clear();
  SetCapacity(other.count_);
  for (int32_t value : other.slots_)
    if (value > 0) Append(value);
}

void TQdbBookmarkList::CopyFromBitArray(const TQdbBitArray& bits) {
  Clear();
  // Record numbers are positive i32 values: bit i stands for record i + 1.
  const uint32_t last = std::min<uint32_t>(bits.Length(), static_cast<uint32_t>(kMaxSlots));
  // The limit on last keeps i + 1 within int32_t: the highest i is kMaxSlots - 1.
  for (uint32_t i = 0; i < last; ++i)
    if (bits.TestBit(i)) Append(static_cast<int32_t>(i + 1));
}

void TQdbBookmarkList::IntersectWithBitArray(const TQdbBitArray& bits) {
  for (int32_t& value : slots_) {
    if (value > 0 && !bits.TestBit(static_cast<uint32_t>(value) - 1)) {
      // Sets the slot directly instead of calling DeleteAt, which may pop slots from the vector
      // while this loop is iterating over it. The tail is trimmed once, after the loop.
      value = 0;
      --count_;
    }
  }
  TrimTrailingDeleted();
}
