// A gel spots file opened as a user opens it, in a fresh workset: beside its
// gel's TIFF the window shows the gel with every spot outlined over it;
// alone it shows the spots' own picture on a plain background (never an
// all-black window) and the opening's alert says which images it looked
// for.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "detection/detection_install.h"
#include "detection/gel_spots.h"
#include "detection/gsp_display.h"
#include "detection/gsp_item.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_detection.h"
#include "imaging/tests/scan_window_fixture.h"
#include "platform/png_writer.h"
#include "testing/gel_tiff.h"
#include "testing/test_output.h"
#include "shell/file_opening.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kGelW = 120, kGelH = 160;

class GelSpotsWindows : public imagingtest::ScanWindowTest {
 protected:
  void SetUp() override {
    ScanWindowTest::SetUp();
    gsp_install_item_hooks();
    detection_install_services();
  }

  // gel.tif and the gel spots file of its detection, gel.gsp, in the
  // scratch folder, with nothing of either left open.
  void makeGelAndSpots() {
    EXPECT_TRUE(gvtest::writeGelTiff(dir_.path("gel.tif"), kGelW, kGelH));
    Wsitem* scan = scn_open_tiff(0, dir_.root().c_str(), "gel.tif");
    scan->mAttachToRoot(false);
    std::string report;
    WsGimFileItem* gim = gim_make_item_from_scan(scan, &report);
    EXPECT_NE(gim, nullptr) << report;
    WsGspFileItem* gsp = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
    EXPECT_NE(gsp, nullptr);
    EXPECT_GT(gsp->mGetGelSpots()->totspots, 10);
    gsp->mSetDirectory(dir_.root());
    gsp->mSaveToFile();
    EXPECT_EQ(gsp->mGetFullPath(), dir_.path("gel.gsp"));
    spots_ = gsp->mGetGelSpots()->totspots;
    ws_delete_item(gsp);
    ws_delete_item(gim);
    ws_delete_item(scan);
  }

  // The gel spots file opened and shown as the program opens a file named
  // on its command line; the window showing it.
  Gvrwin* openAndShow(const std::string& directory) {
    open_file_paths({directory + "/gel.gsp"}, nullptr);
    settle();
    item_ = dynamic_cast<WsGspFileItem*>(ws_root_item()->mFindDescendant(WS_KIND_GAUSSIAN, 0));
    EXPECT_NE(item_, nullptr);
    Gvrwin* tile = item_ ? ws_item_window(item_) : nullptr;
    EXPECT_NE(tile, nullptr);
    if (tile) {
      EXPECT_EQ(tile->mGetSlot(SLOT_CURRENT)->item, item_);
    }
    return tile;
  }

  // The alerts of the opening, message and detail.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const wtest::Alert& a : commands.alerts) out.push_back(a.message + "\n" + a.detail);
    return out;
  }

  // Pixels of the drawn image area (inside the view's visible window box),
  // counted by kind.
  struct Counts {
    int ellipse = 0, dark = 0, light = 0, black = 0, total = 0;
  };
  static Counts count(Gvrwin* w) {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const Imgbox& b = w->gc->view.visible_window;
    const plat::Rgb outline = wtest::tagColor(gsp_ellipse_color());
    Counts c;
    for (int y = b.first.y; y <= b.last.y; ++y)
      for (int x = b.first.x; x <= b.last.x; ++x) {
        const plat::Rgb p = s.pixel(x, s.height() - 1 - y, *gfx_palette());
        ++c.total;
        if (p == outline) ++c.ellipse;
        else if (p.r == 0 && p.g == 0 && p.b == 0) ++c.black;
        else if (p.r < 100 && p.g < 100 && p.b < 100) ++c.dark;
        else if (p.r > 200 && p.g > 200 && p.b > 200) ++c.light;
      }
    return c;
  }

  WsGspFileItem* item_ = nullptr;
  int spots_ = 0;
};

TEST_F(GelSpotsWindows, BesideItsGelTheSpotsAreOutlinedOverTheGel) {
  makeGelAndSpots();
  Gvrwin* w = openAndShow(dir_.root());
  plat::writePng(gvtest::testOutputPath("gel_spots_beside_gel.png"), plat::headless::screenPixels());
  EXPECT_TRUE(notices().empty()) << notices().front();
  Wsitem* backdrop = gsp_display_backdrop(item_);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_NE(backdrop->mGetScanImage(), nullptr) << "the scan of gel.tif";
  const Counts c = count(w);
  ASSERT_GT(c.total, 1000);
  EXPECT_GT(c.ellipse, 10 * spots_ / 2) << "every spot outlined";
  // The gel's own picture as the scan of the same file shows it: the TIFF
  // is black-is-zero, its spots lighter than its background.
  EXPECT_GT(c.dark + c.black, c.total / 2);
  EXPECT_GT(c.light, 20);
}

TEST_F(GelSpotsWindows, AloneTheSpotsShowOnAPlainBackgroundWithANotice) {
  makeGelAndSpots();
  const std::string alone = dir_.mkdir("alone");
  std::filesystem::copy_file(dir_.path("gel.gsp"), alone + "/gel.gsp");
  Gvrwin* w = openAndShow(alone);
  plat::writePng(gvtest::testOutputPath("gel_spots_alone.png"), plat::headless::screenPixels());
  EXPECT_EQ(gsp_display_backdrop(item_), nullptr);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], "Please note:\nThe gel image of 'gel (Gaussian)' was not found: gel.gim, gel.gsc, gel.scn, "
                          "gel.tif or gel.tiff in " +
                              alone + ".\nIts spots are shown on a plain background.\n\n");
  const Counts c = count(w);
  ASSERT_GT(c.total, 1000);
  EXPECT_LT(c.black, c.total / 10) << "an all-black window";
  EXPECT_GT(c.light, c.total / 2) << "the plain background";
  EXPECT_GT(c.dark, 20) << "the spots";
  // Told once, at the opening.
  EXPECT_EQ(gsp_display_open_note(item_), "");
}

}  // namespace
