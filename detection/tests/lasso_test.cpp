// Spot outlines: digital circles, rectangles and paths, their stored
// records, and the pixels they enclose.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "detection/lasso.h"
#include "detection/point_path.h"
#include "foundation/exceptions.h"

namespace {

// The corners an outline visits, from its start; it must come back.
std::pair<int, int> walk_end(const CLasso& l) {
  int x = l.m_start.m_x, y = l.m_start.m_y;
  for (int i = 0; i < l.m_stepCount; ++i) {
    // Any code other than the three named ones counts as a step down, so the walk always moves one
    // corner per step.
    switch (l.mStep(i)) {
      case LASSO_STEP_PLUS_X: ++x; break;
      case LASSO_STEP_PLUS_Y: ++y; break;
      case LASSO_STEP_MINUS_X: --x; break;
      default: --y; break;
    }
  }
  return {x, y};
}

std::set<std::pair<int, int>> enclosed(const CLasso& l) {
  std::set<std::pair<int, int>> pixels;
  // The scan goes two pixels beyond the bounds on each side, so a pixel wrongly reported as
  // enclosed just outside them also lands in the set. Bottom is the smaller y.
  for (int y = l.m_bounds.m_bottom - 2; y <= l.m_bounds.m_top + 2; ++y)
    for (int x = l.m_bounds.m_left - 2; x <= l.m_bounds.m_right + 2; ++x)
      if (l.mContainsPixel(x, y)) pixels.insert({x, y});
  return pixels;
}

struct PathOwner {
  PointPathPtr p = path_make("path", "test");
};

TEST(Lasso, CirclesOfRadiusZeroToThree) {
  struct Case {
    uint16_t radius;
    int steps;
    int pixels;
  };
  for (const Case& c : {Case{0, 4, 1}, Case{1, 12, 5}, Case{2, 20, 13}, Case{3, 28, 25}}) {
    SCOPED_TRACE(c.radius);
    CLasso l;
    l.mMakeCircle({10, 20}, c.radius);
    // A disc of radius r spans 2r + 1 pixels each way, and its outline takes 4(2r + 1) unit steps:
    // radius 3 gives 4 * 7 = 28. At sixteen steps to a word that fills (28 + 15) / 16 = 2 words.
    EXPECT_EQ(l.m_stepCount, c.steps);
    EXPECT_EQ(l.m_wordCount, (c.steps + 15) / 16);
    EXPECT_EQ(walk_end(l), std::make_pair(l.m_start.m_x, l.m_start.m_y));
    // The arguments run top, left, right, bottom, and the bounds name the outermost pixels inside
    // the outline, not its corners.
    EXPECT_EQ(l.m_bounds, CImageRect(20 + c.radius, 10 - c.radius, 10 + c.radius, 20 - c.radius));
    const auto pixels = enclosed(l);
    EXPECT_EQ(int(pixels.size()), c.pixels);
    // A disc: symmetric about its centre pixel, inside its bounds.
    for (auto [x, y] : pixels) {
      EXPECT_TRUE(pixels.count({20 - x, y}) && pixels.count({x, 40 - y})) << x << "," << y;
      // The limit r * r + r is looser than the exact circle: for radius 3 it is 12, so an offset
      // of (3, 1) with 10 would pass and (3, 2) with 13 would not.
      EXPECT_LE((x - 10) * (x - 10) + (y - 20) * (y - 20), int(c.radius * c.radius) + int(c.radius));
    }
  }
  CLasso one;
  one.mMakeCircle({4, 4}, 1);
  EXPECT_EQ(enclosed(one), (std::set<std::pair<int, int>>{{4, 3}, {3, 4}, {4, 4}, {5, 4}, {4, 5}}));
}

TEST(Lasso, RecordRoundTripAndCopies) {
  for (uint16_t r : {0, 1, 2, 3, 40}) {
    CLasso l;
    l.mMakeCircle({100, 200}, r);
    GspLassoRecord* record = l.mToRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->start.x, l.m_start.m_x);
    EXPECT_EQ(record->bounds.first.x, 100 - r);   // left
    EXPECT_EQ(record->bounds.first.y, 200 - r);   // bottom
    EXPECT_EQ(record->bounds.last.y, 200 + r);    // top
    EXPECT_EQ(record->nsteps, l.m_stepCount);
    EXPECT_EQ(record->swused, l.m_wordCount);
    EXPECT_EQ(record->swavail, l.m_wordCount);
    EXPECT_EQ(record->integden, 0);
    // A fixed part of 40 bytes is followed by 4 bytes for each step word, so radius 3 with its 2
    // words makes 48.
    EXPECT_EQ(lasso_record_size(record), 40u + 4u * uint32_t(l.m_wordCount));
    CLasso back(*record);
    // The record is released before the comparison, so the rebuilt outline must hold its own copy
    // of the steps.
    CLasso::mFreeRecord(record);
    EXPECT_TRUE(back == l);
    EXPECT_TRUE(l == back);
  }
  CLasso l;
  l.mMakeCircle({5, 5}, 2);
  std::unique_ptr<CLasso> clone(l.mClone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->m_steps, l.m_steps);
  EXPECT_TRUE(*clone == l);
  // Steps are directions, not positions, so a move changes the start and the bounds and leaves the
  // step words as they were.
  clone->mTranslate(3, -4);
  EXPECT_EQ(clone->m_start, CImagePoint(l.m_start.m_x + 3, l.m_start.m_y - 4));
  EXPECT_EQ(clone->m_bounds.m_left, l.m_bounds.m_left + 3);
  EXPECT_EQ(clone->m_bounds.m_top, l.m_bounds.m_top - 4);
  EXPECT_TRUE(std::equal(l.m_steps, l.m_steps + l.m_wordCount, clone->m_steps));
  EXPECT_FALSE(*clone == l);
  // Without steps on the right, the other fields decide.
  CLasso bare;
  bare.m_stepCount = l.m_stepCount;
  bare.m_wordCount = l.m_wordCount;
  bare.m_start = l.m_start;
  bare.m_bounds = l.m_bounds;
  // Equality depends on the order of its operands: a right side without steps is not compared word
  // by word, while a left side without them is unequal to one that has them.
  EXPECT_TRUE(l == bare);
  EXPECT_FALSE(bare == l);
  CLasso assigned;
  assigned = l;
  EXPECT_TRUE(assigned == l);
}

TEST(Lasso, DamagedRecordsNeverReadPastTheirWords) {
  uint32_t words[1] = {0xE4E4E4E4u};
  GspLassoRecord record{};
  record.steps = words;
  record.swused = 1;
  record.nsteps = 5000;
  CLasso l(record);
  // The claimed 5000 steps are cut to what the one word in use can hold, 16.
  EXPECT_EQ(l.m_stepCount, 16);
  record.steps = nullptr;
  CLasso none(record);
  EXPECT_EQ(none.m_stepCount, 0);
  EXPECT_EQ(none.m_steps, nullptr);
}

TEST(Lasso, RectanglesAndPaths) {
  CLasso pixel;
  pixel.mSetRect(CImageRect(8, 3, 4, 7));  // right = left + 1, top = bottom + 1
  EXPECT_EQ(pixel.m_stepCount, 4);
  // The rectangle passed in gives corner lines, the stored bounds give pixels, so top 8 and right
  // 4 become 7 and 3.
  EXPECT_EQ(pixel.m_bounds, CImageRect(7, 3, 3, 7));
  EXPECT_EQ(enclosed(pixel), (std::set<std::pair<int, int>>{{3, 7}}));

  CLasso box;
  box.mSetRect(CImageRect(10, 0, 4, 0));
  // The perimeter is 2 * (10 + 4) = 28 steps around 4 * 10 = 40 pixels.
  EXPECT_EQ(box.m_stepCount, 28);
  EXPECT_EQ(enclosed(box).size(), 40u);
  EXPECT_EQ(box.m_wordCount, 2);

  // Sixteen steps fill one word, seventeen take two.
  CLasso sixteen, seventeen;
  sixteen.mSetRect(CImageRect(4, 0, 4, 0));
  EXPECT_EQ(sixteen.m_stepCount, 16);
  EXPECT_EQ(sixteen.m_wordCount, 1);

  // A path with a repeated point codes one step fewer than it has points.
  PathOwner path;
  ASSERT_NE(path.p, nullptr);
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}) path_append_point(path.p.get(), x, y);
  EXPECT_EQ(path_count_between(path.p.get(), path.p->first, path.p->last), 5);
  CLasso repeated(*path.p);
  // The moves are right, none, up, left, and a closing step down to the first point, which makes
  // 4.
  EXPECT_EQ(repeated.m_stepCount, 4);
  EXPECT_EQ(repeated.m_bounds, CImageRect(0, 0, 0, 0));

  PathOwner diagonal;
  ASSERT_NE(diagonal.p, nullptr);
  // From (1, 0) to (2, 1) both coordinates change, which no single step can code, so the whole
  // outline is left empty instead of being cut short.
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {1, 1}}) path_append_point(diagonal.p.get(), x, y);
  CLasso none(*diagonal.p);
  EXPECT_EQ(none.m_stepCount, 0);
  EXPECT_EQ(none.m_steps, nullptr);

  // Outline to path and back gives the same outline.
  CLasso circle;
  circle.mMakeCircle({30, 30}, 3);
  PathOwner back;
  ASSERT_NE(back.p, nullptr);
  EXPECT_EQ(circle.mToPath(back.p.get()), 28);
  // The start has to come first in the path, since equality also compares the start points and the
  // rebuilt outline must match.
  EXPECT_EQ(path_find_point(back.p.get(), circle.m_start.m_x, circle.m_start.m_y), 0);
  CLasso again(*back.p);
  EXPECT_TRUE(again == circle);
}

}  // namespace
