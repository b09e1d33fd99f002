// The x and y orders and every lookup that uses them, against a plain scan
// of all spots on random gels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "detection/gel_spots.h"
#include "detection/tests/gel_spots_fixture.h"
#include "foundation/debug_log.h"
#include "platform/debug_output.h"

using dettest::GelSpotsTest;

namespace {

// What gsp_find_nearest_spot answers, by looking at every spot in x order.
int brute_nearest(const GelSpots* gs, float x, float y, float dx, float dy, uint32_t include, uint32_t exclude) {
  // The query and its reach are rounded with lround, while the spot's coordinates are cut to whole
  // units by the cast. With x 100.6 and dx 8.4 the query becomes 101 with a reach of 8; a spot at
  // 93.9 counts as 93, is 8 off and is left out.
  const long X = std::lround(x), Y = std::lround(y), DX = std::lround(dx), DY = std::lround(dy);
  long best = 999999999;
  int answer = -1;
  for (int k = 0; k < gs->totspots; ++k) {
    // Needs an x order that is already built. Walking in that order also settles ties: only a
    // strictly smaller distance replaces the answer, so the spot first in x stays.
    const int j = gs->xindex[k];
    if (!(gs->set[j] & include) || (gs->set[j] & exclude)) continue;
    const long ax = std::labs(long(gs->xcrd[j]) - X), ay = std::labs(long(gs->ycrd[j]) - Y);
    // Both bounds are strict, so a reach that rounds to 0 finds nothing, not even a spot at the
    // query point itself.
    if (ax >= DX || ay >= DY) continue;
    if (ax * ax + ay * ay < best) {
      best = ax * ax + ay * ay;
      answer = j;
    }
  }
  return answer;
}

// Goes through the spots by number and leaves xindex alone, so a wrong order cannot spoil the
// expected count.
int brute_count(const GelSpots* gs, const Crdbox& box, uint32_t mask) {
  int n = 0;
  for (int j = 0; j < gs->totspots; ++j)
    n += (gs->set[j] & mask) && crdbox_contains_point(box, {gs->xcrd[j], gs->ycrd[j]});
  return n;
}

TEST_F(GelSpotsTest, LookupsEqualAPlainScanOnRandomGels) {
  struct Gel {
    int spots;
    float lo, hi;
  };
  for (const Gel& g : {Gel{1, 0, 1000}, Gel{37, 0, 100}, Gel{3000, 0, 2000}, Gel{5000, -500, 3500}}) {
    SCOPED_TRACE(g.spots);
    GelSpotsPtr gs = random_spots(g.spots, unsigned(g.spots), g.lo, g.hi);
    // The order has to exist before the queries, because the plain scan in brute_nearest walks it
    // too.
    ASSERT_EQ(gsp_build_xindex(gs.get()), 0);
    ASSERT_EQ(gsp_build_yindex(gs.get()), 0);
    EXPECT_FALSE(gsp_xindex_unsorted(gs.get()));
    EXPECT_FALSE(gsp_yindex_unsorted(gs.get()));
    std::mt19937 rng(7);
    // Queries fall up to 30 units outside the range given for the spots, and a reach of 0.4 rounds
    // to 0, so empty answers are compared as well as hits.
    std::uniform_real_distribution<float> at(g.lo - 30, g.hi + 30), reach(0.4f, 60);
    for (int q = 0; q < 4000; ++q) {
      const float x = at(rng), y = at(rng), dx = reach(rng), dy = reach(rng);
      ASSERT_EQ(gsp_find_nearest_spot(gs.get(), x, y, dx, dy, GSP_VALID, GSP_MATCHED),
                brute_nearest(gs.get(), x, y, dx, dy, GSP_VALID, GSP_MATCHED))
          << x << "," << y << " +-" << dx << "," << dy;
      const Crdbox box{{x - dx, y - dy}, {x + dx, y + dy}};
      // A spot carrying either of the two flags counts, since the mask is tested for any common
      // bit.
      ASSERT_EQ(gsp_count_in_box(gs.get(), box, GSP_VALID | GSP_CANCELLED),
                brute_count(gs.get(), box, GSP_VALID | GSP_CANCELLED));
    }
  }
}

// In x order the spots are 2, 0, 1, at 0, 105 and 300. A search has to begin at the first position
// of the bin its range starts in, or it would step over spots in that bin.
TEST_F(GelSpotsTest, SpotsSharingTheBinOfTheRangeStartAreFound) {
  GelSpotsPtr gs = make_spots(3);
  gs->lasx = 10000;
  // Bins are about ten units wide: spot 0 shares the bin of x - dx.
  place(gs.get(), 0, 105, 50);
  place(gs.get(), 1, 300, 50);
  place(gs.get(), 2, 0, 50);  // at fstx exactly
  gsp_build_xindex(gs.get());
  EXPECT_EQ(gsp_xindex_lookup(gs.get(), gs->fstx), 0);
  // The answer is a position in xindex, not a spot number: position 1 holds spot 0, the second in
  // x.
  EXPECT_EQ(gsp_xindex_lookup(gs.get(), 102), 1) << "the first position of the bin";
  // The range starts at 102, in the middle of the bin; the spot at 105 is 5 off, within the reach
  // of 8.
  EXPECT_EQ(gsp_find_nearest_spot(gs.get(), 110, 50, 8, 10, GSP_VALID, 0), 0);
  // Here the range starts at -5, before fstx, and must still reach the spot lying on the edge of
  // the frame.
  EXPECT_EQ(gsp_find_nearest_spot(gs.get(), 5, 50, 10, 10, GSP_VALID, 0), 2);
  // Spot 1 lies exactly on the right edge at 300 and is counted, so the box includes its bounds,
  // unlike the nearest spot search.
  EXPECT_EQ(gsp_count_in_box(gs.get(), {{100, 0}, {300, 100}}, GSP_VALID), 2);
}

TEST_F(GelSpotsTest, EqualDistancesAnswerTheSpotFirstInX) {
  GelSpotsPtr gs = make_spots(2);
  place(gs.get(), 0, 60, 50);
  place(gs.get(), 1, 40, 50);
  gsp_build_xindex(gs.get());
  // Both spots are 10 away. Spot 1 at x 40 wins over spot 0 at x 60, so x order decides and not
  // the spot number.
  EXPECT_EQ(gsp_find_nearest_spot(gs.get(), 50, 50, 20, 20, GSP_VALID, 0), 1);
  EXPECT_EQ(gs->mFindSpotNear({50, 50}, GSP_VALID), 1);
  // Bounds are strict: a spot 20 away is out of reach.
  EXPECT_EQ(gs->mFindSpotNear({20, 30}, GSP_VALID), -1);
  EXPECT_EQ(gsp_find_spot_near_bit(gs.get(), {41, 50}, 10 + 32), 1);  // bit 42 is bit 10
}

TEST_F(GelSpotsTest, SpotsBeyondTheFrameStayInTheOrderButNotInTheTable) {
  GelSpotsPtr gs = make_spots(3);
  place(gs.get(), 0, 500, 10);
  place(gs.get(), 1, 1200, 10);  // past lasx
  place(gs.get(), 2, 200, 10);
  // The message is written while the order is built, so capturing has to start before that call.
  plat::startDebugCapture();
  gsp_build_xindex(gs.get());
  const std::string log = plat::debugCaptured();
  plat::stopDebugCapture();
  EXPECT_NE(log.find("gsp xcrd err: 1 1200.0  curidx "), std::string::npos) << log;
  EXPECT_EQ(gs->xindex[2], 1);
  // The table has no bin for x 1200, yet a query near it must find the spot, 5 units away.
  EXPECT_EQ(gsp_find_nearest_spot(gs.get(), 1195, 10, 10, 10, GSP_VALID, 0), 1);
  EXPECT_EQ(gsp_count_in_box(gs.get(), {{0, 0}, {2000, 20}}, GSP_VALID), 3);
}

TEST_F(GelSpotsTest, ExtremesListsAndOrderChecks) {
  GelSpotsPtr gs = make_spots(4);
  // Heights are 4, 1, 3 and 2. Spot 2 is cancelled, so the valid spots in ascending height are 1,
  // 3, 0.
  place(gs.get(), 0, 30, 1, 1, 4);
  place(gs.get(), 1, 10, 2, 1, 1);
  place(gs.get(), 2, 20, 3, 1, 3, GSP_CANCELLED);
  place(gs.get(), 3, 40, 4, 1, 2);
  gs->qual[0] = 9;
  gs->qual[1] = 7;
  gs->qual[3] = 8;
  EXPECT_FLOAT_EQ(gsp_min_xcrd(gs.get(), GSP_VALID), 10);
  EXPECT_FLOAT_EQ(gsp_max_xcrd(gs.get(), GSP_VALID), 40);
  // No spot is matched, so the start values of the two searches come back unchanged; callers get
  // these instead of an error.
  EXPECT_FLOAT_EQ(gsp_min_xcrd(gs.get(), GSP_MATCHED), 3.4028235e38f);
  EXPECT_FLOAT_EQ(gsp_max_xcrd(gs.get(), GSP_MATCHED), -9999);
  // Filled with 5 to show which entries get written: the fourth comes back as 0 although only
  // three spots are listed.
  int16_t list[4] = {5, 5, 5, 5};
  ASSERT_EQ(gsp_list_by_height(list, gs.get(), GSP_VALID), 3);
  EXPECT_EQ((std::vector<int16_t>(list, list + 4)), (std::vector<int16_t>{1, 3, 0, 0}));
  ASSERT_EQ(gsp_list_by_quality(list, gs.get(), GSP_VALID), 3);
  EXPECT_EQ((std::vector<int16_t>(list, list + 3)), (std::vector<int16_t>{1, 3, 0}));
  ASSERT_EQ(gsp_list_by_quantity(list, gs.get(), GSP_CANCELLED), 1);
  EXPECT_EQ(list[0], 2);

  EXPECT_EQ(gsp_build_xindex(nullptr), -1);
  GelSpotsPtr empty = make_spots(0);
  EXPECT_EQ(gsp_build_xindex(empty.get()), -1);
  EXPECT_EQ(gsp_find_nearest_spot(empty.get(), 1, 1, 5, 5, ~0u, 0), -1);
  ASSERT_EQ(gsp_build_xindex(gs.get()), 0);
  EXPECT_FALSE(gsp_xindex_unsorted(gs.get()));
  // The order was 1, 2, 0, 3 with x 10, 20, 30, 40. Spot 1 at 35 now stands before spot 2 at 20.
  gs->xcrd[1] = 35;  // moved after the sort
  EXPECT_TRUE(gsp_xindex_unsorted(gs.get()));
  EXPECT_TRUE(gsp_yindex_unsorted(gs.get())) << "never built";
}

// Spots placed one at a time (moved, reused, appended; ties in x and y,
// spots outside the frame) keep orders and bins equal to sorting them anew.
TEST_F(GelSpotsTest, OrdersUpdatedSpotBySpotEqualOrdersSortedAnew) {
  for (unsigned seed : {5u, 23u}) {
    SCOPED_TRACE(seed);
    GelSpotsPtr gs = make_spots(0, 700);
    gs->lasx = gs->lasy = 1000;
    GelSpotsPtr fresh = make_spots(0, 700);
    fresh->lasx = fresh->lasy = 1000;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-20, 1020);
    std::uniform_int_distribution<int> coarse(0, 40);
    for (int step = 0; step < 1500; ++step) {
      // The first two steps must append, so that there is a spot to move; later about one step in
      // three appends, until 600 spots are reached.
      const bool append = gs->totspots < 600 && (gs->totspots < 2 || rng() % 3 == 0);
      // An appended spot is counted in totspots before it is placed and reported, and its number
      // is the old total.
      const int i = append ? gs->totspots++ : int(rng() % unsigned(gs->totspots));
      // Every fourth position lies on a coarse grid, so that keys tie.
      const bool tie = step % 4 == 0;
      place(gs.get(), i, tie ? 25.0f * coarse(rng) : at(rng), tie ? 25.0f * coarse(rng) : at(rng));
      ASSERT_EQ(gsp_index_update_spot(gs.get(), i), 0);
      // Sorting anew is done every 50 steps only, and once more after the last step, 1499, which
      // is not a multiple of 50.
      if (step % 50 != 0 && step != 1499) continue;
      fresh->totspots = gs->totspots;
      for (int k = 0; k < gs->totspots; ++k) place(fresh.get(), k, gs->xcrd[k], gs->ycrd[k]);
      ASSERT_EQ(gsp_build_xindex(fresh.get()), 0);
      ASSERT_EQ(gsp_build_yindex(fresh.get()), 0);
      ASSERT_EQ(gs->xindex_count, gs->totspots);
      ASSERT_EQ(gs->yindex_count, gs->totspots);
      // The orders must agree entry by entry, so spots with equal x have to end up in the same
      // sequence as after a full sort.
      ASSERT_TRUE(std::equal(gs->xindex, gs->xindex + gs->totspots, fresh->xindex)) << step;
      ASSERT_TRUE(std::equal(gs->yindex, gs->yindex + gs->totspots, fresh->yindex)) << step;
      ASSERT_TRUE(std::equal(gs->abovex, gs->abovex + kGspAboveXCount, fresh->abovex)) << step;
    }
  }
}

TEST_F(GelSpotsTest, AnOrderThatIsNotUpToDateIsSortedAnewBeforeASpotIsPlaced) {
  GelSpotsPtr gs = random_spots(50, 3);
  EXPECT_EQ(gsp_index_update_spot(gs.get(), 7), 0) << "never built";
  EXPECT_FALSE(gsp_xindex_unsorted(gs.get()));
  EXPECT_FALSE(gsp_yindex_unsorted(gs.get()));
  // Two spots moved, one of them told: the order is sorted whole again.
  gs->xcrd[3] = 1005;
  // Only spot 9 is reported, but spot 3 has moved too. Shifting spot 9 alone would leave 3 out of
  // place, so both ends of the order are checked.
  gs->xcrd[9] = -5;
  EXPECT_EQ(gsp_index_update_spot(gs.get(), 9), 0);
  EXPECT_FALSE(gsp_xindex_unsorted(gs.get()));
  EXPECT_EQ(gs->xindex[0], 9);
  EXPECT_EQ(gs->xindex[49], 3);
  // Two spots appended, the last one told.
  gs->totspots = 52;
  place(gs.get(), 50, 500, 500);
  place(gs.get(), 51, 400, 400);
  EXPECT_EQ(gsp_index_update_spot(gs.get(), 51), 0);
  EXPECT_FALSE(gsp_xindex_unsorted(gs.get()));
  EXPECT_FALSE(gsp_yindex_unsorted(gs.get()));
  // With 52 spots the last number is 51, so 52 is refused.
  EXPECT_EQ(gsp_index_update_spot(gs.get(), 52), -1);
  EXPECT_EQ(gsp_index_update_spot(nullptr, 0), -1);
}

}  // namespace
