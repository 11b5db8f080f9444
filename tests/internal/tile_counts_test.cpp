// The tiles' counts: compacted once the rows are placed, they answer the tiles' writing
// as the full table did, for tiles that hold rows, tiles reached that hold none, and
// tiles no row reached.
#include "pyramid/quadtree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using pinscribe::pyramid::kDeepest;
using pinscribe::pyramid::Parent;
using pinscribe::pyramid::TileCounts;

TEST(TileCounts, CompactAnswersAsTheTableDid) {
  std::mt19937_64 random(11);
  TileCounts counts(3);
  std::vector<uint64_t> spots;
  for (int i = 0; i < 20000; ++i) {
    // Clustered spots, some shared, so that tiles on one spot occur too.
    const uint64_t spot = i % 7 == 0 && !spots.empty() ? spots[random() % spots.size()]
                                                        : (uint64_t{1} << 60) | (random() >> 4) % (uint64_t{1} << 24);
    spots.push_back(spot);
    for (unsigned depth = 0; depth <= 12; ++depth) {
      TileCounts::Tile& t = counts.Reach(Parent(spot, kDeepest - depth), spot);
      if (counts.TakeCell(t, spot)) break;
    }
  }
  counts.EndFirstPass();
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < spots.size(); ++i) {
    for (unsigned depth = 0; depth <= 13; ++depth) keys.push_back(Parent(spots[i], kDeepest - depth));
    // Half the rows counted at a tile of theirs: the other tiles reached hold none.
    if (i % 2 == 0) ++counts.At(Parent(spots[i], kDeepest - random() % 13)).count;
  }
  keys.push_back(0);
  keys.push_back(~uint64_t{0});
  std::vector<std::pair<uint32_t, uint64_t>> before;
  size_t held = 0;
  for (uint64_t key : keys) {
    before.emplace_back(counts.Get(key), counts.Spot(key));
    held += before.back().first > 0;
  }
  ASSERT_GT(held, 0u);
  ASSERT_LT(held, keys.size());
  counts.Compact();
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(counts.Get(keys[i]), before[i].first) << keys[i];
    if (before[i].first > 0) EXPECT_EQ(counts.Spot(keys[i]), before[i].second) << keys[i];
  }
}

}  // namespace
