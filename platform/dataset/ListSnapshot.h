#pragma once
// The elements of a list as they stand when an event starts, walked while the event's
// receivers may add themselves to or remove themselves from the list. A data set tells its
// few sources, a source its few links, of every scroll and field change: up to N elements
// are held inline, so that each event spares an allocation.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

template <class T, std::size_t N = 8>
class TListSnapshot {
public:
  explicit TListSnapshot(const std::vector<T>& list) : size_(list.size()) {
    if (size_ <= N)
      std::copy(list.begin(), list.end(), inline_.begin());
    else
      heap_ = list;
  }
  TListSnapshot(const TListSnapshot&) = delete;
  TListSnapshot& operator=(const TListSnapshot&) = delete;

  std::span<const T> Items() const { return size_ <= N ? std::span<const T>(inline_.data(), size_) : std::span<const T>(heap_); }
  auto begin() const { return Items().begin(); }
  auto end() const { return Items().end(); }

private:
  std::size_t size_;
  std::array<T, N> inline_;
  std::vector<T> heap_;
};
