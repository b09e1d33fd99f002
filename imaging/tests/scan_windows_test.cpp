// Scans shown in windows with the image processing registered as the
// program registers it: a TIFF conversion sets the automatic display range
// from the image histogram, a window's automatic contrast counts the
// visible image through the histogram, and a window draws the scan's
// pixels through the display transform of its slot state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "imaging/display_transforms.h"
#include "imaging/imaging_install.h"
#include "platform/headless.h"
#include "testing/command_output.h"
#include "testing/gel_tiff.h"
#include "testing/python_runner.h"
#include "testing/window_fixture.h"
#include "window/graphics/color_table.h"
#include "window/images/image_display.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "imaging/tests/scan_window_fixture.h"
#include "workset/workset_install.h"

namespace {

using imagingtest::kScanWinW;
using imagingtest::kScanWinH;
using imagingtest::kScanWinAutoContrast;
using ScanWindows = imagingtest::ScanWindowTest;

TEST_F(ScanWindows, ATiffConversionTakesTheHistogramsAutomaticRange) {
  ASSERT_TRUE(gvtest::writeGelTiff(dir_.path("gel.tif"), 60, 80));
  std::unique_ptr<Wsitem> item(scn_open_tiff(0, dir_.root().c_str(), "gel.tif"));
  ASSERT_NE(item, nullptr);
  const ImgState& state = item->mGetScanImage()->h.imgstate;
  ImageAccess access(item.get());
  ImageHistogram histogram(&access);
  histogram.mComputeAll();
  const double top = access.mPixelRangeTop();
  ASSERT_GT(top, 0);
  EXPECT_TRUE(state.state & ImgState::FRACTIONS_SET);
  EXPECT_NEAR(state.low_frac, histogram.mLowClipValue(0) / top, 1e-6);
  EXPECT_NEAR(state.high_frac, histogram.mHighClipValue(0) / top, 1e-6);
  // The gel's background and spots take far less than the whole range.
  EXPECT_GT(state.low_frac, 0.0);
  EXPECT_LT(state.high_frac, 1.0);
  EXPECT_LT(state.low_frac, state.high_frac);
}

TEST_F(ScanWindows, AWindowsAutomaticContrastCountsTheVisibleImage) {
  WsScnFileItem* item = rampItem();
  Gvrwin* w = showAtOneToOne(item);
  SlotRecord& slot = w->slots[0];
  ASSERT_NE(slot.access, nullptr);
  slot.state.state |= kScanWinAutoContrast;
  const Imgbox box = all();
  ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  ImageHistogram histogram(slot.access);
  histogram.mCompute(w->gc->view.visible_image);
  const double top = slot.access->mPixelRangeTop();
  EXPECT_NEAR(slot.state.low_frac, histogram.mLowClipValue(0) / top, 1e-6);
  EXPECT_NEAR(slot.state.high_frac, histogram.mHighClipValue(0) / top, 1e-6);
  EXPECT_GT(slot.state.low_frac, 1000 / top - 1e-6);
  // The scan keeps the range the window chose for it.
  EXPECT_NEAR(item->mGetScanImage()->h.imgstate.low_frac, 0.0, 1e-6);
}

TEST_F(ScanWindows, TheScanIsDrawnThroughTheTransformOfItsSlotState) {
  WsScnFileItem* item = rampItem();
  Gvrwin* w = showAtOneToOne(item);
  ImgState state = w->slots[0].state;
  state.mSetLowFrac(0.05);
  state.mSetHighFrac(0.3);
  state.mSetGamma(1.5);
  w->mSetImgState(state, false, SLOT_CURRENT);
  const Imgbox box = all();
  ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  const uint32_t top = w->slots[0].access->mPixelRangeTop();
  std::unique_ptr<CTransform> t = transform_make(w->slots[0].state, top, TRANSFORM_WINDOW_RGB);
  ASSERT_NE(t, nullptr);
  // A new scan holds densities (its value 0 is white): high values show dark.
  ASSERT_FALSE(item->mGetScanImage()->h.qinf.blackIsZero);
  t->mSetNegative(true);
  plat::Surface s = plat::headless::windowPixels(w->win->handle);
  ImageAccess* access = w->slots[0].access;
  access->mClaimBuffer(ACCESS_READ);
  const auto* pixels = static_cast<const uint16_t*>(access->mPixels());
  int bad = 0, levels_seen = 0, last = -1;
  for (int y = 0; y < kScanWinH; ++y)
    for (int x = 0; x < kScanWinW; ++x) {
      const uint8_t l = t->mLevel(pixels[y * kScanWinW + x]);
      if (l != last) ++levels_seen, last = l;
      const plat::Rgb want{l, l, l};
      if (!(s.pixel(x, kScanWinH - 1 - y, *gfx_palette()) == want) && ++bad < 4)
        ADD_FAILURE() << "window pixel " << x << "," << y;
    }
  access->mReleaseBuffer(false);
  EXPECT_EQ(bad, 0);
  EXPECT_GT(levels_seen, 20) << "the ramp shows as a ramp";
}

// One small gel as laboratories store it: 8 and 16 bits, dark spots on a
// light background and the reverse, min-is-black and min-is-white, written
// and read back by tifffile. The window shows each the way round a viewer
// shows the file, whichever way the scan stores its values after the
// inversion test: with the whole range shown, the grey of every pixel is
// the file's brightness; with the automatic range of the conversion, the
// brighter of two pixels never shows darker.
TEST_F(ScanWindows, AGelIsShownTheWayRoundItWasScanned) {
  std::string output, why;
  const std::string script = std::string(GV_SOURCE_DIR) + "/imaging/tests/tiff_polarity.py";
  const pyrun::RunStatus status = pyrun::run(script, "write", dir_.root(), &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why << " (tifffile makes the files)";
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  int files = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string name;
    int bits = 0, white_is_zero = 0, width = 0, height = 0;
    in >> name >> bits >> white_is_zero >> width >> height;
    ASSERT_EQ(width, kScanWinW);
    ASSERT_EQ(height, kScanWinH);
    SCOPED_TRACE(name);
    ++files;
    const double top = (1 << bits) - 1;
    std::vector<double> brightness;
    for (int v; in >> v;) brightness.push_back(white_is_zero ? 1 - v / top : v / top);
    ASSERT_EQ(brightness.size(), std::size_t(width * height));

    WsScnFileItem* item = static_cast<WsScnFileItem*>(scn_open_tiff(0, dir_.root().c_str(), name.c_str()));
    ASSERT_NE(item, nullptr);
    item->mAttachToRoot(false);
    Gvrwin* w = showAtOneToOne(item);

    // The automatic range: the order of brightness is kept.
    std::vector<int> greys = shownGreys(w);
    std::vector<int> order(brightness.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return brightness[a] < brightness[b]; });
    int reversed = 0;
    for (std::size_t i = 1; i < order.size(); ++i)
      if (greys[order[i]] < greys[order[i - 1]] && brightness[order[i]] > brightness[order[i - 1]] + 1e-9)
        ++reversed;
    EXPECT_EQ(reversed, 0) << "pixels shown the wrong way round";
    EXPECT_LT(greys[order.front()], greys[order.back()]) << "the picture shows as one grey";

    // The whole range: the grey is the brightness.
    showWholeRange(w);
    greys = shownGreys(w);
    int off = 0;
    for (std::size_t i = 0; i < greys.size(); ++i)
      if (std::abs(greys[i] - 255 * brightness[i]) > 1.01 && ++off < 4)
        ADD_FAILURE() << "pixel " << i % kScanWinW << "," << i / kScanWinW << " shows " << greys[i]
                      << ", the file " << 255 * brightness[i];
    EXPECT_EQ(off, 0);
    gfx_close_all_windows();
    for (Gvrwin* o : owned_) delete o;
    owned_.clear();
  }
  EXPECT_EQ(files, 8);
}

// A JPEG export, which has no photometric interpretation, looks as the
// window does: a scan whose value 0 is black shows high values light, one
// whose value 0 is white shows them dark, and the INVERTED option turns
// either over; djpeg reads the file.
TEST_F(ScanWindows, AJpegExportLooksAsTheWindowDoes) {
  if (command_output("command -v djpeg").empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) missing";
  WsScnFileItem* item = rampItem();
  ScanImage* scan = item->mGetScanImage();
  for (bool black_is_zero : {false, true})
    for (bool inverted : {false, true}) {
      SCOPED_TRACE(std::string(black_is_zero ? "black" : "white") + " is zero" + (inverted ? ", inverted" : ""));
      scan->h.qinf.blackIsZero = black_is_zero ? 1 : 0;
      ImgState& state = scan->h.imgstate;
      state.mSetLowFrac(0);
      state.mSetHighFrac(1);
      state.mSetGamma(1);
      state.state = inverted ? state.state | ImgState::INVERTED : state.state & ~ImgState::INVERTED;
      ImageAccess access(item);
      const std::string path = dir_.path("ramp.jpg");
      access.mSaveAsJpeg(path.c_str(), 95);
      std::istringstream pgm(command_output("djpeg -pnm -grayscale '" + path + "'"));
      std::string magic;
      int w = 0, h = 0, max = 0;
      pgm >> magic >> w >> h >> max;
      pgm.get();
      ASSERT_EQ(magic, "P5");
      ASSERT_EQ(w, kScanWinW);
      ASSERT_EQ(h, kScanWinH);
      const bool light_high = black_is_zero != inverted;
      int worst = 0;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const int grey = uint8_t(pgm.get());
          // The file's first row is the scan's top row.
          const double v = (1000 + 50 * c + 700 * (h - 1 - r)) / 65535.0;
          worst = std::max(worst, std::abs(grey - int(std::lround(255 * (light_high ? v : 1 - v)))));
        }
      EXPECT_LE(worst, 3);
    }
}

}  // namespace
