// The engine's process-wide tuning values and its own pseudo-random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "matching/engine/engine_tuning.h"

TEST(EngineTuning, ValuesAtStartAndReset) {
  vessa_reset_tuning();
  // This reference stays good across the reset below, which restores the values in place.
  VessaTuning& t = vessa_tuning();
  EXPECT_EQ(t.vessa_window_mode, 2);
  EXPECT_EQ(t.vessa_length_tolerance, 1.2);
  EXPECT_EQ(t.vessa_slope_tolerance, 0.2);
  EXPECT_EQ(t.vessa_similarity_stiffness, 25);
  EXPECT_EQ(t.vessa_liberty_fraction, 0.4);
  EXPECT_FALSE(t.vessa_forced_pairs);
  EXPECT_FALSE(t.vessa_alt_similarity);
  EXPECT_FALSE(t.vessa_map_reverse);
  EXPECT_EQ(t.vessa_pattern_size, 12);
  EXPECT_EQ(t.vessa_scoring_grid_base, 30);
  EXPECT_EQ(t.vessa_debug_level, 0);
  EXPECT_EQ(t.vessa_scale_levels, 2);
  EXPECT_EQ(t.vessa_scale_step, 1.2);
  EXPECT_EQ(t.vessa_pass_scale_step, 1.2);
  EXPECT_EQ(t.vessa_level_weight, 2);
  EXPECT_EQ(t.vessa_level_slack, 1);
  EXPECT_EQ(t.vessa_grid_cells_x, 40);
  EXPECT_EQ(t.vessa_grid_cells_y, 40);

  t.vessa_window_mode = 0;
  t.vessa_map_reverse = true;
  t.vessa_slope_tolerance = 0.3;
  // One draw moves the random state away from its seed; without it the check for state 1 after the
  // reset would prove nothing.
  vessa_random();
  vessa_reset_tuning();
  EXPECT_EQ(t.vessa_window_mode, 2);
  EXPECT_FALSE(t.vessa_map_reverse);
  EXPECT_EQ(t.vessa_slope_tolerance, 0.2);
  EXPECT_EQ(t.random_state, 1u);
}

// Both limits are included and each axis is judged alone: (9, 50) leaves x at 40 and still sets y
// to 50.
TEST(EngineTuning, GridCellsOnlyWithinTenToSeventy) {
  struct Case {
    int nx, ny, x, y;  // the call and the values after it, from 40 and 40
  };
  const Case cases[] = {
      {9, 71, 40, 40}, {10, 70, 10, 70}, {9, 50, 40, 50}, {70, 10, 70, 10}, {71, 9, 40, 40}, {-5, 0, 40, 40},
  };
  for (const Case& c : cases) {
    // A refused value keeps what was set before, so each case has to start from 40 and 40 again.
    vessa_reset_tuning();
    vessa_set_grid_cells(c.nx, c.ny);
    EXPECT_EQ(vessa_tuning().vessa_grid_cells_x, c.x) << c.nx << ", " << c.ny;
    EXPECT_EQ(vessa_tuning().vessa_grid_cells_y, c.y) << c.nx << ", " << c.ny;
  }
}

TEST(EngineTuning, RandomSourceIsTheSameWithEveryLibrary) {
  // The example generator of the C standard, from seed 1.
  vessa_reset_tuning();
  std::vector<int> first;
  for (int i = 0; i < 10; ++i) first.push_back(vessa_random());
  EXPECT_EQ(first, (std::vector<int>{16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}));
  // Seeding with 1 must restart the same sequence that a reset starts.
  vessa_seed_random(1);
  EXPECT_EQ(vessa_random(), 16838);
  // The extremes start at the opposite ends so that the draws can only widen the range. The
  // sequence follows from the seed, so whether both ends are reached within 100000 draws never
  // varies between runs.
  int lo = kVessaRandomMax, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = vessa_random();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, kVessaRandomMax);
  // Puts the random state back, so that later tests in the process do not start from where these
  // draws ended.
  vessa_reset_tuning();
}
