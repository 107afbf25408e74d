#pragma once
// The tiles the page cache released last, remembered by storage handle and tile number (their
// bytes are gone): at most a given number of them, the oldest forgotten first. Each one keeps
// whether it had been read again since its load when it went. A load asks whether its tile is
// one of them (and forgets it): the page manager learns so that a release order misjudged a
// tile it is asked for again soon (see TQdbPageManager::ReleaseIdleTiles).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TQdbReleasedTiles {
public:
  // Remembers at most `capacity` tiles (0: none); the oldest beyond it are forgotten.
  void SetCapacity(size_t capacity) {
    FCapacity = capacity;
    while (FCount > FCapacity) ForgetOldest();
    if (FCount == 0) {
      FOrder.clear();
      FFirst = 0;
      // An empty table stays as it is for no capacity (the cache's last database closed: the
      // next one to open asks for the same capacity again) and for a capacity of its size.
      if (capacity == 0 || FSlots.size() == SlotCount(capacity)) return;
    }
    Rehash();
  }
  size_t Capacity() const { return FCapacity; }
  size_t Count() const { return FCount; }

  // Remembers a tile just released; `reused`: it had been read again since its load.
  void Remember(int32_t storageHdl, int32_t tileNo, bool reused) {
    if (FCapacity == 0) return;
    const uint64_t key = Key(storageHdl, tileNo);
    const uint64_t serial = FNextSerial++;
    Place(key, Stamp(serial, reused));
    FOrder.push_back({key, serial});
    while (FCount > FCapacity) ForgetOldest();
    // The order keeps entries of tiles forgotten or remembered again since: dropped once they
    // are as many as the live ones.
    if (FOrder.size() - FFirst > 2 * FCapacity + 16) Compact();
  }
  // Whether the tile is remembered, and then whether it had been read again when it went;
  // it is forgotten either way.
  std::optional<bool> Take(int32_t storageHdl, int32_t tileNo) {
    TSlot* const found = Find(Key(storageHdl, tileNo));
    if (found == nullptr) return std::nullopt;
    const bool reused = (found->stamp & 1) != 0;
    Erase(size_t(found - FSlots.data()));
    return reused;
  }

private:
  // The tiles are kept in an open-addressing table of their own (linear probing, no
  // tombstones): a release and a load at random each remember or take a tile, and a table of
  // nodes would allocate or free one for each. A slot's stamp is the serial it was remembered
  // under, doubled, plus 1 when it had been read again; 0 marks a free slot (serials start at
  // 1).
  struct TSlot {
    uint64_t key = 0;
    uint64_t stamp = 0;
  };
  struct TOrdered {
    uint64_t key;
    uint64_t serial;
  };
  static uint64_t Key(int32_t storageHdl, int32_t tileNo) {
    return (uint64_t(uint32_t(storageHdl)) << 32) | uint32_t(tileNo);
  }
  static uint64_t Stamp(uint64_t serial, bool reused) { return (serial << 1) | (reused ? 1u : 0u); }
  size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> FShift); }
  size_t Mask() const { return FSlots.size() - 1; }
  TSlot* Find(uint64_t key) {
    if (FSlots.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & Mask()) {
      TSlot& slot = FSlots[i];
      if (slot.stamp == 0) return nullptr;
      if (slot.key == key) return &slot;
    }
  }
  // The tile's slot takes Stamp, a new slot where the tile is not remembered. The table has
  // room: it holds more slots than the capacity plus one.
  void Place(uint64_t key, uint64_t stamp) {
    for (size_t i = Home(key);; i = (i + 1) & Mask()) {
      TSlot& slot = FSlots[i];
      if (slot.stamp == 0) {
        slot.key = key;
        ++FCount;
      } else if (slot.key != key) {
        continue;
      }
      slot.stamp = stamp;
      return;
    }
  }
  // Frees slot `at`: the slots after it in its probe run move back where their home lets them,
  // so that every search still reaches its tile before a free slot.
  void Erase(size_t at) {
    for (size_t next = (at + 1) & Mask(); FSlots[next].stamp != 0; next = (next + 1) & Mask())
      if (((next - Home(FSlots[next].key)) & Mask()) >= ((next - at) & Mask())) {
        FSlots[at] = FSlots[next];
        at = next;
      }
    FSlots[at] = TSlot{};
    --FCount;
  }
  // The slots for a capacity: at most about two thirds of them used (none for capacity 0).
  static size_t SlotCount(size_t capacity) {
    if (capacity == 0) return 0;
    size_t size = 16;
    while (size < capacity + capacity / 2 + 1) size *= 2;
    return size;
  }
  // Makes the slots for the capacity anew, the remembered tiles placed again.
  void Rehash() {
    std::vector<TSlot> kept;
    for (const TSlot& slot : FSlots)
      if (slot.stamp != 0) kept.push_back(slot);
    const size_t size = SlotCount(FCapacity);
    FShift = size == 0 ? 64 : 64 - std::countr_zero(size);
    FSlots.assign(size, TSlot{});
    FCount = 0;
    for (const TSlot& slot : kept) Place(slot.key, slot.stamp);
  }
  // Whether the order's entry is the live one of its tile (not forgotten or remembered again
  // since).
  bool Live(const TOrdered& entry) {
    const TSlot* const found = Find(entry.key);
    return found != nullptr && (found->stamp >> 1) == entry.serial;
  }
  // Forgets the oldest entry still remembered under the serial it was remembered with.
  void ForgetOldest() {
    while (FFirst < FOrder.size()) {
      const TOrdered oldest = FOrder[FFirst++];
      if (Live(oldest)) {
        Erase(size_t(Find(oldest.key) - FSlots.data()));
        return;
      }
    }
  }
  // Drops the order's entries before the first one and those no longer remembered.
  void Compact() {
    size_t kept = 0;
    for (size_t i = FFirst; i < FOrder.size(); ++i)
      if (Live(FOrder[i])) FOrder[kept++] = FOrder[i];
    FOrder.resize(kept);
    FFirst = 0;
  }

  size_t FCapacity = 0;
  size_t FCount = 0;
  uint64_t FNextSerial = 1;
  std::vector<TSlot> FSlots;
  int FShift = 64;
  std::vector<TOrdered> FOrder;  // remembered tiles, oldest first from FFirst on
  size_t FFirst = 0;
};
