// The columns of a gel's spots: their sizes and fills, growth by hand,
// compaction after detection, combinations, removal, and the heap moving
// under the object.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "detection/tests/gel_spots_fixture.h"
#include "foundation/large_memory.h"

using dettest::GelSpotsTest;

namespace {

constexpr const char* kTooMany = "Too many spots were found. / Please lower the detection sensitivity and try again.";

// Up to 500 spots get 500 elements and larger counts get exactly what they ask for, up to 32767,
// the largest number an int16_t spot list can hold. A negative count is refused with the same
// alert as one that is too large.
TEST_F(GelSpotsTest, AllocationSizesAndTheSpotLimit) {
  struct Case {
    int count;
    uint32_t options;
    int capacity;  // -1: refused
    bool gel_record;
  };
  for (const Case& c : {Case{0, 0, 500, true}, Case{-1, 0, -1, false}, Case{499, kGspOptionNoGelRecord, 500, false},
                        Case{501, 0, 501, true}, Case{32767, 0, 32767, true}, Case{32768, 0, -1, false}}) {
    SCOPED_TRACE(c.count);
    // The fixture lives through all the cases, so an alert from a refused count would otherwise
    // still be there in the next one.
    alerts.texts.clear();
    GelSpotsPtr gs(gsp_create());
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->mAllocSpotArrays(c.count, c.options), c.capacity);
    // The options are kept even when the count is refused.
    EXPECT_EQ(gs->read_options, c.options);
    EXPECT_EQ(gs->gel != nullptr, c.gel_record);
    if (c.capacity < 0) {
      EXPECT_EQ(alerts.texts, std::vector<std::string>{kTooMany});
      EXPECT_EQ(gs->allocspots, 0);
      EXPECT_EQ(gs->xcrd, nullptr);
      // A refused allocation leaves the columns null, so the checks below must not read them.
      continue;
    }
    EXPECT_TRUE(alerts.texts.empty());
    EXPECT_EQ(gs->allocspots, c.capacity);
    EXPECT_EQ(gs->totspots, 0);
    // Fresh columns are zero, links and codes included.
    EXPECT_EQ(gs->match_link[c.capacity - 1], 0);
    EXPECT_EQ(gs->match_code[c.capacity - 1], 0);
    EXPECT_EQ(gs->set[c.capacity - 1], 0u);
    EXPECT_NE(gs->abovex, nullptr);
    EXPECT_NE(gs->dsn_grid, nullptr);
    // The grid exists but holds only zeros, which counts as having none; a single nonzero element
    // changes the answer.
    EXPECT_FALSE(gs->mHasDsnGrid());
  }
}

// Growth fills new elements differently from the first allocation: links start at -1 and codes at
// a blank, where fresh columns are all zero.
TEST_F(GelSpotsTest, AddingToFullColumnsGrowsByTenWithTheirFills) {
  GelSpotsPtr gs = make_spots(500);
  for (int i = 0; i < 500; ++i) place(gs.get(), i, float(i), float(i));
  // The lasso is handed to the gel spots, and the test does not delete it.
  gs->saveLasso[7] = new CLasso;
  gs->saveLasso[7]->mMakeCircle({3, 3}, 1);
  const int spot = gs->mMakeRoomForSpot(nullptr);
  EXPECT_EQ(spot, 500);
  EXPECT_EQ(gs->totspots, 501);
  EXPECT_EQ(gs->allocspots, 510);
  // The whole block of ten is checked, not just the spot handed out, because later calls use the
  // rest without growing again.
  for (int i = 500; i < 510; ++i) {
    EXPECT_EQ(gs->match_link[i], -1);
    EXPECT_EQ(gs->match_code[i], ' ');
    EXPECT_EQ(gs->comb_link[i], 0);
    EXPECT_EQ(gs->saveLasso[i], nullptr);
  }
  // The old spots keep their values, their lasso too.
  EXPECT_FLOAT_EQ(gs->xcrd[499], 499);
  ASSERT_NE(gs->mGetLasso(7), nullptr);
  EXPECT_EQ(gs->mGetLasso(7)->m_stepCount, 12);
  // The next nine fit without growing.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(gs->mMakeRoomForSpot(nullptr), 501 + k);
  // Spots 500 to 509 fill the 510 elements exactly, so the next call has to grow to 520.
  EXPECT_EQ(gs->allocspots, 510);
  EXPECT_EQ(gs->mMakeRoomForSpot(nullptr), 510);
  EXPECT_EQ(gs->allocspots, 520);
  EXPECT_TRUE(alerts.texts.empty());
}

// An experiment that only counts what the gel spots ask of it.
struct ReserveLog : GspExperimentServices {
  std::vector<int> reserved;
  bool mReserveMatchLists(MatchSet*, int count) override {
    reserved.push_back(count);
    return true;
  }
};

TEST_F(GelSpotsTest, GrowingColumnsReserveRoomInTheExperimentsMatchLists) {
  ReserveLog experiment_log;
  // This sets a global pointer to a local object, so it must be set back to null before the test
  // ends.
  gsp_set_experiment_services(&experiment_log);
  GelSpotsPtr gs = make_spots(500);
  auto* experiment = reinterpret_cast<MatchSet*>(&experiment_log);  // never looked into
  EXPECT_EQ(gs->mMakeRoomForSpot(experiment), 500);
  EXPECT_EQ(gs->mMakeRoomForSpot(experiment), 501);  // room left: nothing asked
  EXPECT_EQ(gs->mMakeRoomForSpot(nullptr), 502);     // no item, no experiment
  // The experiment is asked for the new capacity, 510, and not for the spot count of 501, so one
  // request covers all ten spots.
  EXPECT_EQ(experiment_log.reserved, std::vector<int>{510});
  gsp_set_experiment_services(nullptr);
}

TEST_F(GelSpotsTest, ThirtyTwoThousandSevenHundredSixtySevenSpotsAndNoMore) {
  GelSpotsPtr gs = make_spots(32767);
  EXPECT_EQ(gs->allocspots, 32767);
  // A refusal gives -1 and an alert, and leaves totspots as it was.
  EXPECT_EQ(gs->mMakeRoomForSpot(nullptr), -1);
  EXPECT_EQ(gs->totspots, 32767);
  EXPECT_EQ(alerts.texts, std::vector<std::string>{"Unable to make room for another spot."});

  GelSpotsPtr near_full = make_spots(32760, 32760);
  // Seven more elements would still fit, but growth goes by ten or not at all.
  EXPECT_EQ(near_full->mMakeRoomForSpot(nullptr), -1);  // 32770 would pass the limit
  EXPECT_EQ(near_full->allocspots, 32760);
}

TEST_F(GelSpotsTest, CompactionKeepsUnmaskedSpotsInAscendingX) {
  GelSpotsPtr gs = make_spots(6);
  const float xs[6] = {50, 10, 40, 20, 60, 30};
  // Height is y - 90 for each spot, so a column that did not move along with its spot shows up
  // below.
  for (int i = 0; i < 6; ++i) place(gs.get(), i, xs[i], 100 + float(i), 1 + float(i), 10 + float(i));
  // The valid flag stays set beside the cancelled one, so the mask alone decides which spots go.
  gs->set[0] |= GSP_CANCELLED;  // x 50
  gs->set[3] |= GSP_CANCELLED;  // x 20
  gs->saveLasso[3] = new CLasso;
  gs->saveLasso[5] = new CLasso;
  gs->saveLasso[5]->mMakeCircle({30, 105}, 2);
  // Spots 1, 5, 2 and 4 remain, in that order, with x 10, 30, 40 and 60.
  gs->mCompactSpots(GSP_CANCELLED);
  ASSERT_EQ(gs->totspots, 4);
  const float kept_x[4] = {10, 30, 40, 60};
  const float kept_y[4] = {101, 105, 102, 104};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(gs->xcrd[i], kept_x[i]);
    EXPECT_FLOAT_EQ(gs->ycrd[i], kept_y[i]) << "each column moves with its spot";
    EXPECT_FLOAT_EQ(gs->hgt[i], kept_y[i] - 90);
    EXPECT_EQ(gs->set[i], GSP_VALID);
    // Once the spots themselves lie in ascending x, the x order is simply 0, 1, 2, 3.
    EXPECT_EQ(gs->xindex[i], i);
  }
  // Spot 5 became spot 1 and took its lasso along; a circle of radius 2 has 20 steps.
  ASSERT_NE(gs->saveLasso[1], nullptr);
  EXPECT_EQ(gs->saveLasso[1]->m_stepCount, 20);
  // Slot 3 lost its spot and slot 5 gave its lasso away. A pointer left in slot 5 would give one
  // lasso two owners.
  for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(gs->saveLasso[i], nullptr);
}

// A group of three: target 1 holds the sum, members 0 and 2 point at it.
void combine_three(GelSpots* gs) {
  for (int i = 0; i < 4; ++i) {
    gs->xcrd[i] = float(10 * i);
    gs->xsig[i] = 1 + float(i);
    gs->ysig[i] = 2;
    gs->hgt[i] = 5;
    // Quantity is pi * xsig * ysig * hgt, here 10, 20, 30 and 40 times pi for spots 0 to 3.
    gs->bstdpm[i] = float(std::numbers::pi * gs->xsig[i] * gs->ysig[i] * gs->hgt[i]);
    gs->set[i] = GSP_VALID;
    gs->comb_link[i] = -1;
  }
  // Only the target keeps the valid flag, so the members are not counted as spots of their own
  // beside the sum.
  gs->set[0] = gs->set[2] = GSP_COMBINED;
  gs->set[1] = GSP_VALID | GSP_COMBINED;
  // The target links to itself, so all three spots of the group carry the same link.
  gs->comb_link[0] = gs->comb_link[1] = gs->comb_link[2] = 1;
  // Spot 1 now holds 20 + 10 + 30 = 60 times pi. This has to follow the loop, which sets the
  // quantity of spot 2 last of the three.
  gs->bstdpm[1] += gs->bstdpm[0] + gs->bstdpm[2];
}

TEST_F(GelSpotsTest, CombinationsRebuildAndDissolve) {
  GelSpotsPtr gs = make_spots(4);
  combine_three(gs.get());
  const float sum = gs->bstdpm[1];
  // The result tells whether anything was changed, so a consistent group gives false and keeps its
  // sum.
  EXPECT_FALSE(pmat_update_comb_set(gs.get())) << "already consistent";
  EXPECT_FLOAT_EQ(gs->bstdpm[1], sum);
  EXPECT_EQ(gs->comb_link[3], -1);

  // A member whose target is not valid leaves the group.
  gs->comb_link[2] = 3;
  gs->set[3] = GSP_NORMAL;
  EXPECT_TRUE(pmat_update_comb_set(gs.get()));
  EXPECT_EQ(gs->set[2] & GSP_COMBINED, 0u);
  EXPECT_EQ(gs->comb_link[2], -1);

  // Removing a member dissolves the group: the others become valid singles.
  combine_three(gs.get());
  gs->mRemoveSpot(0, GSP_UNFIT);
  EXPECT_EQ(gs->set[0], GSP_NO_DATA | GSP_UNFIT);
  for (int i : {1, 2}) {
    // Each goes back to its own quantity, so spot 1 drops from 60 to 20 times pi. Dissolving
    // leaves a link of 0, where pmat_update_comb_set leaves -1.
    EXPECT_EQ(gs->set[i], GSP_VALID);
    EXPECT_EQ(gs->comb_link[i], 0);
    EXPECT_FLOAT_EQ(gs->bstdpm[i], float(std::numbers::pi * gs->xsig[i] * gs->hgt[i] * gs->ysig[i]));
  }
  EXPECT_EQ(gs->mNextRemovedSpot(0), 0);
  EXPECT_EQ(gs->mCountRemovedSpots(0), 1);
  // The search includes the spot it starts from, so starting at 1 it passes over removed spot 0.
  EXPECT_EQ(gs->mNextRemovedSpot(1), -1);
}

// A link of 0 can mean a dissolved group or a group whose target is spot 0, so the link alone must
// not be taken as membership.
TEST_F(GelSpotsTest, UncombiningASingleSpotLeavesSpotZeroAlone) {
  GelSpotsPtr gs = make_spots(3);
  combine_three(gs.get());
  // Spot 0 is a single spot whose link reads 0; spot 2 is a single spot
  // with a dissolved link of 0 too.
  gs->set[0] = GSP_VALID;
  gs->comb_link[0] = 0;
  gs->set[1] = GSP_VALID;
  gs->set[2] = GSP_VALID;
  gs->comb_link[2] = 0;
  // The value 123 is not what the sizes of spot 0 give, about 31.4, so working its quantity out
  // anew would be noticed.
  const float q0 = gs->bstdpm[0] = 123;
  EXPECT_EQ(gs->mUncombine(2, GSP_VALID), 0);
  EXPECT_FLOAT_EQ(gs->bstdpm[0], q0);
  EXPECT_EQ(gs->set[0], GSP_VALID);
}

TEST_F(GelSpotsTest, FlagAccessorsIgnoreSpotsOutOfRange) {
  GelSpotsPtr gs = make_spots(2);
  place(gs.get(), 0, 1, 1);
  // Spot 2 is the first one past the total; the check of set[2] below shows that nothing was
  // written there.
  for (int i : {-1, 2, 500}) {
    gs->mSetSpotFlags(i, GSP_MATCHED);
    EXPECT_FALSE(gs->mTestSpotFlags(i, ~0u));
    EXPECT_FALSE(gs->mIsValidSpot(i));
    gs->mRemoveSpot(i, 0);
  }
  EXPECT_EQ(gs->set[2], 0u);
  EXPECT_TRUE(gs->mIsValidSpot(0));
  gs->mSetSpotFlags(0, GSP_MATCHED);
  gs->mClearSpotFlags(0, GSP_VALID);
  EXPECT_EQ(gs->set[0], GSP_MATCHED);
}

TEST_F(GelSpotsTest, QuantityScaleNeedsBothRecordsAndAScalingUnit) {
  GelSpotsPtr a = make_spots(1), b = make_spots(1);
  a->pix_at_max_OD = 200;
  b->pix_at_max_OD = 100;
  a->gel->quan_units = b->gel->quan_units = kGspUnitsInt;
  // The scale is the ratio of the two pix_at_max_OD values, 200 / 100. In each case below where it
  // does not apply, the factor is 1 and quantities stay as they are.
  EXPECT_FLOAT_EQ(gsp_quantity_scale(a.get(), b.get()), 2);
  b->gel->quan_units = kGspUnitsCntPerMm2;
  EXPECT_FLOAT_EQ(gsp_quantity_scale(a.get(), b.get()), 1);
  a->gel->quan_units = kGspUnitsCntPerMm2;
  b->pix_at_max_OD = 0;  // nothing to divide by
  EXPECT_FLOAT_EQ(gsp_quantity_scale(a.get(), b.get()), 1);
  b->mFreeGelRecord();
  EXPECT_FLOAT_EQ(gsp_quantity_scale(a.get(), b.get()), 1);
}

TEST_F(GelSpotsTest, TheHeapMovesUnderTheObjectAndTakesEveryColumnAlong) {
  GelSpotsPtr gs = make_spots(600);
  for (int i = 0; i < 600; ++i) place(gs.get(), i, float(i), float(2 * i), 1, float(i));
  gs->dsn_grid[31] = 7;
  gs->gel->quan_units = 3;
  gs->saveLasso[5] = new CLasso;
  gsp_build_xindex(gs.get());
  // A block right after the heap keeps it from growing in place.
  void* neighbour = qvm_alloc("neighbour", "", 4096);
  ASSERT_NE(neighbour, nullptr);
  // Kept to prove that the heap really moved; had it grown in place, the checks below would show
  // nothing about the pointers.
  char* old_base = gs->heap.base;
  // Success is 0 here, whereas mAllocSpotArrays returns the capacity.
  ASSERT_EQ(gs->mResizeSpotArrays(20000), 0);
  EXPECT_NE(gs->heap.base, old_base);
  EXPECT_EQ(gs->allocspots, 20000);
  for (int i = 0; i < 600; ++i) {
    ASSERT_FLOAT_EQ(gs->xcrd[i], float(i));
    ASSERT_FLOAT_EQ(gs->ycrd[i], float(2 * i));
    ASSERT_EQ(gs->xindex[i], i);
  }
  EXPECT_FLOAT_EQ(gs->dsn_grid[31], 7);
  EXPECT_TRUE(gs->mHasDsnGrid());
  EXPECT_EQ(gs->gel->quan_units, 3);
  EXPECT_NE(gs->saveLasso[5], nullptr);
  // The last bin still gives 599, the position of the last spot, so the lookup table moved along
  // as well.
  EXPECT_EQ(gs->abovex[999], 599);
  // The query rounds to 300, 600, exactly where spot 300 lies, and the answer goes through the
  // moved order, table and columns.
  EXPECT_EQ(gsp_find_nearest_spot(gs.get(), 300.2f, 600.1f, 5, 5, GSP_VALID, 0), 300);
  // The new elements take their fills, the whole way up.
  EXPECT_EQ(gs->match_link[19999], -1);
  EXPECT_EQ(gs->match_code[600], ' ');
  qvm_free(neighbour);
}

TEST_F(GelSpotsTest, IdentityAndDescription) {
  GelSpotsPtr gs = make_spots(1);
  const int64_t id = gs->mNewGspId(false, false);
  EXPECT_NE(id, 0);
  EXPECT_EQ(gs->mNewGspId(false, false), id);
  // The id is kept as two 32 bit halves, the low one first.
  EXPECT_EQ(uint64_t(gs->m_gelspots_id32[1]) << 32 | gs->m_gelspots_id32[0], uint64_t(id));
  EXPECT_NE(gs->mNewGspId(true, true), id);
  EXPECT_TRUE(gs->changed);
  gs->mClearChanged();
  gs->mSetDescription("  \t");
  // Text of blanks alone is stored and counts as a change, yet it reads back as empty and as no
  // description.
  EXPECT_TRUE(gs->changed);
  EXPECT_FALSE(gs->mHasDescription());
  EXPECT_EQ(gs->mGetDescription(), "");
  gs->mClearChanged();
  gs->mSetDescription("  \t");
  EXPECT_FALSE(gs->changed) << "the same text changes nothing";
  gs->mSetDescription("gel 4");
  EXPECT_TRUE(gs->mHasDescription());
  EXPECT_EQ(gs->mGetDescription(), "gel 4");
  EXPECT_NE(gs->last_edit_clock, 0u);
}

TEST_F(GelSpotsTest, CopyingSpotsBetweenGelsScalesQuantitiesAndClonesLassos) {
  GelSpotsPtr a = make_spots(3), b = make_spots(3);
  place(b.get(), 1, 40, 50, 3, 8, GSP_VALID | GSP_MATCHED);
  b->saveLasso[1] = new CLasso;
  b->saveLasso[1]->mMakeCircle({40, 50}, 3);
  a->pix_at_max_OD = 300;
  b->pix_at_max_OD = 100;
  a->gel->quan_units = b->gel->quan_units = kGspUnitsInt;
  a->mCopySpotFrom(2, *b, 1);
  EXPECT_FLOAT_EQ(a->xcrd[2], 40);
  // The scale is 300 / 100 = 3, so height 8 becomes 24, while the position is copied unscaled.
  EXPECT_FLOAT_EQ(a->hgt[2], 24);
  EXPECT_EQ(a->set[2], GSP_VALID | GSP_MATCHED);
  ASSERT_NE(a->saveLasso[2], nullptr);
  // Each gel needs a lasso object of its own with the same shape; a shared pointer would tie the
  // two gels together.
  EXPECT_NE(a->saveLasso[2], b->saveLasso[1]);
  EXPECT_TRUE(*a->saveLasso[2] == *b->saveLasso[1]);
  // Heights 24 and 8 are taken as equal, so the comparison has to allow for the same scale as the
  // copy.
  EXPECT_FALSE(a->mSpotDiffers(2, *b, 1));
  a->xsig[2] = 9;
  EXPECT_TRUE(a->mSpotDiffers(2, *b, 1));
}

}  // namespace
