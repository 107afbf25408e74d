/*
 * Checks that the slot list hands out the lowest free index, grows only when full and tolerates
 * indexes without an entry.
 */
#include "components/QdbBufferSlots.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QdbBufferSlots, FreedSlotsAreReusedAndTheListGrowsByHundreds) {
  TQdbBufferSlots<std::string> slots;
  EXPECT_EQ(slots.Capacity(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(slots.Allocate("x"), i);
  EXPECT_EQ(slots.Allocate("past"), 100);
  EXPECT_EQ(slots.Capacity(), 200u);
  slots.Release(7);
  EXPECT_EQ(slots.Get(7), nullptr);
  EXPECT_EQ(slots.Allocate("again"), 7);
  EXPECT_EQ(*slots.Get(7), "again");
  EXPECT_EQ(slots.Get(-1), nullptr);
  // Slot 150 exists after the growth but was never filled.
  EXPECT_EQ(slots.Get(150), nullptr);
  slots.Release(-1);
  slots.Release(5000);
}

}  // namespace
