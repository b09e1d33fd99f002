// Scans in plain true-colour windows with the workset and the image
// processing registered as the program registers them: a scan item of the
// window's size shown one window pixel an image pixel, and the grey levels
// the window shows read back.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "window/graphics/color_table.h"
#include "window/images/image_display.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace imagingtest {

constexpr std::size_t kScanWinPool = 104857600;
// The slot state flag that asks for contrast limits from the visible image.
constexpr uint32_t kScanWinAutoContrast = 0x2000;
constexpr int kScanWinW = 40, kScanWinH = 30;

class ScanWindowTest : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kScanWinPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr),
              nullptr);
    ws_install_services();
    imaging_install_services();
  }
  void TearDown() override {
    gfx_close_all_windows();
    for (Gvrwin* w : owned_) delete w;
    owned_.clear();
    uninstall();
    qvm_shutdown();
    ws_set_imaging_services(nullptr);
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    WindowTest::TearDown();
  }

  // A scan item of the window's size, value 1000 + 50 x column + 700 x row
  // (rows from the bottom), in the workset.
  WsScnFileItem* rampItem() {
    std::unique_ptr<ScanImage> s(scn_new(kScanWinW, kScanWinH, 2, 4.0f, 3.0f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < kScanWinH; ++y)
      for (int x = 0; x < kScanWinW; ++x)
        s->pix16[y * kScanWinW + x] = uint16_t(1000 + 50 * x + 700 * y);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, "ramp", 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }

  // A true-colour window (plain, or of another type) showing the item at
  // one window pixel an image pixel.
  Gvrwin* showAtOneToOne(Wsitem* item, int type = 0) {
    Gvrwin* w = window(100, 100, 100 + kScanWinW - 1, 100 + kScanWinH - 1, 0x1 | 0x4000000, type);
    w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
    crd_system image;
    image.width = kScanWinW;
    image.height = kScanWinH;
    crd_system win;
    win.size_x = win.size_y = 1.0f;
    win.origin_x = win.origin_y = 0.0f;
    vgi_set_view(w->gc, &image, &win);
    EXPECT_EQ(crd_view_update(&w->gc->view), 0);
    return w;
  }

  static Imgbox all() { return {{0, 0}, {kScanWinW - 1, kScanWinH - 1}}; }

  // The grey levels the window shows, rows from its top.
  static std::vector<int> shownGreys(Gvrwin* w) {
    const Imgbox box = all();
    EXPECT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    std::vector<int> greys;
    for (int y = 0; y < kScanWinH; ++y)
      for (int x = 0; x < kScanWinW; ++x) {
        const plat::Rgb p = s.pixel(x, y, *gfx_palette());
        EXPECT_TRUE(p.r == p.g && p.g == p.b) << "grey at " << x << "," << y;
        greys.push_back(p.g);
      }
    return greys;
  }

  // The slot state that shows the whole value range straight.
  static void showWholeRange(Gvrwin* w) {
    ImgState state = w->slots[0].state;
    state.mSetLowFrac(0);
    state.mSetHighFrac(1);
    state.mSetGamma(1);
    w->mSetImgState(state, false, SLOT_CURRENT);
  }

  wstest::Scratch dir_;
};

}  // namespace imagingtest
