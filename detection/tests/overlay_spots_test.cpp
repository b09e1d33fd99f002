/*
 * Exercises turning an overlay outline into a gel spot. Spots whose centres the outline covers are
 * asked about, then marked as replaced, and one lasso spot with the overlay's quantity is appended
 * behind them. Each test places its spots on pixel centres of a 100 by 100 image, so that outlines
 * given in pixels clearly cover or miss them. Scripted dialog answers decide the question, and a
 * counter registered with the spot tools records the overlay deletions they request.
 */
#include "detection/overlay_spots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "detection/lasso.h"
#include "detection/tests/spot_tools_fixture.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"

namespace {

// Counts the overlay deletions the spot tools ask for.
struct Access : GspOverlayAccess {
  int deletions = 0;
  // The object registers itself on construction and the destructor sets null again, so the
  // registration does not outlive the object.
  Access() { gsp_set_overlay_access(this); }
  ~Access() override { gsp_set_overlay_access(nullptr); }
  bool mDeleteOverlayWithLasso(Wsitem*, const CLasso&) override {
    ++deletions;
    return false;
  }
};

// A gel node with its gel image item and the gel spots item.
struct GelTree {
  std::unique_ptr<Wsitem> gel{new Wsitem(WS_KIND_GEL, 0, "g", 1, 1, 1, 0)};
  Wsitem* filtered = new Wsitem(WS_KIND_FILTERED, 0, "g", 1, 1, 1, 0);
  Wsitem* spots = new Wsitem(WS_KIND_GAUSSIAN, 0, "g", 1, 1, 1, 0);
  GelTree() {
    filtered->mAppendTo(gel.get());
    spots->mAppendTo(gel.get());
  }
};

using sptest::RectOverlay;

struct OverlaySpots : sptest::SpotToolsTest {
  sptest::Dialogs dialogs;
  Access access;
  GelTree tree;
  std::unique_ptr<GelImage> image{new GelImage(100, 100, 10.f, 10.f)};

  // Spots at the real centres of pixels.
  GelSpotsPtr spots_at(const std::vector<Imgloc>& pixels, const std::vector<uint32_t>& sets) {
    std::vector<sptest::Spot> spots;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      float x = 0, y = 0;
      gim_pixel_to_real(image.get(), pixels[i].x, pixels[i].y, &x, &y);
      spots.push_back({x, y, 2, 2, 10, 100, sets[i]});
    }
    GelSpotsPtr gs = sptest::make_spots(spots);
    if (!gs) return gs;
    // The extent runs between the centres of the corner pixels (0, 0) and (99, 99) and is filled
    // in before the index is built.
    gim_pixel_to_real(image.get(), 0, 0, &gs->fstx, &gs->fsty);
    gim_pixel_to_real(image.get(), 99, 99, &gs->lasx, &gs->lasy);
    gsp_build_xindex(gs.get());
    gs->item = tree.spots;
    return gs;
  }
};

constexpr uint32_t kValid = GSP_NORMAL | GSP_VALID;

TEST_F(OverlaySpots, RefusingTheReplacementKeepsSpotsAndOverlays) {
  GelSpotsPtr gs = spots_at({{15, 15}, {20, 22}, {25, 12}, {60, 60}},
                            {kValid, kValid | GSP_LASSO, kValid, kValid});
  ASSERT_TRUE(gs);
  CLasso old;
  old.mSetRect(CImageRect(23, 19, 22, 21));
  gs->mSetLasso(1, &old);
  // A copy of all set words, so that a single changed bit after the refusal shows up.
  const std::vector<uint32_t> before(gs->set, gs->set + gs->totspots);
  RectOverlay overlay(10, 10, 30, 30);
  dialogs.yes_answers = {false};
  bool cancelled = false;
  EXPECT_FALSE(gsp_replace_spots(gs.get(), image.get(), overlay, 0, GSP_CANCELLED, true, &cancelled));
  EXPECT_TRUE(cancelled);
  // The rectangle from 10 to 30 holds three of the four centres; (60, 60) lies outside, hence 3 in
  // the question.
  EXPECT_EQ(dialogs.questions,
            (std::vector<std::string>{"Replace existing spots?|3 spots will be replaced.  Do you want to continue?"}));
  EXPECT_EQ(std::vector<uint32_t>(gs->set, gs->set + gs->totspots), before);
  EXPECT_EQ(gs->totspots, 4);
  // The covered lasso spot still has its overlay.
  EXPECT_EQ(access.deletions, 0);
}

TEST_F(OverlaySpots, YesReplacesTheCoveredSpotsByOneLassoSpot) {
  GelSpotsPtr gs = spots_at({{15, 15}, {20, 22}, {25, 12}, {60, 60}}, {kValid, kValid, kValid, kValid});
  ASSERT_TRUE(gs);
  RectOverlay overlay(10, 10, 30, 30);
  dialogs.yes_answers = {true};
  bool cancelled = true;
  ASSERT_TRUE(gsp_replace_spots(gs.get(), image.get(), overlay, 0, GSP_CANCELLED, true, &cancelled));
  EXPECT_FALSE(cancelled);
  ASSERT_EQ(gs->totspots, 5);
  // Replaced spots keep their slots, so the indexes of the others do not move. Their old bits give
  // way to GSP_NO_DATA plus the bits passed in, and the new spot goes to the end, at index 4.
  for (int j : {0, 1, 2}) EXPECT_EQ(gs->set[j], uint32_t(GSP_NO_DATA | GSP_CANCELLED)) << j;
  EXPECT_EQ(gs->set[3], kValid);
  EXPECT_EQ(gs->set[4], GSP_OVERLAY_SPOT_BITS);
  EXPECT_EQ(gs->fitval[4], 100);
  EXPECT_EQ(gs->qual[4], 100);
  EXPECT_FLOAT_EQ(gs->bstdpm[4], 5000);
  EXPECT_FLOAT_EQ(gs->added_dpm[4], 5000);
  // Without a fit the overlay gives the shape, and the Gaussian holds the
  // quantity.
  EXPECT_NEAR(double(gs->xsig[4]) * gs->ysig[4] * gs->hgt[4] * M_PI, 5000, 0.05);
  // With a height of 20 and a quantity of 5000, xsig * ysig has to be 5000 / (20 * pi), about
  // 79.6.
  EXPECT_FLOAT_EQ(gs->hgt[4], 20);
  ASSERT_TRUE(gs->mGetLasso(4));
  EXPECT_TRUE(*gs->mGetLasso(4) == overlay.lasso);
  float x = 0, y = 0;
  // Pixel (20, 20) is the middle of a rectangle from 10 to 30.
  gim_pixel_to_real(image.get(), 20, 20, &x, &y);
  EXPECT_FLOAT_EQ(gs->xcrd[4], x);
  EXPECT_FLOAT_EQ(gs->ycrd[4], y);
}

TEST_F(OverlaySpots, AnEmptyPlaceNeedsNoQuestionAndAZeroHeightNoDivision) {
  GelSpotsPtr gs = spots_at({{60, 60}}, {kValid});
  ASSERT_TRUE(gs);
  RectOverlay overlay(10, 10, 29, 19);
  // Widths cannot be found by dividing the quantity by this height, so the test asks for finite
  // values whose product still holds the quantity.
  overlay.height = 0;
  bool cancelled = false;
  ASSERT_TRUE(gsp_replace_spots(gs.get(), image.get(), overlay, GSP_EDIT_SET, GSP_UNFIT, true, &cancelled));
  EXPECT_TRUE(dialogs.questions.empty());
  ASSERT_EQ(gs->totspots, 2);
  // The bits passed for the new spot are added to the overlay spot bits.
  EXPECT_EQ(gs->set[1], GSP_OVERLAY_SPOT_BITS | GSP_EDIT_SET);
  EXPECT_TRUE(std::isfinite(gs->xsig[1]) && std::isfinite(gs->ysig[1]) && std::isfinite(gs->hgt[1]));
  EXPECT_GT(gs->xsig[1], gs->ysig[1]);  // the outline is twice as wide as high
  EXPECT_NEAR(double(gs->xsig[1]) * gs->ysig[1] * gs->hgt[1] * M_PI, 5000, 0.05);
}

TEST_F(OverlaySpots, AnOverlayFindsItsSpotAgainAndStaleLassoSpotsGo) {
  GelSpotsPtr gs = spots_at({{60, 60}}, {kValid});
  ASSERT_TRUE(gs);
  RectOverlay overlay(10, 10, 30, 30);
  RectOverlay other(70, 10, 80, 20);
  bool cancelled = false;
  ASSERT_TRUE(gsp_replace_spots(gs.get(), image.get(), overlay, 0, GSP_CANCELLED, false, &cancelled));
  ASSERT_TRUE(gsp_replace_spots(gs.get(), image.get(), other, 0, GSP_CANCELLED, false, &cancelled));
  // Two spots were appended since the index was built, so it is rebuilt before an overlay is
  // looked up again.
  gsp_build_xindex(gs.get());
  // With the edit bit cleared everywhere, the next call marks just the spot it finds, and the
  // stale pass can tell it from the other lasso spot.
  gsp_clear_set_bits(gs.get(), GSP_EDIT_SET);
  // Only the first overlay is still there: its spot is found and kept.
  EXPECT_FALSE(gsp_replace_spots(gs.get(), image.get(), overlay, GSP_EDIT_SET, GSP_UNFIT, true, &cancelled));
  EXPECT_EQ(gs->totspots, 3);
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_TRUE(gs->set[1] & GSP_EDIT_SET);
  EXPECT_TRUE(gsp_remove_stale_lasso_spots(gs.get()));
  EXPECT_EQ(gs->set[1], GSP_OVERLAY_SPOT_BITS | GSP_EDIT_SET);
  EXPECT_EQ(gs->set[2], uint32_t(GSP_NO_DATA | GSP_UNFIT));
  EXPECT_GE(access.deletions, 1);
  // The result tells whether spots were removed; a second pass has nothing left to do.
  EXPECT_FALSE(gsp_remove_stale_lasso_spots(gs.get()));
}

}  // namespace
