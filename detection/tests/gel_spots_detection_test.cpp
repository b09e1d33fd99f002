// What detection does with found spots: duplicates, the frame test, the
// synthetic image's maximum, removing spots, and the gel spots as the
// workset's Gaussian images see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "detection/detection_install.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "detection/tests/gel_spots_fixture.h"
#include "shell/context_check.h"
#include "workset/services/gel_spots_services.h"

using dettest::GelSpotsTest;

namespace {

TEST_F(GelSpotsTest, DuplicatesLoseTheLowerSpotButProtectedSpotsStay) {
  GelSpotsPtr gs = make_spots(10);
  place(gs.get(), 0, 100, 100, 2, 50);
  place(gs.get(), 1, 100.5f, 100.5f, 2, 20);  // within one step of 0: lower, cancelled
  place(gs.get(), 2, 200, 200, 2, 10, GSP_VALID | GSP_ANNOTATED);
  place(gs.get(), 3, 200.3f, 200, 2, 30);  // higher, but 2 is protected: 3 goes
  place(gs.get(), 4, 300, 300, 2, 10, GSP_VALID | GSP_EXCISED);
  place(gs.get(), 5, 300, 300.2f, 2, 30, GSP_VALID | GSP_MR_MARKER);  // both protected
  place(gs.get(), 6, 400, 400, 2, 10, GSP_VALID | GSP_COMBINED);
  place(gs.get(), 7, 400, 400.9f, 2, 30, GSP_VALID | GSP_COMBINED);  // combined spots stay
  place(gs.get(), 8, 500, 500, 2, 10);
  place(gs.get(), 9, 501.1f, 500, 2, 30);  // more than one step away
  EXPECT_EQ(det_cancel_duplicates(gs.get()), 2);
  const uint32_t cancelled = GSP_CANCELLED;
  EXPECT_EQ(gs->set[1], cancelled);
  EXPECT_EQ(gs->set[3], cancelled);
  for (int i : {0, 2, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(gs->mIsValidSpot(i)) << i;
  EXPECT_EQ(det_cancel_duplicates(gs.get()), 0) << "nothing left to cancel";
}

TEST_F(GelSpotsTest, PointsInsideTheFrameKeepFivePixelsOff) {
  GelSpotsPtr gs = make_spots(0);
  gs->xinc = 2;
  gs->yinc = 1;
  struct Case {
    float x, y;
    bool inside;
  };
  for (const Case& c : {Case{500, 500, true}, Case{10.01f, 500, true}, Case{10, 500, false}, Case{990, 500, false},
                        Case{500, 5, false}, Case{500, 995, false}, Case{500, 994.9f, true}, Case{-1, 500, false}})
    EXPECT_EQ(gsp_point_inside_frame(gs.get(), {c.x, c.y}), c.inside) << c.x << "," << c.y;
}

TEST_F(GelSpotsTest, SyntheticMaximumFromTheImageOrTheSpots) {
  GelSpotsPtr gs = make_spots(2);
  gs->gim_nxpix = 101;
  gs->gim_nypix = 101;
  gs->lasx = gs->lasy = 100;
  gs->hgt_to_den = 10;
  place(gs.get(), 0, 50, 50, 3, 100);   // 1000 at its centre
  place(gs.get(), 1, 51, 50, 3, 100);   // overlapping: the image sums them
  const uint16_t top = gsp_compute_synim_maxden(gs.get());
  EXPECT_EQ(top, gs->synim_maxden);
  EXPECT_GT(top, 1000);
  EXPECT_LT(top, 2000);
  std::vector<uint16_t> pixels(101 * 101);
  EXPECT_EQ(gs->mRenderImage(pixels.data(), 101, 101), top);
  EXPECT_EQ(pixels[50 * 101 + 0], 0);
  // Without a pixel grid, one and a half times the highest spot.
  gs->gim_nxpix = 0;
  EXPECT_EQ(gsp_compute_synim_maxden(gs.get()), 1500);
  gs->hgt_to_den = 1000;  // clipped to 16 bits
  EXPECT_EQ(gsp_compute_synim_maxden(gs.get()), 65535);
}

// A crowded image taller than the rows rendered at once: every pixel holds
// the sum of the spots over it taken in spot order, whichever rows were
// rendered together, and the maximum is the image's; cancelled spots and a
// spot reaching over the top edge count as they should.
TEST_F(GelSpotsTest, TheSyntheticImageOfACrowdedGelSumsEverySpotInOrder) {
  constexpr int kW = 120, kH = 700, kSpots = 400;
  GelSpotsPtr gs = make_spots(kSpots);
  gs->hgt_to_den = 7;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(0, kW - 1), y(-5, kH + 5), sig(0.8f, 6), height(5, 400);
  for (int i = 0; i < kSpots; ++i)
    place(gs.get(), i, x(rng), y(rng), sig(rng), height(rng), i % 7 == 0 ? GSP_CANCELLED : GSP_VALID);
  place(gs.get(), 1, 60, kH - 2, 5, 10000);  // clipped to 16 bits, over the edge
  std::vector<float> sum(std::size_t(kW) * kH, 0.0f);
  for (int i = 0; i < kSpots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    const double value = std::min(65535.0, double(gs->hgt[i]) * gs->hgt_to_den);
    for (int py = 0; py < kH; ++py)
      for (int px = 0; px < kW; ++px) {
        const double ex = (px - gs->xcrd[i]) / gs->xsig[i], ey = (py - gs->ycrd[i]) / gs->ysig[i];
        if (std::fabs(ex) * gs->xsig[i] > 4 * gs->xsig[i] + 1 || std::fabs(ey) * gs->ysig[i] > 4 * gs->ysig[i] + 1)
          continue;
        sum[std::size_t(py) * kW + std::size_t(px)] += float(value * std::exp(-(ex * ex + ey * ey)));
      }
  }
  std::vector<uint16_t> pixels(std::size_t(kW) * kH, 1);
  const uint16_t top = gs->mRenderImage(pixels.data(), kW, kH);
  uint16_t want_top = 0;
  int off = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    const auto want = uint16_t(std::lround(std::min(65535.0, std::max(0.0, double(sum[k])))));
    want_top = std::max(want_top, want);
    // Within a step of a reach's edge the test's cut is a pixel wider; a
    // Gaussian four widths out adds under half a unit there.
    if (std::abs(int(pixels[k]) - int(want)) > 1) ++off;
  }
  EXPECT_EQ(off, 0);
  EXPECT_EQ(top, want_top);
  EXPECT_EQ(top, 65535);
}

// Spots whose place or width a damaged file gives far off the image, or as
// no finite number, add nothing to the synthetic image.
TEST_F(GelSpotsTest, SpotsFarOffTheImageOrNotFiniteAddNothing) {
  GelSpotsPtr gs = make_spots(4);
  gs->lasx = gs->lasy = 20;
  gs->hgt_to_den = 10;
  place(gs.get(), 0, 10, 10, 2, 100);
  place(gs.get(), 1, -1.0e30f, 10, 2, 100);
  place(gs.get(), 2, std::nanf(""), 10, 2, 100);
  place(gs.get(), 3, 10, 3.0e38f, 2, 100);
  std::vector<uint16_t> pixels(21 * 21);
  const uint16_t alone = [&] {
    GelSpotsPtr one = make_spots(1);
    one->lasx = one->lasy = 20;
    one->hgt_to_den = 10;
    place(one.get(), 0, 10, 10, 2, 100);
    return one->mRenderImage(pixels.data(), 21, 21);
  }();
  EXPECT_EQ(gs->mRenderImage(pixels.data(), 21, 21), alone);
  EXPECT_GT(alone, 0);
}

struct OverlayLog : GspOverlayServices {
  std::vector<int> deleted;
  void mDeleteLassoOverlays(GelSpots*, int spot, bool) override { deleted.push_back(spot); }
};

TEST_F(GelSpotsTest, RemovingASpotTakesItsLassoOverlaysAlong) {
  OverlayLog overlays;
  gsp_set_overlay_services(&overlays);
  GelSpotsPtr gs = make_spots(2);
  place(gs.get(), 0, 10, 10, 2, 5, GSP_VALID | GSP_LASSO);
  gs->saveLasso[0] = new CLasso;
  place(gs.get(), 1, 20, 10);
  EXPECT_EQ(gsp_remove_spot_with_lasso(nullptr, gs.get(), -1), -1);
  EXPECT_EQ(gsp_remove_spot_with_lasso(nullptr, gs.get(), 0), 0);
  EXPECT_EQ(gsp_remove_spot_with_lasso(nullptr, gs.get(), 1), 0);
  EXPECT_EQ(overlays.deleted, std::vector<int>{0});
  EXPECT_EQ(gs->set[0], GSP_NO_DATA | GSP_UNFIT);
  EXPECT_EQ(gs->set[1], GSP_NO_DATA | GSP_UNFIT);
  EXPECT_EQ(gs->saveLasso[0], nullptr);
  gsp_set_overlay_services(nullptr);
}

TEST_F(GelSpotsTest, TheWorksetAndTheCommandChecksReadTheSpotsOnceInstalled) {
  GelSpotsPtr gs = make_spots(2);
  place(gs.get(), 0, 10, 20, 3);
  place(gs.get(), 1, 40, 50, 2, 10, GSP_VALID | GSP_UNFIT);
  gs->gim_nxpix = 7;
  gs->max_OD = 2.5f;
  gs->gel->quan_units = 9;
  WsSpotPlace place_of{};
  EXPECT_FALSE(ws_gel_spots_services().mSpotAt(gs.get(), 0, &place_of)) << "nothing before start-up";
  detection_install_services();
  WsGelSpotsServices& ws = ws_gel_spots_services();
  ASSERT_TRUE(ws.mSpotAt(gs.get(), 0, &place_of));
  EXPECT_FLOAT_EQ(place_of.x, 10);
  EXPECT_FLOAT_EQ(place_of.sigma_y, 3);
  EXPECT_FALSE(ws.mSpotAt(gs.get(), 2, &place_of));
  WsGaussianImage image;
  ASSERT_TRUE(ws.mGaussianImage(gs.get(), &image));
  EXPECT_EQ(image.nxpix, 7);
  EXPECT_TRUE(image.has_gel_record);
  EXPECT_EQ(image.unit_code, 9);
  EXPECT_DOUBLE_EQ(ws.mMaxQuantity(gs.get()), 2.5);
  ws.mSetChanged(gs.get());
  EXPECT_TRUE(gs->changed);
  SpotContextServices& ctx = ctx_spot_services();
  gsp_build_xindex(gs.get());
  EXPECT_EQ(ctx.mFindNearestSpot(gs.get(), {41, 50}, {5, 5}, GSP_VALID), 1);
  EXPECT_FLOAT_EQ(ctx.mSpotExtent(gs.get(), 1).x, 2);
  EXPECT_FLOAT_EQ(ctx.mSpotExtent(gs.get(), 0).y, 3);
  ws_set_gel_spots_services(nullptr);
  ctx_set_spot_services(nullptr);
}

}  // namespace
