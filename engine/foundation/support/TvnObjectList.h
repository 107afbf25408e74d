#pragma once
// The engine's object lists.
//
// TvnObjectList holds object pointers; when it owns its objects it frees every object that
// it drops (Delete, Remove, Clear, shrinking Count, replacement through SetItem, and at
// destruction). An object is freed only once no slot of the list holds it any more, so
// replacing an entry by itself or dropping one of two slots that hold the same object
// never frees an object that stays in the list. Extract and ExtractAt never free. Null
// entries are allowed. An index outside 0 .. Count - 1 raises EListError and leaves the
// list unchanged.
//
// TvnSynchronizedObjectList wraps an owning list in a recursive critical section: each
// operation holds the lock, and Acquire / Release let a caller hold it over several calls.
#include <mutex>
#include <vector>

#include "platform/os/CriticalSection.h"

namespace vn_detail {
[[noreturn]] void RaiseListIndexError(long index);
// Removes null entries and every repeat of an earlier entry, keeping the order.
void KeepFirstOfEach(std::vector<void*>& items);
}  // namespace vn_detail

template <class T>
class TvnObjectList {
public:
  explicit TvnObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
  ~TvnObjectList() { Clear(); }
  TvnObjectList(const TvnObjectList&) = delete;
  TvnObjectList& operator=(const TvnObjectList&) = delete;

  // Appends; answers the new index.
  int Add(T* object) {
    items_.push_back(object);
    return Count() - 1;
  }
  // Inserts before index (0 .. Count).
  void Insert(int index, T* object) {
    if (index < 0 || index > Count()) vn_detail::RaiseListIndexError(index);
    items_.insert(items_.begin() + index, object);
  }
  void Exchange(int index1, int index2) {
    Check(index1);
    Check(index2);
    std::swap(items_[index1], items_[index2]);
  }
  // Removes the slot; an owned object is freed after its slot is gone.
  void Delete(int index) {
    T* old = ExtractAt(index);
    Release(old);
  }
  // Deletes the first slot holding object; answers its index or -1.
  int Remove(const T* object) {
    const int index = IndexOf(object);
    if (index >= 0) Delete(index);
    return index;
  }
  // Removes the first slot holding item without freeing it; answers item either way.
  T* Extract(T* item) {
    const int index = IndexOf(item);
    if (index >= 0) items_.erase(items_.begin() + index);
    return item;
  }
  T* ExtractAt(int index) {
    Check(index);
    T* item = items_[index];
    items_.erase(items_.begin() + index);
    return item;
  }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int>(i);
    return -1;
  }
  T* GetItem(int index) const {
    Check(index);
    return items_[index];
  }
  T* operator[](int index) const { return GetItem(index); }
  // Replaces an entry; the old object is freed when owned and no longer in the list.
  void SetItem(int index, T* item) {
    Check(index);
    T* old = items_[index];
    items_[index] = item;
    Release(old);
  }
  // Empties the list, freeing each owned object once, from index 0 upward.
  void Clear() {
    std::vector<void*> dropped(items_.begin(), items_.end());
    items_.clear();
    if (!ownsObjects_) return;
    vn_detail::KeepFirstOfEach(dropped);
    for (void* object : dropped) delete static_cast<T*>(object);
  }

  int Count() const { return static_cast<int>(items_.size()); }
  // Appends null entries while too short; deletes the last entry while too long.
  void SetCount(int count) {
    if (count < 0) vn_detail::RaiseListIndexError(count);
    while (Count() < count) items_.push_back(nullptr);
    while (Count() > count) Delete(Count() - 1);
  }
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  void SetCapacity(int capacity) {
    if (capacity < Count()) vn_detail::RaiseListIndexError(capacity);
    items_.reserve(static_cast<size_t>(capacity));
  }
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool owns) { ownsObjects_ = owns; }

private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) vn_detail::RaiseListIndexError(index);
  }
  void Release(T* object) {
    if (ownsObjects_ && object && IndexOf(object) < 0) delete object;
  }

  std::vector<T*> items_;
  bool ownsObjects_;
};

template <class T>
class TvnSynchronizedObjectList {
public:
  TvnSynchronizedObjectList() = default;
  TvnSynchronizedObjectList(const TvnSynchronizedObjectList&) = delete;
  TvnSynchronizedObjectList& operator=(const TvnSynchronizedObjectList&) = delete;

  int Add(T* object) { return Locked([&] { return list_.Add(object); }); }
  void Insert(int index, T* object) { Locked([&] { list_.Insert(index, object); }); }
  void Delete(int index) { Locked([&] { list_.Delete(index); }); }
  int Remove(const T* object) { return Locked([&] { return list_.Remove(object); }); }
  T* Extract(T* item) { return Locked([&] { return list_.Extract(item); }); }
  int IndexOf(const T* item) { return Locked([&] { return list_.IndexOf(item); }); }
  T* GetItem(int index) { return Locked([&] { return list_.GetItem(index); }); }
  void SetItem(int index, T* item) { Locked([&] { list_.SetItem(index, item); }); }
  int Count() { return Locked([&] { return list_.Count(); }); }
  bool OwnsObjects() { return Locked([&] { return list_.OwnsObjects(); }); }
  void SetOwnsObjects(bool owns) { Locked([&] { list_.SetOwnsObjects(owns); }); }

  // Hold the list's lock over several calls (the lock is recursive).
  void Acquire() { lock_.Enter(); }
  void Release() { lock_.Leave(); }

private:
  template <class F>
  auto Locked(F&& f) {
    std::lock_guard<os::CriticalSection> guard(lock_);
    return f();
  }

  os::CriticalSection lock_;
  TvnObjectList<T> list_{true};
};
