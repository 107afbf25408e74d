/*
 * Implements containers for items of a fixed byte size chosen at run time. TDynArray packs its
 * items into one byte block, finds them by multiplying index and item size, and orders them
 * through a caller's comparison; TvnStack uses the end of that block as its top. TDoubleLinkedList
 * gives each item its own node and keeps an iterator and a numeric position in step as it moves.
 * Arguments are checked before data is changed, so a refused call leaves the contents as they
 * were.
 */
#include "engine/storage/containers/vnClasses.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/support/TvnObjectList.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
std::u16string Number(long long value) { return Utf8ToUtf16(std::to_string(value)); }
}  // namespace

// ----- TDynArray -----

TDynArray::TDynArray(int32_t capacity, int32_t itemSize) : itemSize_(itemSize) {
  // Has to come before SetCapacity, which multiplies by the item size.
  if (itemSize <= 0) throw EListError(u"Invalid item size (" + Number(itemSize) + u")");
  SetCapacity(capacity);
}

void TDynArray::SetCapacity(int32_t value) {
  // count_ is at least 0, so this test turns away negative capacities too.
  if (value < count_) throw EListError(u"List capacity out of bounds (" + Number(value) + u")");
  // The resize may move the block, which ends the validity of item views and iterators taken
  // earlier.
  block_.resize(ByteOffset(value));
  block_.shrink_to_fit();
  capacity_ = value;
}

void TDynArray::CheckIndex(int32_t index) const {
  if (index < 0 || index >= count_) vn_detail::RaiseListIndexError(index);
}

void TDynArray::CheckItem(size_t size) const {
  if (size != static_cast<size_t>(itemSize_))
    throw EListError(u"Item of " + Number(static_cast<long long>(size)) + u" bytes in a list of " +
                     Number(itemSize_) + u"-byte items");
}

// Raises the containers' own error type, where calling an empty std::function would throw
// std::bad_function_call.
const TDynArrayCompareProc& TDynArray::Comparison() const {
  if (!compareProc_) throw EListError(u"List has no comparison function");
  return compareProc_;
}

// Capacity runs 0, 1, 2, 4, 8 and so on. The doubling is done in 64 bits and cut to the int32_t
// maximum; a full list at that maximum raises the error instead.
void TDynArray::GrowWhenFull() {
  if (count_ < capacity_) return;
  if (capacity_ == std::numeric_limits<int32_t>::max()) throw EListError(u"List is full");
  SetCapacity(capacity_ == 0 ? 1
                             : static_cast<int32_t>(std::min<int64_t>(
                                   int64_t{capacity_} * 2, std::numeric_limits<int32_t>::max())));
}

int32_t TDynArray::Append() {
  GrowWhenFull();
  const int32_t index = count_++;
  // The bytes may still hold an old item, since Clear and Delete lower the count without wiping
  // the block.
  std::fill_n(block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(index)), itemSize_, uint8_t{0});
  return index;
}

void TDynArray::InsertAt(int32_t index, TvnItem item) {
  CheckItem(item.size());
  if (index < 0 || index > count_) vn_detail::RaiseListIndexError(index);
  // Growing comes before the iterator below is formed, because a reallocation would invalidate it.
  GrowWhenFull();
  const auto at = block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(index));
  // Source and target overlap, with the target one item higher, so the copy runs from the back. A
  // forward copy would overwrite items not yet moved.
  std::copy_backward(at, block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(count_)),
                     block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(count_ + 1)));
  std::copy(item.begin(), item.end(), at);
  ++count_;
}

void TDynArray::Insert(TvnItem item) {
  CheckItem(item.size());
  int32_t index = count_;
  // Without a sort order the search is skipped, index stays at count_ and no comparison function
  // is needed. With one, FindItem sets index to the place in the order; an allowed duplicate goes
  // directly before the equal item that was found.
  if (sortOrder_ != dasoNone && FindItem(index, item) && !duplicates_)
    throw EListError(u"Duplicates not allowed.");
  InsertAt(index, item);
}

void TDynArray::Delete(int32_t index) {
  CheckIndex(index);
  const auto at = block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(index));
  // A forward copy works here because the target lies below the source. For the last item the
  // range is empty and just the count drops.
  std::copy(at + itemSize_, block_.begin() + static_cast<std::ptrdiff_t>(ByteOffset(count_)), at);
  --count_;
}

// Copies the item out, so the result stays usable after the array changes, unlike the view from
// GetItemAddr.
void TDynArray::GetItem(int32_t index, TvnItemBuffer item) const {
  CheckItem(item.size());
  const TvnItem source = GetItemAddr(index);
  std::copy(source.begin(), source.end(), item.begin());
}

void TDynArray::PutItem(int32_t index, TvnItem item) {
  CheckItem(item.size());
  const TvnItemBuffer target = GetItemAddr(index);
  std::copy(item.begin(), item.end(), target.begin());
}

TvnItemBuffer TDynArray::GetItemAddr(int32_t index) {
  CheckIndex(index);
  return {block_.data() + ByteOffset(index), static_cast<size_t>(itemSize_)};
}

TvnItem TDynArray::GetItemAddr(int32_t index) const {
  CheckIndex(index);
  return {block_.data() + ByteOffset(index), static_cast<size_t>(itemSize_)};
}

int32_t TDynArray::IndexOf(TvnItem item) const {
  CheckItem(item.size());
  // Fetched before the loop, so a missing comparison function raises an error even when the array
  // is empty.
  const TDynArrayCompareProc& compare = Comparison();
  for (int32_t i = 0; i < count_; ++i)
    if (compare(GetItemAddr(i), item) == 0) return i;
  return -1;
}

// The binary search relies on the items already being in sortOrder_ under the current comparison.
// InsertAt, PutItem and SetSortOrder do not reorder anything, so a caller who uses them has to
// keep the order.
bool TDynArray::FindItem(int32_t& index, TvnItem item) const {
  if (sortOrder_ == dasoNone) {
    index = IndexOf(item);
    if (index >= 0) return true;
    index = count_;
    return false;
  }
  CheckItem(item.size());
  const TDynArrayCompareProc& compare = Comparison();
  int32_t low = 0;
  int32_t high = count_ - 1;
  while (low <= high) {
    // Written this way so that the sum of two large indexes cannot overflow.
    const int32_t probe = low + (high - low) / 2;
    int result = compare(GetItemAddr(probe), item);
    // Turning the sign round lets one loop serve both directions.
    if (sortOrder_ == dasoDescending) result = -result;
    if (result < 0) {
      low = probe + 1;
    } else if (result > 0) {
      high = probe - 1;
    } else {
      index = probe;
      return true;
    }
  }
  // When nothing matches, low is the first position whose item belongs after the new one. For
  // ascending 10, 20, 30 and a search for 25, the probes are 1 and 2 and low ends at 2.
  index = low;
  return false;
}

// ----- TvnStack -----

void TvnStack::Pop() {
  // Gives an empty stack its own message; otherwise Delete would report index -1.
  if (Count() == 0) throw EListError(u"Stack is empty");
  Delete(Count() - 1);
}

// ----- TDoubleLinkedList -----

TDoubleLinkedList::TDoubleLinkedList(int32_t itemSize) : itemSize_(itemSize), current_(nodes_.end()) {
  if (itemSize <= 0) throw EListError(u"Invalid item size (" + Number(itemSize) + u")");
}

TvnItemBuffer TDoubleLinkedList::Data() {
  if (current_ == nodes_.end()) return {};
  return {current_->data(), current_->size()};
}

void TDoubleLinkedList::Insert(TvnItem item) {
  if (item.size() != static_cast<size_t>(itemSize_))
    throw EListError(u"Item of " + Number(static_cast<long long>(item.size())) +
                     u" bytes in a list of " + Number(itemSize_) + u"-byte items");
  // std::list keeps current_ valid across the insertion, so the same node stays current.
  nodes_.emplace(current_, item.begin(), item.end());
  ++position_;  // either the current node moved up, or there is none and position = count
}

void TDoubleLinkedList::Delete() {
  if (current_ == nodes_.end()) throw EListError(u"Linked list has no current item");
  // position_ needs no change: the successor takes over the index, and after the last node the old
  // index equals the new count, which means no current node.
  current_ = nodes_.erase(current_);
}

void TDoubleLinkedList::Clear() {
  nodes_.clear();
  // clear invalidates iterators to the nodes, so current_ has to be set again before it is used.
  current_ = nodes_.end();
  position_ = 0;
}

void TDoubleLinkedList::First() {
  current_ = nodes_.begin();
  position_ = 0;
}

void TDoubleLinkedList::Last() {
  if (nodes_.empty()) {
    // On an empty list begin() equals end(), so First gives position 0 and no current node.
    First();
    return;
  }
  current_ = std::prev(nodes_.end());
  position_ = Count() - 1;
}

void TDoubleLinkedList::Next() {
  if (current_ == nodes_.end()) {
    First();
    return;
  }
  // Stepping off the last node makes position_ equal to Count, the value that stands for no
  // current node.
  ++current_;
  ++position_;
}

void TDoubleLinkedList::Previous() {
  if (current_ == nodes_.end()) {
    Last();
  } else if (current_ == nodes_.begin()) {
    // Moving back from the first node leaves the list without a current node, and a further call
    // goes on at the last one, so repeated calls run in a circle.
    current_ = nodes_.end();
    position_ = Count();
  } else {
    --current_;
    --position_;
  }
}

void TDoubleLinkedList::SetPosition(int32_t value) {
  if (value == position_) return;
  if (value < 0 || value > Count()) vn_detail::RaiseListIndexError(value);
  // The two ends are reached directly; other positions are walked one node at a time, so the cost
  // grows with the distance from the current position.
  if (value == 0) {
    First();
  } else if (value == Count() - 1) {
    Last();
  } else {
    // Also covers value == Count, where Next steps off the last node. Starting without a current
    // node, position_ is Count, so the first step is Previous, which lands on the last node.
    while (position_ != value) {
      if (position_ < value)
        Next();
      else
        Previous();
    }
  }
}

void TDoubleLinkedList::Sort(const TDoubleLinkedListCompareFunc& compareFunc) {
  // list::sort is a stable merge sort: an item is taken from the second run only when the
  // first run's head belongs after it.
  nodes_.sort([&](const Node& a, const Node& b) { return compareFunc(b, a); });
  First();
}
