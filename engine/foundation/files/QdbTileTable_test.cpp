#include "engine/foundation/files/QdbTileTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

struct FakeTile {
  int32_t no;
  int serial;  // arrival order among all tiles
  bool stale = false;
  int32_t TileNo() const { return no; }
};

using Table = TQdbTileTable<FakeTile>;
auto AnyTile = [](const FakeTile&) { return true; };

// The table against a plain model through many adds and unlinks of colliding numbers: every
// number finds its tiles in arrival order, the count holds, nothing is lost or found twice.
TEST(QdbTileTable, AgreesWithAModelThroughGrowthAndRemovals) {
  std::mt19937 random(7);
  Table table;
  std::map<int32_t, std::vector<FakeTile*>> model;  // each number's tiles in arrival order
  int serial = 0;
  // Numbers far apart that fold onto few slots, neighbours and repeats of one number.
  auto number = [&] {
    switch (random() % 4) {
      case 0: return int32_t(random() % 8) * 64;
      case 1: return int32_t(random() % 8) * 65536 + 3;
      case 2: return int32_t(random() % 200);
      default: return int32_t(random() % 3);
    }
  };
  for (int step = 0; step < 20000; ++step) {
    if (random() % 3 != 0 || model.empty()) {
      auto tile = std::make_unique<FakeTile>(FakeTile{number(), serial++});
      model[tile->no].push_back(tile.get());
      table.Add(std::move(tile));
    } else {
      auto it = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
      std::vector<FakeTile*>& tiles = it->second;
      const size_t which = random() % tiles.size();
      std::unique_ptr<FakeTile> owned = table.Unlink(*tiles[which]);
      ASSERT_EQ(owned.get(), tiles[which]);
      tiles.erase(tiles.begin() + std::ptrdiff_t(which));
      if (tiles.empty()) model.erase(it);
    }
    if (step % 500 != 0) continue;
    size_t count = 0;
    for (const auto& [no, tiles] : model) {
      count += tiles.size();
      // Each tile of the number in turn is the first one not yet passed over.
      for (size_t k = 0; k < tiles.size(); ++k) {
        size_t seen = 0;
        FakeTile* found = table.Find(no, [&](const FakeTile&) { return seen++ == k; });
        ASSERT_EQ(found, tiles[k]) << "number " << no << ", tile " << k;
      }
    }
    ASSERT_EQ(table.Count(), count);
    ASSERT_EQ(table.Tiles().size(), count);
  }
}

TEST(QdbTileTable, FindsTheFirstAcceptedTileAndNothingForOtherNumbers) {
  Table table;
  auto stale = std::make_unique<FakeTile>(FakeTile{5, 0, true});
  auto current = std::make_unique<FakeTile>(FakeTile{5, 1});
  FakeTile* currentTile = current.get();
  table.Add(std::move(stale));
  table.Add(std::move(current));
  EXPECT_EQ(table.Find(5, [](const FakeTile& t) { return !t.stale; }), currentTile);
  EXPECT_EQ(table.Find(5 + 64, AnyTile), nullptr);
  EXPECT_EQ(table.Find(-1, AnyTile), nullptr);
  FakeTile other{5, 2};
  EXPECT_EQ(table.Unlink(other), nullptr);  // a tile of that number the table does not hold
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(5, AnyTile), nullptr);
}

}  // namespace
