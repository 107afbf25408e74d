#include "engine/foundation/files/QdbReleasedTiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

// Up to its capacity, the oldest forgotten first; a tile taken is forgotten, one remembered
// again counts from its new release; a smaller capacity forgets the oldest at once.
TEST(ReleasedTilesTest, RemembersTheLatestTilesUpToItsCapacity) {
  TQdbReleasedTiles released;
  released.SetCapacity(3);
  released.Remember(1, 10, false);
  released.Remember(1, 11, true);
  released.Remember(2, 10, false);  // another storage, the same tile number
  released.Remember(1, 10, true);   // again: now the newest, read again when it went
  released.Remember(1, 12, false);  // pushes out the oldest: tile 11
  EXPECT_EQ(released.Count(), 3u);
  EXPECT_EQ(released.Take(1, 11), std::nullopt);
  EXPECT_EQ(released.Take(1, 10), std::optional<bool>(true));
  EXPECT_EQ(released.Take(1, 10), std::nullopt);  // taken: forgotten
  EXPECT_EQ(released.Take(2, 10), std::optional<bool>(false));
  released.Remember(3, 1, false);
  released.SetCapacity(1);
  EXPECT_EQ(released.Take(1, 12), std::nullopt);
  EXPECT_EQ(released.Take(3, 1), std::optional<bool>(false));
  released.SetCapacity(0);
  released.Remember(1, 1, false);
  EXPECT_EQ(released.Take(1, 1), std::nullopt);
  // Back to a capacity after none (a database opened again): nothing from before, room anew.
  released.SetCapacity(2);
  EXPECT_EQ(released.Take(3, 1), std::nullopt);
  released.Remember(1, 1, true);
  released.Remember(1, 2, false);
  released.Remember(1, 3, false);
  EXPECT_EQ(released.Count(), 2u);
  EXPECT_EQ(released.Take(1, 1), std::nullopt);
  EXPECT_EQ(released.Take(1, 2), std::optional<bool>(false));
}

// A long run of releases, many of them taken back or remembered again, keeps exactly the
// latest ones (the order's dropped entries never forget a live one) in bounded memory.
TEST(ReleasedTilesTest, ManyReleasesKeepTheLatestOnes) {
  TQdbReleasedTiles released;
  released.SetCapacity(50);
  for (int i = 0; i < 10000; ++i) {
    released.Remember(1, i % 70, i % 3 == 0);
    if (i % 7 == 0) released.Take(1, (i * 13) % 70);
  }
  EXPECT_LE(released.Count(), 50u);
  // The last releases, none of them taken since, are kept with what they were.
  for (int i = 9994; i < 10000; ++i) EXPECT_EQ(released.Take(1, i % 70), std::optional<bool>(i % 3 == 0)) << i;
}

// Against a plain list of the remembered tiles, oldest first: random releases, loads and
// capacity changes over few tiles, so that the table's slots collide and its probe runs are
// cut and closed up again, keep the same tiles with the same marks.
TEST(ReleasedTilesTest, KeepsWhatAPlainListKeeps) {
  struct TModel {
    size_t capacity = 0;
    std::vector<std::pair<std::pair<int32_t, int32_t>, bool>> tiles;  // oldest first
    void Trim() {
      while (tiles.size() > capacity) tiles.erase(tiles.begin());
    }
    std::optional<bool> Take(int32_t storage, int32_t tile) {
      const auto found = std::find_if(tiles.begin(), tiles.end(),
                                      [&](const auto& t) { return t.first == std::pair{storage, tile}; });
      if (found == tiles.end()) return std::nullopt;
      const bool reused = found->second;
      tiles.erase(found);
      return reused;
    }
  };
  std::mt19937 random(7);
  const size_t capacities[] = {0, 1, 5, 40, 100};
  TQdbReleasedTiles released;
  TModel model;
  for (int i = 0; i < 60000; ++i) {
    const int32_t storage = int32_t(random() % 3) + 1, tile = int32_t(random() % 150);
    const unsigned what = random() % 100;
    if (what < 1) {
      model.capacity = capacities[random() % std::size(capacities)];
      model.Trim();
      released.SetCapacity(model.capacity);
    } else if (what < 55) {
      const bool reused = random() % 2 == 0;
      if (model.capacity > 0) {
        model.Take(storage, tile);
        model.tiles.push_back({{storage, tile}, reused});
        model.Trim();
      }
      released.Remember(storage, tile, reused);
    } else {
      ASSERT_EQ(released.Take(storage, tile), model.Take(storage, tile)) << i;
    }
    ASSERT_EQ(released.Count(), model.tiles.size()) << i;
  }
}

}  // namespace
