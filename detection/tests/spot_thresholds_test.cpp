/*
 * Checks how a cutoff is chosen from a wanted number of spots, and how spots below a cutoff are
 * marked, cancelled and restored. Small hand-made spot lists go through the functions, and the
 * tests compare the returned counts and texts or the flag words in gs->set. Defining a low set
 * only flags its members; cancelling is a separate step that acts on those flags, and defining
 * again first restores what the earlier set had cancelled. The flag words carry the state from one
 * call to the next, so the order of calls matters.
 */
#include "detection/spot_thresholds.h"

#include <gtest/gtest.h>

#include "detection/marked_sets.h"
#include "detection/tests/spot_tools_fixture.h"

namespace {

using sptest::Spot;
// Three empty fixtures with the same set-up, there only to give the tests separate suite names.
class QuantityThreshold : public sptest::SpotToolsTest {};
class QualityThreshold : public sptest::SpotToolsTest {};
class LowSets : public sptest::SpotToolsTest {};

constexpr uint32_t kValid = GSP_NORMAL | GSP_VALID;

// Quantities 100, 200, ... 500 and one saturated spot of 10000.
GelSpotsPtr five_and_saturated() {
  // In each Spot the sixth number is the quantity, the seventh the flags and the eighth, where
  // given, the quality.
  std::vector<Spot> spots;
  for (int i = 0; i < 5; ++i) spots.push_back({float(100 + 10 * i), 100, 2, 2, 1, float(100 * (i + 1)), kValid});
  spots.push_back({300, 300, 2, 2, 1, 10000, kValid | GSP_SATURATED});
  return sptest::make_spots(spots);
}

TEST_F(QuantityThreshold, KeepsTheLargestCountedSpots) {
  GelSpotsPtr gs = five_and_saturated();
  ASSERT_TRUE(gs);
  // For 2 the kept spots hold 500 + 400 = 900 of 1500, which is 60 %. For 6 only five spots count,
  // so the threshold ends at the smallest, 100, and the text gives the 5 really kept.
  struct Case {
    int wanted;
    const char* text;
  } cases[] = {
      // N = 0 behaves as 1: the largest counted spot (the saturated one is
      // left out of both the walk and the total of 1500).
      {0, "Quantity threshold = 500.0 to retain 1 spots or 33 % of total."},
      {2, "Quantity threshold = 400.0 to retain 2 spots or 60 % of total."},
      {6, "Quantity threshold = 100.0 to retain 5 spots or 100 % of total."},
  };
  for (const Case& c : cases) EXPECT_EQ(gsp_quantity_threshold_text(gs.get(), c.wanted), c.text) << c.wanted;
}

TEST_F(QuantityThreshold, WithoutCountedSpots) {
  // A cancelled spot does not count, so the total is zero and the share must come out as 0 %.
  GelSpotsPtr gs = sptest::make_spots({{10, 10, 2, 2, 1, 50, GSP_CANCELLED}});
  ASSERT_TRUE(gs);
  EXPECT_EQ(gsp_quantity_threshold_text(gs.get(), 1), "Quantity threshold = 0.0 to retain 0 spots or 0 % of total.");
}

TEST_F(QualityThreshold, CountsProtectedSpotsAsKept) {
  std::vector<Spot> spots;
  // Ten protected spots of poor quality and unprotected ones of quality 40
  // to 90.
  for (int i = 0; i < 10; ++i) spots.push_back({float(10 + i), 10, 2, 2, 1, 1, kValid | GSP_ANNOTATED, 5});
  for (int q = 40; q <= 90; q += 10) spots.push_back({float(q), 50, 2, 2, 1, 1, kValid, int16_t(q)});
  // Its quality can set the cutoff, yet it is never counted: at 99 the text still says 10 spots.
  spots.push_back({500, 500, 2, 2, 1, 1, GSP_CANCELLED, 99});
  GelSpotsPtr gs = sptest::make_spots(spots);
  ASSERT_TRUE(gs);
  // With N = 5 the walk stops at its first spot (the cancelled one of 99).
  EXPECT_EQ(gsp_quality_threshold_text(gs.get(), 5),
            "Qual: 100 -> 10 Spots; Qual: 99 -> 10 Spots; Qual: 98 -> 10 Spots");
  // N = 13: 10 protected and 3 more; the third best is 70.
  EXPECT_EQ(gsp_quality_threshold_text(gs.get(), 13),
            "Qual: 71 -> 12 Spots; Qual: 70 -> 13 Spots; Qual: 69 -> 13 Spots");
  // More than there are: the walk ends without a cutoff.
  EXPECT_EQ(gsp_quality_threshold_text(gs.get(), 30), "Qual: 1 -> 16 Spots; Qual: 0 -> 16 Spots");
}

TEST_F(LowSets, DefiningTwiceRestoresWhatTheOldSetCancelled) {
  std::vector<Spot> spots = {
      {100, 100, 2, 2, 1, 50, kValid},      // low
      {200, 100, 2, 2, 1, 100, kValid},     // exactly at the cutoff: not low
      {300, 100, 2, 2, 1, 150, kValid},
      {400, 100, 2, 2, 1, 40, kValid | GSP_SATURATED},  // not counted
      {900, 900, 2, 2, 1, 60, kValid},      // low, outside the view
  };
  GelSpotsPtr gs = sptest::make_spots(spots);
  ASSERT_TRUE(gs);
  const Crdbox view{{0, 0}, {500, 500}};
  // Low means strictly below 100: 50 + 60 = 110. The valid sum is 50 + 100 + 150 + 60 = 360,
  // without the saturated 40. The view does not limit these counts.
  GspLowSetResult r = gsp_define_low_quantity(gs.get(), 100, view);
  EXPECT_EQ(r.low_count, 2);
  EXPECT_EQ(r.valid_count, 4);
  EXPECT_DOUBLE_EQ(r.low_sum, 110);
  EXPECT_DOUBLE_EQ(r.valid_sum, 360);
  EXPECT_EQ(gs->setcons[5], 100);
  EXPECT_EQ(gsp_cancel_set_spots(gs.get(), GSP_LOW_QUANTITY, nullptr), 2);
  // Cancelling removes GSP_VALID but keeps the set's flag, by which a later call finds the spot to
  // restore.
  EXPECT_EQ(gs->set[0], GSP_NORMAL | GSP_CANCELLED | GSP_LOW_QUANTITY);

  // Restoring comes before counting, so 50 and 60 count again and 100 joins them: 210 of 360, or
  // 58 %.
  r = gsp_define_low_quantity(gs.get(), 120, view);
  // Both cancelled spots are back; only the one inside the view is told.
  EXPECT_EQ(r.restored, 1);
  EXPECT_EQ(r.low_count, 3);
  EXPECT_EQ(gs->set[4], kValid | GSP_LOW_QUANTITY);

  const LowQuantityTexts t = gsp_low_quantity_texts(r, 120, "OD");
  EXPECT_EQ(t.threshold, "120.0 OD");
  EXPECT_EQ(t.count_in_set, "3 spots");
  EXPECT_EQ(t.count_valid, "4 spots");
  EXPECT_EQ(t.count_percent, "75 %");
  EXPECT_EQ(t.quantity_in_set, "210.0 OD");
  EXPECT_EQ(t.quantity_valid, "360.0 OD");
  EXPECT_EQ(t.quantity_percent, "58 %");
  // An empty result has zero totals, and both shares must still be 0 %.
  const LowQuantityTexts none = gsp_low_quantity_texts(GspLowSetResult{}, 5, nullptr);
  EXPECT_EQ(none.threshold, "5.0 NoGel");
  EXPECT_EQ(none.count_percent, "0 %");
  EXPECT_EQ(none.quantity_percent, "0 %");
}

TEST_F(LowSets, QualityCutoff) {
  GelSpotsPtr gs = sptest::make_spots({{100, 100, 2, 2, 1, 10, kValid, 20},
                                       {200, 100, 2, 2, 1, 30, kValid, 30},
                                       {900, 900, 2, 2, 1, 5, GSP_CANCELLED | GSP_LOW_QUALITY, 10}});
  ASSERT_TRUE(gs);
  // The cancelled spot of quality 10 is restored first, then counted as low with the one of 20: 5
  // + 10 = 15 of 45. Quality 30 equals the cutoff and stays out.
  const GspLowSetResult r = gsp_define_low_quality(gs.get(), 30);
  EXPECT_EQ(r.restored, 1);  // wherever it lies
  EXPECT_EQ(gsp_low_quality_text(r, 30, "OD"), "Below 30: 2, 15.0 OD/PDU; valid: 3, 45.0 OD/PDU");
  EXPECT_EQ(gs->set[1] & GSP_LOW_QUALITY, 0u);
}

TEST_F(LowSets, ProtectedSpotsAreNeverCancelled) {
  const uint32_t low = kValid | GSP_LOW_QUANTITY;
  std::vector<Spot> spots = {{10, 10, 2, 2, 1, 1, low}};
  for (uint32_t bit : {uint32_t(GSP_COMBINED), uint32_t(GSP_MANUALLY_FLAGGED), uint32_t(GSP_MR_MARKER),
                       uint32_t(GSP_PI_MARKER), uint32_t(GSP_ANNOTATED), uint32_t(GSP_USER_SET),
                       uint32_t(GSP_REFERENCE_SSP), uint32_t(GSP_REFERENCE_DSN), uint32_t(GSP_EXCISED)})
    spots.push_back({float(20 + spots.size()), 10, 2, 2, 1, 1, low | bit});
  GelSpotsPtr gs = sptest::make_spots(spots);
  ASSERT_TRUE(gs);
  EXPECT_EQ(gsp_cancel_set_spots(gs.get(), GSP_LOW_QUANTITY, nullptr), 1);
  // Starts at 1 because spot 0 has no protecting flag and is the one cancelled.
  for (int i = 1; i < gs->totspots; ++i) {
    EXPECT_TRUE(gs->set[i] & GSP_VALID) << i;
    EXPECT_FALSE(gs->set[i] & GSP_CANCELLED) << i;
  }
}

TEST_F(LowSets, RestoreInsideABoxTouchesOnlyCancelledMembersThere) {
  const uint32_t gone = GSP_NORMAL | GSP_CANCELLED | GSP_LOW_QUANTITY;
  GelSpotsPtr gs = sptest::make_spots({{100, 100, 2, 2, 1, 1, gone},
                                       {150, 150, 2, 2, 1, 1, GSP_NORMAL | GSP_CANCELLED},
                                       {400, 400, 2, 2, 1, 1, gone}});
  ASSERT_TRUE(gs);
  const Crdbox box{{50, 50}, {200, 200}};
  // Spot 1 lies in the box but lacks the set's flag, and spot 2 has the flag but lies outside.
  // Spot 0 becomes valid again and stays a member of the set.
  EXPECT_EQ(gsp_restore_set_spots(gs.get(), GSP_LOW_QUANTITY, &box), 1);
  EXPECT_EQ(gs->set[0], GSP_NORMAL | GSP_VALID | GSP_LOW_QUANTITY);
  EXPECT_EQ(gs->set[1], GSP_NORMAL | GSP_CANCELLED);
  EXPECT_EQ(gs->set[2], gone);
}

}  // namespace
