// The detection service on a small seeded synthetic gel held by an image
// access: peak analysis, conversion into gel spots, fits, residual spots and
// duplicates; every spot's quantity, its fit values and set word; protected
// candidates never cancelled; a single spot fitted again on prepared buffers;
// fits after a detection as exact as on an image measured afresh.
#include "detection/spot_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "testing/detected_spots.h"
#include "testing/pixel_images.h"
#include "testing/synthetic_gels.h"

namespace {

class SpotDetectionTest : public gvtest::PixelImageTest {
 protected:
  void SetUp() override {
    gvtest::PixelImageTest::SetUp();
    gel = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(21));
    image = makeImage(gel.width, gel.height, true, [this](int x, int y) {
      return double(gel.pixels[std::size_t(y) * std::size_t(gel.width) + std::size_t(x)]);
    });
    gs.reset(gsp_create());
    ASSERT_NE(gs, nullptr);
  }
  // The spots and the image live in the memory the base fixture ends.
  void TearDown() override {
    gsp_free_fit_buffers();
    gs.reset();
    image.reset();
    gvtest::PixelImageTest::TearDown();
  }


  gvtest::SyntheticGel gel;
  std::unique_ptr<ImageAccess> image;
  GelSpotsPtr gs;
};

TEST_F(SpotDetectionTest, DetectsFitsAndQuantifiesTheSpots) {
  DetectionParameters p;
  const int valid = det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, p, gs.get());
  ASSERT_GT(valid, 0);
  EXPECT_EQ(valid, gs->mCountValidSpots());
  const gvtest::DetectionScore score = gvtest::scoreDetection(gel.spots, gvtest::detectedSpotsInPixels(*gs, *image), 3.0);
  EXPECT_GE(score.f_measure, 0.95) << "precision " << score.precision << ", recall " << score.recall;
  EXPECT_LE(score.median_centre_error, 0.5);
  EXPECT_LE(score.median_volume_error, 0.10);
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    SCOPED_TRACE(i);
    EXPECT_GT(gs->hgt[i], 0);
    EXPECT_FLOAT_EQ(gs->bstdpm[i], float(M_PI * double(gs->xsig[i]) * double(gs->ysig[i]) * double(gs->hgt[i])));
    EXPECT_FALSE(gs->mTestSpotFlags(i, GSP_NO_DATA | GSP_UNFIT));
    EXPECT_GE(gs->qual[i], 0);
    EXPECT_LE(gs->qual[i], 100);
    EXPECT_GE(gs->fitval[i], 0);
    EXPECT_LE(gs->fitval[i], 100);
    EXPECT_GE(gs->lappct[i], 0);
    EXPECT_LE(gs->lappct[i], 100);
  }
}

TEST_F(SpotDetectionTest, KeepsProtectedCandidatesAndCancelsEmptyOnes) {
  det_init_frame_from_image(gs.get(), *image);
  ASSERT_GE(gs->mAllocSpotArrays(3, 0), 3);
  gs->totspots = 3;
  // Candidates on empty background, far from every true spot.
  auto empty_place = [&](double* x, double* y) {
    for (double yy = 40; yy < gel.height - 40; yy += 7)
      for (double xx = 40; xx < gel.width - 40; xx += 7) {
        bool clear = true;
        for (const gvtest::SyntheticSpot& s : gel.spots)
          clear = clear && std::hypot(s.x - xx, s.y - yy) > 40;
        if (clear) {
          *x = xx;
          *y = yy;
          return true;
        }
      }
    return false;
  };
  double ex = 0, ey = 0;
  ASSERT_TRUE(empty_place(&ex, &ey));
  const CRealPoint at = image->mPixelToRealF(CRealPoint(float(ex - 0.5), float(ey - 0.5)));
  const gvtest::SyntheticSpot& real = gel.spots.front();
  const CRealPoint on = image->mPixelToRealF(CRealPoint(float(real.x - 0.5), float(real.y - 0.5)));
  const CRealPoint spots[3] = {at, at, on};
  const uint32_t sets[3] = {GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT,
                            GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT | GSP_MANUALLY_FLAGGED,
                            GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT};
  for (int i = 0; i < 3; ++i) {
    gs->xcrd[i] = gs->orig_xcrd[i] = spots[i].m_x;
    gs->ycrd[i] = gs->orig_ycrd[i] = spots[i].m_y;
    gs->xsig[i] = gs->ysig[i] = 3 * gs->xinc;
    gs->hgt[i] = 100;
    gs->set[i] = sets[i];
  }
  det_fit_spots(gs.get(), *image);
  EXPECT_TRUE(gs->mTestSpotFlags(0, GSP_CANCELLED));
  EXPECT_FALSE(gs->mIsValidSpot(0));
  EXPECT_TRUE(gs->mIsValidSpot(1));  // flagged by the user: never cancelled
  EXPECT_FALSE(gs->mTestSpotFlags(1, GSP_CANCELLED));
  EXPECT_TRUE(gs->mIsValidSpot(2));
  EXPECT_NEAR(gs->bstdpm[2], real.volume() * gs->xinc * gs->yinc, 0.1 * real.volume() * gs->xinc * gs->yinc);
  // The rest of the gel's spots came from the residual search, auto-added.
  EXPECT_GT(gs->totspots, 3);
  for (int i = 3; i < gs->totspots; ++i) EXPECT_TRUE(gs->mTestSpotFlags(i, GSP_AUTO_ADDED)) << i;
}

TEST_F(SpotDetectionTest, FitsOneSpotAgainWithItsNeighboursTakenOff) {
  ASSERT_GT(det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get()), 0);
  int i = 0;
  while (i < gs->totspots && (!gs->mIsValidSpot(i) || gs->lappct[i] < 1)) ++i;
  if (i == gs->totspots) i = 0;
  const float x = gs->xcrd[i], sx = gs->xsig[i], h = gs->hgt[i], q = gs->bstdpm[i];
  // Without prepared buffers nothing is fitted.
  gsp_free_fit_buffers();
  EXPECT_FALSE(gsp_fit_single_spot(gs.get(), *image, i));
  ASSERT_EQ(gsp_alloc_fit_buffers(gs.get(), *image), 0);
  gs->xcrd[i] = x + 1.5f * gs->xinc;
  gs->xsig[i] = sx * 1.4f;
  gs->hgt[i] = h * 0.5f;
  ASSERT_TRUE(gsp_fit_single_spot(gs.get(), *image, i));
  EXPECT_NEAR(gs->xcrd[i], x, 0.05 * gs->xinc);
  EXPECT_NEAR(gs->xsig[i], sx, 0.02 * sx);
  EXPECT_NEAR(gs->hgt[i], h, 0.02 * h);
  EXPECT_NEAR(gs->bstdpm[i], q, 0.03 * q);
  EXPECT_FALSE(gsp_fit_single_spot(gs.get(), *image, gs->totspots));
  gsp_free_fit_buffers();
}

// The fitted columns of every spot.
struct FitColumns {
  std::vector<float> x, y, sx, sy, h, q;
  bool operator==(const FitColumns&) const = default;
};

FitColumns fit_columns(const GelSpots& gs) {
  FitColumns c;
  for (int i = 0; i < gs.totspots; ++i) {
    c.x.push_back(gs.xcrd[i]);
    c.y.push_back(gs.ycrd[i]);
    c.sx.push_back(gs.xsig[i]);
    c.sy.push_back(gs.ysig[i]);
    c.h.push_back(gs.hgt[i]);
    c.q.push_back(gs.bstdpm[i]);
  }
  return c;
}

void restore_fit_columns(GelSpots& gs, const FitColumns& c) {
  for (int i = 0; i < gs.totspots; ++i) {
    const auto k = std::size_t(i);
    gs.xcrd[i] = c.x[k], gs.ycrd[i] = c.y[k], gs.xsig[i] = c.sx[k], gs.ysig[i] = c.sy[k];
    gs.hgt[i] = c.h[k], gs.bstdpm[i] = c.q[k];
  }
}

// The fits that follow a detection start from its measures of the image
// when the pixels and the polarity are the same, and measure the image
// afresh otherwise: either way they come out as on an image nothing was
// prepared from before.
TEST_F(SpotDetectionTest, FitsAfterADetectionAgreeWithFitsOnAnImageMeasuredAfresh) {
  const gvtest::SyntheticGel otherGel = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(22));
  ASSERT_EQ(otherGel.width, gel.width);
  ASSERT_EQ(otherGel.height, gel.height);
  const std::unique_ptr<ImageAccess> other = makeImage(otherGel.width, otherGel.height, true, [&](int x, int y) {
    return double(otherGel.pixels[std::size_t(y) * std::size_t(otherGel.width) + std::size_t(x)]);
  });
  ASSERT_GT(det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get()), 0);
  const FitColumns start = fit_columns(*gs);
  auto fitAll = [&] {
    ASSERT_EQ(gsp_alloc_fit_buffers(gs.get(), *image), 0);
    for (int i = 0; i < gs->totspots; ++i)
      if (gs->mIsValidSpot(i)) gsp_fit_single_spot(gs.get(), *image, i);
  };
  gsp_free_fit_buffers();
  fitAll();
  gsp_free_fit_buffers();
  const FitColumns fresh = fit_columns(*gs);
  ASSERT_FALSE(fresh == start) << "the fits changed nothing";

  struct Case {
    const char* name;
    bool other_image;
    int polarity;
  };
  const Case cases[] = {
      {"the same image", false, DET_POLARITY_AUTO},
      {"the same image, light spots given", false, DET_POLARITY_LIGHT},
      {"the same image, dark spots given", false, DET_POLARITY_DARK},
      {"another image of the same size", true, DET_POLARITY_AUTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore_fit_columns(*gs, start);
    DetectionParameters p;
    p.polarity = c.polarity;
    GelSpotsPtr scratch(gsp_create());
    ASSERT_NE(scratch, nullptr);
    det_detect_spots_in_image(c.other_image ? *other : *image, nullptr, DET_MODE_WHOLE_IMAGE, p, scratch.get());
    fitAll();
    EXPECT_TRUE(fit_columns(*gs) == fresh);
    gsp_free_fit_buffers();
  }
}

// A detection of pixels prepared before takes the levels it kept off them
// again: light or dark spots (turned over below the image's brightest
// value), the spots come out as from pixels measured afresh.
TEST_F(SpotDetectionTest, ADetectionOfPixelsPreparedBeforeFindsTheSameSpots) {
  const std::unique_ptr<ImageAccess> dark = makeImage(gel.width, gel.height, true, [&](int x, int y) {
    return 60000.0 - double(gel.pixels[std::size_t(y) * std::size_t(gel.width) + std::size_t(x)]);
  });
  for (ImageAccess* img : {image.get(), dark.get()}) {
    SCOPED_TRACE(img == image.get() ? "light spots" : "dark spots");
    gsp_free_fit_buffers();
    GelSpotsPtr fresh(gsp_create()), again(gsp_create());
    ASSERT_GT(det_detect_spots_in_image(*img, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), fresh.get()), 0);
    ASSERT_GT(det_detect_spots_in_image(*img, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), again.get()), 0);
    EXPECT_TRUE(fit_columns(*again) == fit_columns(*fresh));
  }
}

}  // namespace
