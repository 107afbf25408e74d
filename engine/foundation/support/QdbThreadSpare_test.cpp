#include "engine/foundation/support/QdbThreadSpare.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct TTestRoom {
  std::vector<int> Items;
};

// A spare given back is taken once, with its room; a take nested in it, or on another thread,
// finds none.
TEST(QdbThreadSpare, PassesItsRoomToTheThreadsNextTakeAlone) {
  using TSpare = TQdbThreadSpare<TTestRoom>;
  TTestRoom room = TSpare::Take();
  room.Items.reserve(100);
  EXPECT_EQ(TSpare::Take().Items.capacity(), 0u);  // nested: nothing to take
  room.Items.clear();
  TSpare::Give(std::move(room));
  std::thread([] { EXPECT_EQ(TSpare::Take().Items.capacity(), 0u); }).join();
  const TTestRoom again = TSpare::Take();
  EXPECT_GE(again.Items.capacity(), 100u);
  EXPECT_EQ(TSpare::Take().Items.capacity(), 0u);
}

}  // namespace
