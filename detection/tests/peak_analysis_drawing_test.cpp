// The drawings of a peak analysis land where their peaks, chains and spots
// are, in their colours.
#include <gtest/gtest.h>

#include <memory>

#include "detection/peak_analysis.h"
#include "imaging/image_line_reader.h"
#include "testing/pixel_images.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"

namespace {

class PeakDrawingTest : public gvtest::PixelImageTest {
 protected:
  void SetUp() override {
    PixelImageTest::SetUp();
    wtest::resetColors();
    canvas = std::make_unique<wtest::Canvas>(80, 64);
    // On a black ground the colour searches find just what the tests draw.
    vgi_clear(canvas->g, TAG_FIXED_BLACK);
  }
  Imgbox bounds(int tag) const {
    // The box starts at -1, outside the canvas, so a box left untouched fails the lower limits
    // below.
    Imgbox b{{-1, -1}, {-1, -1}};
    canvas->bounds(wtest::tagColor(tag), &b);
    return b;
  }
  std::unique_ptr<wtest::Canvas> canvas;
};

// The peak starts and ends 6 positions from its centre, with the inflections 2 positions from it.
PeakAnalysisPeak peak_drawing_peak(int line, int centre) {
  return {int16_t(line), int16_t(centre - 6), int16_t(centre + 6), int16_t(centre - 2), int16_t(centre + 2),
          int16_t(centre), 1000};
}

TEST_F(PeakDrawingTest, PeaksAndChainsWhereTheyAre) {
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  std::vector<std::vector<PeakAnalysisPeak>> columns(80), rows(64);
  // Columns 10 to 13 get the centres 20 to 23, a diagonal that gives x and y different ranges, so
  // swapped axes would show.
  for (int x = 10; x <= 13; ++x) columns[size_t(x)].push_back(peak_drawing_peak(x, 10 + x));
  engine.mSetPeaksForTest(columns, rows, 60000);
  engine.mBuildChains();
  engine.mDrawPeaks(canvas->g);
  Imgbox b = bounds(TAG_YELLOW_OVLY);
  EXPECT_GE(b.first.x, 9);
  EXPECT_LE(b.last.x, 14);
  EXPECT_GE(b.first.y, 19);
  EXPECT_LE(b.last.y, 24);
  // The canvas is cleared between drawings, so each one is measured alone.
  vgi_clear(canvas->g, TAG_FIXED_BLACK);
  engine.mDrawChains(canvas->g);
  b = bounds(TAG_GREEN_OVLY);
  EXPECT_NEAR(b.first.x, 10, 1);
  EXPECT_NEAR(b.last.x, 13, 1);
  EXPECT_NEAR(b.first.y, 20, 1);
  EXPECT_NEAR(b.last.y, 23, 1);
  vgi_clear(canvas->g, TAG_FIXED_BLACK);
  // Edges reach from start to end along the column.
  engine.mDrawEdges(canvas->g);
  // The first peak starts at 20 - 6 = 14 and the last one ends at 23 + 6 = 29.
  b = bounds(TAG_RED_OVLY);
  EXPECT_NEAR(b.first.y, 14, 1);
  EXPECT_NEAR(b.last.y, 29, 1);
}

TEST_F(PeakDrawingTest, SpotCentresAndTheirPeakMarks) {
  auto image = makeImage(80, 64, true, [](int x, int y) { return 100 + gvtest::gaussian_at(x, y, 40.5, 30.5, 4, 10000); });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  PeakAnalysisParams params;
  params.min_chain_factor = 0.5f;
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params, LINE_WIDTH_THREE, false, true), 0);
  ASSERT_EQ(engine.mSpotCount(), 1u);
  // The mark is expected to reach about 2 pixels to each side of the centre at (40.5, 30.5), from
  // 38.5 to 42.5 in x.
  engine.mDrawCentres(canvas->g, nullptr);
  Imgbox b = bounds(TAG_PURPLE_OVLY);
  EXPECT_NEAR(b.first.x, 38.5, 1.5);
  EXPECT_NEAR(b.last.x, 42.5, 1.5);
  EXPECT_NEAR(b.first.y, 28.5, 1.5);
  EXPECT_NEAR(b.last.y, 32.5, 1.5);
  vgi_clear(canvas->g, TAG_FIXED_BLACK);
  engine.mDrawSpotEdges(canvas->g, engine.mSpotsBegin()->get());
  EXPECT_GT(canvas->count(wtest::tagColor(TAG_YELLOW_OVLY)), 0);
  vgi_clear(canvas->g, TAG_FIXED_BLACK);
  engine.mDrawLassos(canvas->g, nullptr);  // no lassos: nothing
  EXPECT_EQ(canvas->count(wtest::tagColor(TAG_PURPLE_OVLY)), 0);
}

// With a window only the lines of the image region its view shows are
// analysed.
class PeakWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A setup left over from before is shut down first, so that this test runs with its own
    // directory. A null result from qvm_setup means success.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(std::size_t(104857600), dir.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  void TearDown() override {
    // Shut down before the window fixture goes and while the temporary directory, a member, still
    // exists.
    qvm_shutdown();
    WindowTest::TearDown();
  }
  TempDir dir{"peak_window"};
};

TEST_F(PeakWindowTest, OnlyTheShownRegionIsAnalysed) {
  auto image = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(80, 64), CRealSize(0.8f, 0.64f));
  // Pixels are written between claiming the buffer for writing and releasing it, which has to
  // happen before the engine reads the image.
  image->mClaimBuffer(ACCESS_WRITE);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 80; ++x)
      static_cast<uint16_t*>(image->mRow(y))[x] = uint16_t(100 + gvtest::gaussian_at(x, y, 40.5, 30.5, 4, 10000));
  image->mReleaseBuffer(true);
  Gvrwin* w = window(10, 10, 200, 200);
  ASSERT_NE(w->gc, nullptr);
  PeakAnalysisParams params;
  params.min_chain_factor = 0.5f;
  PeakAnalysis engine(PEAK_COORDS_IMAGE);
  // The view's region is set directly, without scrolling or zooming. The box up to (20, 20) leaves
  // out the spot around pixel (40, 30).
  w->gc->view.visible_image = Imgbox{{0, 0}, {20, 20}};
  ASSERT_EQ(engine.mRun(*image, w, params, LINE_WIDTH_THREE, false, false), 0);
  EXPECT_EQ(engine.mSpotCount(), 0u);
  // Pixel (40, 30) is the exact middle of this box, which leaves 15 pixels on each side for the
  // spot's slopes.
  w->gc->view.visible_image = Imgbox{{25, 15}, {55, 45}};
  ASSERT_EQ(engine.mRun(*image, w, params, LINE_WIDTH_THREE, false, false), 0);
  EXPECT_EQ(engine.mSpotCount(), 1u);
  // Without a window the whole image is analysed. The count stays at 1 on the same engine, so a
  // run replaces the earlier spots instead of adding to them.
  ASSERT_EQ(engine.mRun(*image, nullptr, params, LINE_WIDTH_THREE, false, false), 0);
  EXPECT_EQ(engine.mSpotCount(), 1u);
}

}  // namespace
