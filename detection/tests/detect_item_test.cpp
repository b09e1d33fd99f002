// The detection of a gel image item in a workset: the gel spots item it
// makes beside the gel image, replacing the gel's older one, with fitted
// spots that carry their quantities, compacted in ascending x; a gel of more
// spots than gel spots hold refused with the alert, its older gel spots kept;
// the smallest detectable quantity of the new gel spots, which follows their
// spots and is what their saved file gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_detection.h"
#include "foundation/large_memory.h"
#include "detection/tests/gel_spots_fixture.h"
#include "testing/synthetic_gels.h"
#include "workset/items/item_types.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

class DetectGelImageItem : public wstest::WorksetTest {
 protected:
  static constexpr std::size_t kDetectPool = 104857600;
  void SetUp() override {
    WorksetTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kDetectPool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    gsp_install_item_hooks();
  }
  void TearDown() override {
    ws_set_gel_spots_claim_callback(nullptr);
    WorksetTest::TearDown();
    qvm_shutdown();
  }
  // A gel image item of the pixels (row 0 first) in a gel of its own.
  WsGimFileItem* gelImageItem(const std::vector<uint16_t>& pixels, int width, int height) {
    auto* gel = new Wsitem(WS_KIND_GEL, 0, "gelD", 1, 1, 1, 0);
    gel->mAttachToRoot(false);
    auto* image = new GelImage(width, height, width * 0.1f, height * 0.1f);
    auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, "gelD", 1, 1, 1, WS_CREATE_NEW);
    gim->mAppendTo(gel);
    gim->mBuildFileName(true);
    EXPECT_EQ(image->mAllocPixels(), 0);
    image->mClaimPixels(false);
    EXPECT_NE(image->pixels, nullptr);
    if (image->pixels) std::copy(pixels.begin(), pixels.end(), image->pixels);
    image->mReleasePixels(true, false);
    return gim;
  }
  wstest::Scratch pool;
  wstest::Scratch files;
};

TEST_F(DetectGelImageItem, MakesFittedGelSpotsBesideTheGelImage) {
  const gvtest::SyntheticGel syn = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(14));
  WsGimFileItem* gim = gelImageItem(syn.pixels, syn.width, syn.height);
  GelImage* image = gim->mGetGelImage();
  Wsitem* gel = gim->mParentNode();

  EXPECT_EQ(det_detect_spots(nullptr, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters()), nullptr);
  WsGspFileItem* first = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  ASSERT_NE(first, nullptr);
  WsGspFileItem* item = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  ASSERT_NE(item, nullptr);
  // The second detection replaced the first one's item.
  EXPECT_EQ(gim->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), item);
  EXPECT_EQ(item->mParentNode(), gel);
  GelSpots* gs = item->mGetGelSpots();
  ASSERT_NE(gs, nullptr);
  ASSERT_GT(gs->totspots, 0);
  // Pixel i's centre lies at x0 + i dx in the gel image's frame.
  CRealPoint origin, one;
  image->mPixelToReal(0, 0, &origin.m_x, &origin.m_y);
  image->mPixelToReal(1, 1, &one.m_x, &one.m_y);
  const double sx = one.m_x - origin.m_x, sy = one.m_y - origin.m_y;
  std::vector<gvtest::DetectedSpot> found;
  for (int i = 0; i < gs->totspots; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(gs->mIsValidSpot(i));
    EXPECT_FALSE(gs->mTestSpotFlags(i, GSP_CANCELLED | GSP_NO_DATA | GSP_UNFIT));
    EXPECT_FLOAT_EQ(gs->bstdpm[i], float(M_PI * double(gs->xsig[i]) * double(gs->ysig[i]) * double(gs->hgt[i])));
    if (i > 0) {
      EXPECT_LE(gs->xcrd[i - 1], gs->xcrd[i]);
    }
    found.push_back({(gs->xcrd[i] - origin.m_x) / sx + 0.5, (gs->ycrd[i] - origin.m_y) / sy + 0.5, 0, 0, 0,
                     M_PI * gs->hgt[i] * gs->xsig[i] / sx * gs->ysig[i] / sy});
  }
  // The synthetic gel's spots lie more than five pixels inside the frame,
  // where the conversion keeps them.
  const gvtest::DetectionScore score = gvtest::scoreDetection(syn.spots, found, 3.0);
  EXPECT_GE(score.f_measure, 0.95) << "precision " << score.precision << ", recall " << score.recall;
  EXPECT_LE(score.median_volume_error, 0.10);
}

TEST_F(DetectGelImageItem, MoreSpotsThanAGelHoldsAreRefusedWholeAndTheOlderGelSpotsStay) {
  const gvtest::SyntheticGel grid = gvtest::makeSpotGridGel(185, 11);
  WsGimFileItem* gim = gelImageItem(grid.pixels, grid.width, grid.height);
  WsGspFileItem* older = gsp_item_from_detection(gim);
  ASSERT_NE(older, nullptr);
  dettest::AlertLog alerts;
  app_set_commands(&alerts);
  DetectionOutcome outcome;
  EXPECT_EQ(det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), &outcome), nullptr);
  app_set_commands(nullptr);
  EXPECT_EQ(outcome.status, DET_STATUS_TOO_MANY);
  EXPECT_NEAR(outcome.found, 185 * 185, 185 * 185 / 50);
  EXPECT_EQ(alerts.texts, std::vector<std::string>{
                              "Too many spots were found. / Please lower the detection sensitivity and try again."});
  EXPECT_EQ(gim->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), older);
}

// The limits as a read of the saved gel spots gives them.
std::pair<float, float> saved_limits(WsGspFileItem* item, const std::string& dir) {
  item->mSetDirectory(dir);
  item->mBuildFileName(false);
  item->mSaveToFile();
  std::unique_ptr<Wsitem> back(
      ws_type_open_hook(WS_KIND_GAUSSIAN)(GSP_SUB_OF_GEL, dir.c_str(), item->mGetFileName().c_str()));
  const GelSpots* gs = back ? back->mGetGelSpots() : nullptr;
  if (!gs || !gs->gel) return {-1, -1};
  return {gs->gel->min_detect_spot, gs->gel->max_detect_spot};
}

// The smallest and largest height of the spots that are detected whole
// (valid, fitted, not saturated) and the spot of the smallest.
struct HeightRange {
  float low = 0, high = 0;
  int lowest = -1;
};
HeightRange detected_heights(const GelSpots& gs) {
  HeightRange r;
  for (int i = 0; i < gs.totspots; ++i) {
    if (!gs.mIsValidSpot(i) || gs.mTestSpotFlags(i, GSP_SATURATED | GSP_NO_DATA | GSP_UNFIT) || gs.hgt[i] <= 0) continue;
    if (r.lowest < 0 || gs.hgt[i] < r.low) r.low = gs.hgt[i], r.lowest = i;
    r.high = std::max(r.high, gs.hgt[i]);
  }
  return r;
}

TEST_F(DetectGelImageItem, TheSmallestDetectableQuantityFollowsTheSpotsAndIsWhatTheSavedFileGivesBack) {
  const gvtest::SyntheticGel syn = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(21));
  WsGimFileItem* gim = gelImageItem(syn.pixels, syn.width, syn.height);
  WsGspFileItem* item = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  ASSERT_NE(item, nullptr);
  GelSpots* gs = item->mGetGelSpots();
  ASSERT_TRUE(gs && gs->gel);
  ASSERT_GT(gs->totspots, 2);
  // Four circles of the smallest height, 2500 of the largest.
  const auto limits_of = [](const HeightRange& h) {
    return std::pair<float, float>(float(std::numbers::pi * h.low * 4), float(h.high * std::numbers::pi * 2500));
  };
  const HeightRange found = detected_heights(*gs);
  EXPECT_EQ(std::pair(gs->gel->min_detect_spot, gs->gel->max_detect_spot), limits_of(found));
  EXPECT_EQ(saved_limits(item, files.root()), limits_of(found));

  // The smallest spot removed: the limit is the next one's, at once and in
  // the file.
  ASSERT_GE(gsp_remove_spot_with_lasso(gim, gs, found.lowest), 0);
  gs->mSetChanged(true, kGspNoRedraw);
  const HeightRange left = detected_heights(*gs);
  EXPECT_GT(left.low, found.low);
  EXPECT_EQ(std::pair(gs->gel->min_detect_spot, gs->gel->max_detect_spot), limits_of(left));
  EXPECT_EQ(saved_limits(item, files.root()), limits_of(left));
}

}  // namespace
