/*
 * Checks the arena's two sources of memory by counting its runs: one test drains a run and goes a
 * slot beyond, the other moves a TQdbTileMemory between heap and slot and compares its bytes.
 */
#include "engine/foundation/files/QdbTileArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr size_t kSlotsPerRun = os::HugePageRun::kSize / TQdbTileArena::kSlotSize;

TEST(QdbTileArena, SlotsComeFromRunsAndAreReusedBeforeANewRun) {
  TQdbTileArena arena;
  std::vector<uint8_t*> slots;
  for (size_t i = 0; i < kSlotsPerRun; ++i) slots.push_back(arena.Allocate(TQdbTileArena::kSlotSize));
  EXPECT_EQ(arena.RunCount(), 1u);
  // Distinct slots that do not overlap, each writable whole.
  EXPECT_EQ(std::set<uint8_t*>(slots.begin(), slots.end()).size(), kSlotsPerRun);
  for (uint8_t* slot : slots) std::memset(slot, 0x5A, TQdbTileArena::kSlotSize);
  uint8_t* freed = slots[7];
  arena.Free(freed, TQdbTileArena::kSlotSize);
  // The run is used up, so the freed slot is the only free one; the next call needs a second run.
  EXPECT_EQ(arena.Allocate(TQdbTileArena::kSlotSize), freed);
  EXPECT_EQ(arena.RunCount(), 1u);
  uint8_t* next = arena.Allocate(TQdbTileArena::kSlotSize);
  EXPECT_EQ(arena.RunCount(), 2u);
  arena.Free(next, TQdbTileArena::kSlotSize);
  for (uint8_t* slot : slots) arena.Free(slot, TQdbTileArena::kSlotSize);
}

TEST(QdbTileArena, OtherSizesComeFromTheHeapAndResizingKeepsTheBytes) {
  TQdbTileArena arena;
  for (size_t size : {size_t(0), size_t(4096), size_t(16384)}) {
    uint8_t* memory = arena.Allocate(size);
    ASSERT_NE(memory, nullptr);
    if (size > 0) memory[size - 1] = 1;
    arena.Free(memory, size);
  }
  EXPECT_EQ(arena.RunCount(), 0u);
  TQdbTileMemory tile(arena, 4096);
  for (size_t i = 0; i < 4096; ++i) tile.Data()[i] = uint8_t(i);
  // Heap to slot, slot to heap, heap to heap: only the first step takes a run.
  for (size_t size : {TQdbTileArena::kSlotSize, size_t(16384), size_t(4096)}) {
    tile.Resize(size);
    ASSERT_EQ(tile.Size(), size);
    // Steps of 511 expect 0, 255, 254 and so on, so shifted bytes show.
    for (size_t i = 0; i < 4096; i += 511) EXPECT_EQ(tile.Data()[i], uint8_t(i)) << size;
  }
  EXPECT_EQ(arena.RunCount(), 1u);
}

}  // namespace
