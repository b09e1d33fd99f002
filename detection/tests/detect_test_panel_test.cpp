// The detection test panel over a gel in its window: command 3140 opens it
// (and refuses a window without a gel), Detect draws the peak analysis's
// stages and the fitted spots over the window, the read-out names the spot
// under the cursor, a field that does not read stops the detection, and
// nothing is added to the workset.
#include <gtest/gtest.h>

#include <cmath>

#include "detection/detect_test_panel.h"
#include "detection/peak_analysis.h"
#include "detection/tests/gel_window_fixture.h"
#include "foundation/coordinate_systems.h"
#include "platform/headless.h"
#include "testing/synthetic_gels.h"
#include "testing/test_output.h"
#include "platform/png_writer.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include <cstring>

namespace {

class DetectTestPanel : public gwtest::GelWindowTest {
 protected:
  CDetectTestPanel* open_panel(Gvrwin* w) {
    CommandRecord c{};
    c.code = DET_CMD_DETECTION_TEST_PANEL;
    c.window = w;
    const int r = cmd_detection_test_panel(&c);
    settle();
    return r == 0 ? CDetectTestPanel::mOpenPanel() : nullptr;
  }
  // How many pixels of the window differ between two readings.
  static int differing(const plat::Surface& a, const plat::Surface& b) {
    int n = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
      for (int x = 0; x < a.width() && x < b.width(); ++x)
        if (a.rawPixel(x, y) != b.rawPixel(x, y)) ++n;
    return n;
  }
  plat::Surface window_pixels() {
    settle();
    return plat::headless::windowPixels(window->win->handle);
  }
};

TEST_F(DetectTestPanel, DetectDrawsTheStagesAndTheReadoutNamesTheSpotUnderTheCursor) {
  const gvtest::SyntheticGel syn = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(14));
  ASSERT_NE(open_scan(syn.width, syn.height, syn.pixels), nullptr);
  CDetectTestPanel* p = open_panel(window);
  ASSERT_NE(p, nullptr);
  const int items_before = ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, 0);
  const plat::Surface before = window_pixels();
  ptest::deliver(p->mGetRecord(), CE_ACTION, DTP_DETECT);
  ASSERT_NE(p->mEngine(), nullptr) << p->mCounts();
  ASSERT_NE(p->mSpots(), nullptr);
  const int fitted = p->mSpots()->mCountValidSpots();
  EXPECT_GT(fitted, int(syn.spots.size()) / 2);
  EXPECT_EQ(p->mCounts(), std::to_string(p->mEngine()->mSpotCount()) + " peak analysis spots, " +
                               std::to_string(fitted) + " fitted spots.");
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, 0), items_before) << "the panel made gel spots";
  // The centres and fitted spots are drawn over the gel; the peaks add more.
  const plat::Surface marked = window_pixels();
  EXPECT_GT(differing(before, marked), 50);
  // The peaks lie along the fitted spots' crosshairs: they are compared
  // with the fitted spots taken off.
  p->mSetChecked(DTP_FITTED, false);
  ptest::deliver(p->mGetRecord(), CE_ACTION, DTP_FITTED);
  const plat::Surface plain = window_pixels();
  p->mSetChecked(DTP_PEAKS, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, DTP_PEAKS);
  const plat::Surface peaks = window_pixels();
  EXPECT_GT(differing(plain, peaks), 50) << p->mCounts();
  p->mSetChecked(DTP_FITTED, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, DTP_FITTED);
  plat::writePng(gvtest::testOutputPath("detection_test_panel_window.png"), peaks, *gfx_palette());

  // The cursor over a fitted spot: the read-out names it.
  const GelSpots& gs = *p->mSpots();
  int spot = -1;
  for (int i = 0; i < gs.totspots && spot < 0; ++i)
    if (gs.mIsValidSpot(i)) spot = i;
  ASSERT_GE(spot, 0);
  // Its window pixel: the image pixel of its centre, where the view shows it.
  ImageAccess access(scan);
  int column = 0, row = 0;
  ASSERT_EQ(access.mRealToPixel(gs.xcrd[spot], gs.ycrd[spot], &column, &row), 0);
  const Crdloc world = crd_pixel_to_real({column, row}, window->gc->view.image);
  const Imgloc pixel = crd_real_to_pixel(world, window->gc->view.window);
  p->mPointerAt(pixel);
  EXPECT_EQ(p->mSpotUnderCursor(), spot) << p->mReadout();
  EXPECT_EQ(p->mReadout().rfind("Spot " + std::to_string(spot) + " at (", 0), 0u) << p->mReadout();

  // A field that does not read stops the detection with the field named.
  std::strcpy(panel_find_pel(p->mGetRecord(), DTP_SIZE_SCALE)->text_address, "0");
  EXPECT_FALSE(p->mDetect());
  EXPECT_NE(p->mCounts().find("\"size_scale\""), std::string::npos) << p->mCounts();
  ptest::deliver(p->mGetRecord(), CE_ACTION, DTP_DONE);
  EXPECT_EQ(CDetectTestPanel::mOpenPanel(), nullptr);
  // Done takes its drawings off the gel.
  EXPECT_EQ(differing(before, window_pixels()), 0);
}

TEST_F(DetectTestPanel, AWindowWithoutAGelIsRefused) {
  Gvrwin* bare = this->PanelTest::window(10, 10, 200, 200);
  EXPECT_EQ(open_panel(bare), nullptr);
  ASSERT_FALSE(dialogs.alerts.empty());
  EXPECT_EQ(dialogs.alerts.back(),
            "Unable to start the Detection Test Panel.|The Detection Test Panel needs a gel: a scan, gel image or gel "
            "spots window.");
}

}  // namespace
