// One spot's values read through the accessors (nothing past the end or
// without a column), the columns reordered by set bits with their lassos
// and combination links, and the neighbour index against a pairwise scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "detection/tests/gel_spots_fixture.h"

namespace {

using GelSpotsValues = dettest::GelSpotsTest;

TEST_F(GelSpotsValues, AccessorsAnswerZeroOutsideTheSpotsAndWithoutAColumn) {
  GelSpotsPtr gs = make_spots(2);
  place(gs.get(), 0, 100, 200, 3, 50);
  gs->ysig[0] = 4;
  gs->bstdpm[0] = 1234;
  gs->sspnum[0] = 2101;
  ASSERT_NE(gs->Mr, nullptr);
  ASSERT_NE(gs->pI, nullptr);
  gs->Mr[0] = 45.5f;
  gs->pI[0] = 6.1f;
  EXPECT_EQ(gs->mGetSpotSigmas(0), CRealPoint(3, 4));
  EXPECT_EQ(gs->mGetSpotHeight(0), 50);
  EXPECT_EQ(gs->mGetSpotQuantity(0), 1234);
  EXPECT_EQ(gs->mGetSpotAnnotationKey(0), 2101);
  EXPECT_EQ(gs->mGetSpotMr(0), 45.5f);
  EXPECT_EQ(gs->mGetSpotPi(0), 6.1f);
  for (int i : {-1, 2, 600}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gs->mGetSpotSigmas(i), CRealPoint(0, 0));
    EXPECT_EQ(gs->mGetSpotHeight(i), 0);
    EXPECT_EQ(gs->mGetSpotQuantity(i), 0);
    EXPECT_EQ(gs->mGetSpotAnnotationKey(i), 0);
    EXPECT_EQ(gs->mGetSpotMr(i), 0);
    EXPECT_EQ(gs->mGetSpotPi(i), 0);
  }
  float* mr = gs->Mr;
  gs->Mr = nullptr;  // a gel without calibration keeps no Mr column
  EXPECT_EQ(gs->mGetSpotMr(0), 0);
  gs->Mr = mr;
  gs->m_gspId = -9007199254740993LL;
  EXPECT_EQ(gs->mGetIdText(), "-9007199254740993");
}

TEST_F(GelSpotsValues, SortBySetBitsMovesTheSpotsWithTheBitLastAndKeepsTheirLinks) {
  GelSpotsPtr gs = make_spots(5);
  const uint32_t words[] = {GSP_VALID, GSP_CANCELLED, GSP_VALID | GSP_COMBINED, GSP_CANCELLED, GSP_VALID | GSP_COMBINED};
  for (int i = 0; i < 5; ++i) {
    place(gs.get(), i, 100.0f + 10 * float(i), 50, 2, float(i + 1), words[i]);
    gs->comb_link[i] = -1;
  }
  // Spots 2 and 4 form a combination whose head is spot 4.
  gs->comb_link[2] = 4;
  gs->comb_link[4] = 4;
  CLasso lasso;
  lasso.mSetRect(CImageRect(60, 110, 120, 40));
  gs->mSetLasso(1, &lasso);
  gs->mSortBySetBits(GSP_CANCELLED);
  // Valid spots 0, 2, 4 first, then cancelled 1, 3, each in their order.
  const float heights[] = {1, 3, 5, 2, 4};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(gs->hgt[k], heights[k]) << k;
  EXPECT_EQ(gs->set[3], GSP_CANCELLED);
  EXPECT_EQ(gs->comb_link[1], 2);
  EXPECT_EQ(gs->comb_link[2], 2);
  EXPECT_EQ(gs->mGetLasso(1), nullptr);
  ASSERT_NE(gs->mGetLasso(3), nullptr);
  EXPECT_EQ(gs->xcrd[3], 110);
  // The x order follows the new numbers.
  for (int k = 1; k < 5; ++k) EXPECT_LE(gs->xcrd[gs->xindex[k - 1]], gs->xcrd[gs->xindex[k]]);
}

TEST_F(GelSpotsValues, NeighbourIndexPairsEveryOverlapOfSigmaBoxes) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> where(0, 1000), width(0.5f, 12);
  const int n = 400;
  GelSpotsPtr gs = make_spots(n);
  for (int i = 0; i < n; ++i) {
    place(gs.get(), i, where(random), where(random), width(random));
    gs->ysig[i] = width(random);
  }
  const int pairs = gsp_build_neighbour_index(gs.get());
  int expected = 0;
  for (int a = 0; a < n; ++a) {
    float al, ar, ab, at;
    ASSERT_TRUE(gsp_spot_sigma_box(gs.get(), a, &al, &ar, &ab, &at));
    std::set<int> want;
    for (int b = 0; b < n; ++b) {
      float bl, br, bb, bt;
      gsp_spot_sigma_box(gs.get(), b, &bl, &br, &bb, &bt);
      if (b != a && bl <= ar && br >= al && bb <= at && bt >= ab) want.insert(b);
    }
    expected += int(want.size());
    const std::span<const int16_t> got = gsp_spot_neighbours(gs.get(), a);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), want) << a;
  }
  EXPECT_EQ(pairs * 2, expected);
  EXPECT_GT(pairs, 0);
  EXPECT_TRUE(gsp_spot_neighbours(gs.get(), n).empty());
  EXPECT_TRUE(gsp_spot_neighbours(gs.get(), -1).empty());
  // The box is clipped to the frame.
  float l, r, b, t;
  place(gs.get(), 0, 2, 998, 5);
  gsp_spot_sigma_box(gs.get(), 0, &l, &r, &b, &t);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 22);
  EXPECT_EQ(b, 978);
  EXPECT_EQ(t, 1000);
}

}  // namespace
