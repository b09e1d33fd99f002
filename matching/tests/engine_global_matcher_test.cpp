// The grid, the visiting order, the box transform and the trimming of the
// global pattern matcher.
#include <gtest/gtest.h>

#include <set>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/global_pattern_matcher.h"

namespace {

// The table holds both sides of each step (19 and 20, 49 and 50, 99 and 100, 199 and 200), so a
// comparison off by one fails here. From 200 points on the size stays at 5.
TEST(EngineGlobalMatcher, GridSizeFromTheSmallerPointCount) {
  const int table[][2] = {{0, 1}, {19, 1}, {20, 2}, {49, 2}, {50, 3}, {99, 3}, {100, 4}, {199, 4}, {200, 5}, {5000, 5}};
  for (const auto& row : table) EXPECT_EQ(GlobalPatternMatcher::mGridSizeFor(row[0]), row[1]) << row[0];
}

TEST(EngineGlobalMatcher, PathVisitsEveryCellOnceFromEveryStart) {
  vessa_reset_tuning();
  SpotPointSet master, member;
  GlobalPatternMatcher g(&master, &member, nullptr, nullptr);
  for (int size = 1; size <= kGlobalGridMax; ++size) {
    g.gridSize = size;
    for (int sx = 0; sx < size; ++sx) {
      for (int sy = 0; sy < size; ++sy) {
        // Two cells of the grid are at most 2 * (size - 1) steps apart, so a radius of 2 * size
        // reaches the far corner even from a corner start: 8 steps of the allowed 10 at size 5.
        auto path = g.mBfsPath(sx, sy, 2 * size);
        std::set<std::pair<int, int>> seen(path.begin(), path.end());
        EXPECT_EQ(path.size(), static_cast<size_t>(size * size)) << size << " from " << sx << "," << sy;
        // No duplicates, together with the count above and the range check below, means that no
        // cell is left out.
        EXPECT_EQ(seen.size(), path.size());
        int last = 0;
        for (const auto& [x, y] : path) {
          ASSERT_TRUE(x >= 0 && x < size && y >= 0 && y < size);
          // Rings grow outward.
          int d = std::abs(x - sx) + std::abs(y - sy);
          EXPECT_GE(d, last);
          last = d;
        }
      }
    }
  }
  g.gridSize = 5;
  auto path = g.mBfsPath(0, 0, 10);
  EXPECT_EQ(path.back(), std::make_pair(4, 4));  // the opposite corner comes at ring 8
  // The first ring around (2, 2): up-right, down-right, down-left, up-left runs.
  auto ring = g.mBfsPath(2, 2, 1);
  const std::vector<std::pair<int, int>> expected = {{2, 2}, {2, 1}, {3, 2}, {2, 3}, {1, 2}};
  EXPECT_EQ(ring, expected);
}

// The boxes are (0, 0)-(10, 20) and (100, 100)-(120, 110), so the scales are 20 / 10 and 10 / 20
// and the anchors are the box centres. The inner pair c, r must not matter: its member y is 104,
// while the transform takes 5 to 102.5.
TEST(EngineGlobalMatcher, BoxTransformOfPairs) {
  GM_Point a(0, 0, 1, 0), b(10, 20, 1, 1), c(5, 5, 1, 2);
  GM_Point p(100, 100, 1, 0), q(120, 110, 1, 1), r(110, 104, 1, 2);
  PatternTransform t = fitBoxTransform({{&a, &p}, {&b, &q}, {&c, &r}});
  EXPECT_DOUBLE_EQ(t.xscale, 2);
  EXPECT_DOUBLE_EQ(t.yscale, 0.5);
  EXPECT_DOUBLE_EQ(t.source.x, 5);
  EXPECT_DOUBLE_EQ(t.source.y, 10);
  EXPECT_DOUBLE_EQ(t.target.x, 110);
  EXPECT_DOUBLE_EQ(t.target.y, 105);
  EXPECT_EQ(t.weight, 0);
}

TEST(EngineGlobalMatcher, CellsKeepTheirBestMatchingOfAtLeastThreePairs) {
  GM_Point pts[4] = {GM_Point(0, 0, 1, 0), GM_Point(1, 0, 1, 1), GM_Point(2, 0, 1, 2), GM_Point(3, 0, 1, 3)};
  GM_Point mem[4] = {GM_Point(0, 0, 1, 7), GM_Point(1, 0, 1, 8), GM_Point(2, 0, 1, 9), GM_Point(3, 0, 1, 6)};
  CellPattern cell;
  for (GM_Point& p : pts) cell.pattern.mAdd(&p);
  cell.mAddMatching(PatternTransform(), {{&pts[0], &mem[0]}, {&pts[2], &mem[2]}}, 2);
  cell.mAddMatching(PatternTransform(), {{&pts[1], &mem[1]}, {&pts[3], &mem[3]}, {&pts[0], &mem[0]}}, 5);
  cell.mAddMatching(PatternTransform(), {{&pts[1], &mem[1]}}, 5);
  ASSERT_EQ(cell.matchings.size(), 3u);
  // Slots follow the order of the pattern's points, not the order in which the pairs were given.
  // The pattern's third point has no pair here and keeps -1.
  EXPECT_EQ(cell.matchings[1].memberIndex[0], 7);
  EXPECT_EQ(cell.matchings[1].memberIndex[1], 8);
  EXPECT_EQ(cell.matchings[1].memberIndex[2], -1);
  EXPECT_EQ(cell.matchings[1].memberIndex[3], 6);
  cell.mSortByScore();
  // Sorting puts the two scores of 5 before the 2. The limit of one then drops the rest, and 2.9
  // is a lower bound on the score.
  cell.mTrim(1, 2.9);
  ASSERT_EQ(cell.matchings.size(), 1u);
  EXPECT_EQ(cell.matchings[0].memberIndex[3], 6);  // the earlier of two equal scores stays
  cell.matchings[0].score = 2.5;
  cell.mTrim(1, 2.9);
  EXPECT_TRUE(cell.matchings.empty());
}

}  // namespace
