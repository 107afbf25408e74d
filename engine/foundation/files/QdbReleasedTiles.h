#pragma once
// The tiles the page cache released last, remembered by storage handle and tile number (their
// bytes are gone): at most a given number of them, the oldest forgotten first. Each one keeps
// whether it had been read again since its load when it went. A load asks whether its tile is
// one of them (and forgets it): the page manager learns so that a release order misjudged a
// tile it is asked for again soon (see TQdbPageManager::ReleaseIdleTiles).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class TQdbReleasedTiles {
public:
  // Remembers at most `capacity` tiles (0: none); the oldest beyond it are forgotten.
  void SetCapacity(size_t capacity) {
    FCapacity = capacity;
    while (FMap.size() > FCapacity) ForgetOldest();
    if (FMap.empty()) {
      FOrder.clear();
      FFirst = 0;
    }
  }
  size_t Capacity() const { return FCapacity; }
  size_t Count() const { return FMap.size(); }

  // Remembers a tile just released; `reused`: it had been read again since its load.
  void Remember(int32_t storageHdl, int32_t tileNo, bool reused) {
    if (FCapacity == 0) return;
    const uint64_t key = Key(storageHdl, tileNo);
    const uint64_t serial = FNextSerial++;
    FMap[key] = {serial, reused};
    FOrder.push_back({key, serial});
    while (FMap.size() > FCapacity) ForgetOldest();
    // The order keeps entries of tiles forgotten or remembered again since: dropped once they
    // are as many as the live ones.
    if (FOrder.size() - FFirst > 2 * FCapacity + 16) Compact();
  }
  // Whether the tile is remembered, and then whether it had been read again when it went;
  // it is forgotten either way.
  std::optional<bool> Take(int32_t storageHdl, int32_t tileNo) {
    const auto found = FMap.find(Key(storageHdl, tileNo));
    if (found == FMap.end()) return std::nullopt;
    const bool reused = found->second.reused;
    FMap.erase(found);
    return reused;
  }

private:
  struct TEntry {
    uint64_t serial;
    bool reused;
  };
  struct TOrdered {
    uint64_t key;
    uint64_t serial;
  };
  static uint64_t Key(int32_t storageHdl, int32_t tileNo) {
    return (uint64_t(uint32_t(storageHdl)) << 32) | uint32_t(tileNo);
  }
  // Forgets the oldest entry still remembered under the serial it was remembered with.
  void ForgetOldest() {
    while (FFirst < FOrder.size()) {
      const TOrdered oldest = FOrder[FFirst++];
      const auto found = FMap.find(oldest.key);
      if (found != FMap.end() && found->second.serial == oldest.serial) {
        FMap.erase(found);
        return;
      }
    }
  }
  // Drops the order's entries before the first one and those no longer remembered.
  void Compact() {
    size_t kept = 0;
    for (size_t i = FFirst; i < FOrder.size(); ++i) {
      const auto found = FMap.find(FOrder[i].key);
      if (found != FMap.end() && found->second.serial == FOrder[i].serial) FOrder[kept++] = FOrder[i];
    }
    FOrder.resize(kept);
    FFirst = 0;
  }

  size_t FCapacity = 0;
  uint64_t FNextSerial = 0;
  std::unordered_map<uint64_t, TEntry> FMap;
  std::vector<TOrdered> FOrder;  // remembered tiles, oldest first from FFirst on
  size_t FFirst = 0;
};
