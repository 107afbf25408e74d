#pragma once
// Per-buffer caches of a data set (blob values, relation entries): a list of slots that a
// record buffer refers to by index. A new entry takes the first empty slot; the list starts
// with 100 slots and grows by 100.
#include <cstdint>
#include <optional>
#include <vector>

template <class T>
class TQdbBufferSlots {
public:
  static constexpr std::size_t kStep = 100;

  TQdbBufferSlots() : slots_(kStep) {}

  // A slot holding a new entry.
  std::int32_t Allocate(T entry) {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = std::move(entry);
        return static_cast<std::int32_t>(i);
      }
    const std::size_t index = slots_.size();
    slots_.resize(slots_.size() + kStep);
    slots_[index] = std::move(entry);
    return static_cast<std::int32_t>(index);
  }
  // The entry of a slot; nullptr for -1 or an empty slot.
  T* Get(std::int32_t slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size() || !slots_[static_cast<std::size_t>(slot)])
      return nullptr;
    return &*slots_[static_cast<std::size_t>(slot)];
  }
  void Release(std::int32_t slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < slots_.size()) slots_[static_cast<std::size_t>(slot)].reset();
  }
  void Clear() {
    for (auto& slot : slots_) slot.reset();
  }
  std::size_t Capacity() const { return slots_.size(); }

private:
  std::vector<std::optional<T>> slots_;
};
