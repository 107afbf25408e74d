#pragma once
// The cached tiles of one storage by tile number: an open-addressed table (linear probing)
// that keeps each tile's number in its slot beside the tile. A lookup reads one slot (and,
// when the numbers collide, the next ones in the same processor cache line) instead of a
// bucket's list and then every tile on it; after a large scan has pushed the cache out of the
// processor's caches that is one wait for memory per lookup instead of three. Four tiles of
// consecutive numbers share a home block of four neighbouring slots (one processor cache
// line), so that a scan reads one line per four tiles; the blocks themselves are spread over
// the table by a multiplicative hash, so that the tiles of a file cached from end to end do
// not stand in one long cluster of slots, which every removal (closing its gap) and every
// lookup of a number not cached would walk to its end.
//
// Several tiles may have one number (a stale one still held by a page site beside the current
// one): they keep their arrival order, which lookups follow. The table owns its tiles. `Tile`
// tells its number through TileNo(), which must not change while the tile is in the table.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class Tile>
class TQdbTileTable {
public:
  using TilePtr = std::unique_ptr<Tile>;

  // At least `slots` slots (a power of two): room for half as many tiles before the first growth.
  explicit TQdbTileTable(size_t slots = 0) : FSlots(std::bit_ceil(std::max<size_t>(kMinSlots, slots))) {}

  size_t Count() const { return FCount; }

  // The first tile numbered `tileNo` that `accept` takes, in arrival order, or nullptr.
  template <class Accept>
  Tile* Find(int32_t tileNo, Accept&& accept) const {
    for (size_t i = Home(tileNo); FSlots[i].tile; i = Next(i))
      if (FSlots[i].tileNo == tileNo && accept(*FSlots[i].tile)) return FSlots[i].tile.get();
    return nullptr;
  }

  // Starts the slot of `tileNo` and the first tile of that number on their way to the
  // processor's cache, for a lookup soon after.
  void Prefetch(int32_t tileNo) const {
    const Slot& slot = FSlots[Home(tileNo)];
    __builtin_prefetch(&slot);
    if (slot.tileNo == tileNo && slot.tile) __builtin_prefetch(slot.tile.get());
  }

  // Adds `tile` after every tile of its number already in the table.
  void Add(TilePtr tile) {
    if (2 * (FCount + 1) > FSlots.size()) Grow();
    Place(std::move(tile));
    ++FCount;
  }

  // Takes `tile` out of the table; nullptr when it is not in it.
  TilePtr Unlink(const Tile& tile) {
    for (size_t i = Home(tile.TileNo()); FSlots[i].tile; i = Next(i)) {
      if (FSlots[i].tile.get() != &tile) continue;
      TilePtr result = std::move(FSlots[i].tile);
      --FCount;
      CloseGap(i);
      return result;
    }
    return nullptr;
  }

  // Calls `visit` on every tile, in slot order (no tile may be added or taken meanwhile). The
  // tiles lie anywhere in memory, which a large scan may have pushed out of the processor's
  // caches: the tiles some slots ahead are started on their way meanwhile, so that the walk
  // does not wait for memory at every tile.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    constexpr size_t kAhead = 64;
    for (size_t i = 0; i < FSlots.size(); ++i) {
      if (i + kAhead < FSlots.size()) __builtin_prefetch(FSlots[i + kAhead].tile.get());
      if (FSlots[i].tile) visit(*FSlots[i].tile);
    }
  }

  // Every tile, in slot order.
  std::vector<Tile*> Tiles() const {
    std::vector<Tile*> tiles;
    tiles.reserve(FCount);
    ForEach([&](Tile& tile) { tiles.push_back(&tile); });
    return tiles;
  }

  // Frees every tile.
  void Clear() {
    for (Slot& slot : FSlots) slot.tile.reset();
    FCount = 0;
  }

private:
  static constexpr size_t kMinSlots = 64;
  struct Slot {
    int32_t tileNo = 0;
    TilePtr tile;  // nullptr: the slot is free
  };

  // The slot of the number's place in its block of four, in the block's home: the high bits of
  // the block number's product with the golden ratio's 32-bit fraction (every bit of the
  // number takes part), as many as the table has blocks.
  size_t Home(int32_t tileNo) const {
    const uint32_t n = uint32_t(tileNo);
    const int blockBits = std::countr_zero(FSlots.size()) - 2;
    const uint32_t hashed = (n >> 2) * 0x9E3779B1u;
    const size_t block = size_t(uint64_t(hashed) << blockBits >> 32);
    return (block << 2 | (n & 3)) & (FSlots.size() - 1);
  }
  size_t Next(size_t i) const { return (i + 1) & (FSlots.size() - 1); }

  // Puts `tile` in the first free slot from its number's home: after the tiles of that number.
  void Place(TilePtr tile) {
    const int32_t tileNo = tile->TileNo();
    size_t i = Home(tileNo);
    while (FSlots[i].tile) i = Next(i);
    FSlots[i].tileNo = tileNo;
    FSlots[i].tile = std::move(tile);
  }

  // Doubles the slots. The old ones are taken from a free slot on, so that each run of
  // neighbouring slots is read from its start and tiles of one number keep their order.
  void Grow() {
    std::vector<Slot> old(FSlots.size() * 2);
    old.swap(FSlots);
    size_t start = 0;
    while (old[start].tile) ++start;  // the table is at most half full: there is a free slot
    for (size_t k = 0; k < old.size(); ++k) {
      Slot& slot = old[(start + k) & (old.size() - 1)];
      if (slot.tile) Place(std::move(slot.tile));
    }
  }

  // Slot `gap` became free: moves back the following tiles that may stand there (their home is
  // not between the gap and their slot), so that no lookup stops short of them. Tiles of one
  // number share a home and move in order.
  void CloseGap(size_t gap) {
    for (size_t i = Next(gap); FSlots[i].tile; i = Next(i)) {
      const size_t home = Home(FSlots[i].tileNo);
      const bool homeAfterGap = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
      if (homeAfterGap) continue;
      FSlots[gap] = std::move(FSlots[i]);
      gap = i;
    }
  }

  std::vector<Slot> FSlots;
  size_t FCount = 0;
};
