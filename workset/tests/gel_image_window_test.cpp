// Gel images shown in windows: a gel image made from a scan (of 16 or of 8
// bits) is read through the window's image access, shown over the display
// range it was made with (densities dark), and what is written through the
// access, by hand or by an image filter, reaches the gel image and the
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "platform/headless.h"
#include "window/graphics/color_table.h"
#include "window/images/image_display.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/windowed_fixture.h"

namespace gimwin {

constexpr int kW = 40, kH = 30;
// A plain true-colour window.
constexpr uint32_t kTrueColourWindow = 0x1 | 0x4000000;
constexpr int kPlainWindow = 0;
// The filter type the stand-in image processing knows (any type will do).
constexpr int kStandInFilter = 7;

// The image processing as far as these tests need it: display ranges set
// from pixel values as fractions of the image's top, and a "filter" that
// halves every pixel so that its effect is plain to see.
struct Imaging : WsImagingServices {
  int filtered = 0;
  uint32_t filter_top = 0;
  int mSetRange(ImgState* state, int low, int high, int maximum) override {
    if (maximum <= 0) return -1;
    state->mSetLowFrac(float(low) / float(maximum));
    state->mSetHighFrac(float(high) / float(maximum));
    state->mincon = float(low);
    state->maxcon = float(high);
    return 0;
  }
  int mApplyFilter(void* pixels, int bytes, int width, int height, uint32_t top, int type, double,
                   const char*) override {
    if (bytes != 2 || type != kStandInFilter) return -1;
    ++filtered;
    filter_top = top;
    auto* p = static_cast<uint16_t*>(pixels);
    for (int i = 0; i < width * height; ++i) p[i] = uint16_t(p[i] / 2);
    return 0;
  }
};

struct GelCase {
  const char* name;
  int bytes;
  // The scan value of pixel (column, row).
  int (*value)(int x, int y);
};

// Light gels with dark spots in the scan's own values; the gel image holds
// densities whichever way the scan ran.
const GelCase kGelCases[] = {
    {"16-bit ramp", 2, [](int x, int y) { return 1000 + 50 * x + 700 * y; }},
    {"8-bit ramp", 1, [](int x, int y) { return 10 + 3 * x + 4 * y; }},
    {"16-bit faint spot", 2,
     [](int x, int y) {
       const int d = (x - 20) * (x - 20) + (y - 15) * (y - 15);
       return 30000 + (d < 60 ? 400 - 6 * d : 0);
     }},
};

class GelImageWindows : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    ws_set_imaging_services(&imaging_);
  }
  void TearDown() override {
    WindowedWorksetTest::TearDown();
    ws_set_imaging_services(nullptr);
  }

  // A scan item of the window's size and the gel image made from it.
  WsGimFileItem* gelOf(const GelCase& c) {
    std::unique_ptr<ScanImage> s(scn_new(kW, kH, c.bytes, kW * 0.1f, kH * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (c.bytes == 2) s->pix16[y * kW + x] = uint16_t(c.value(x, y));
        else s->pix8[y * kW + x] = uint8_t(c.value(x, y));
      }
    s->mReleasePixels(true, true);
    auto* scan_item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, c.name, 1, 1, 1);
    scan_item->mAttachToRoot(false);
    std::string report;
    WsGimFileItem* item = gim_make_item_from_scan(scan_item, &report);
    EXPECT_NE(item, nullptr) << report;
    return item;
  }

  static std::vector<uint16_t> gelPixels(GelImage* g) {
    EXPECT_EQ(g->mClaimPixels(false), 0);
    std::vector<uint16_t> out(g->pixels, g->pixels + std::size_t(kW) * kH);
    g->mReleasePixels(false, false);
    return out;
  }

  // A window showing the item one window pixel an image pixel.
  Gvrwin* show(Wsitem* item) {
    Gvrwin* w = window(100, 100, 100 + kW - 1, 100 + kH - 1, kTrueColourWindow, kPlainWindow);
    w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_GREY);
    crd_system image;
    image.width = kW;
    image.height = kH;
    crd_system win;
    win.size_x = win.size_y = 1.0f;
    win.origin_x = win.origin_y = 0.0f;
    vgi_set_view(w->gc, &image, &win);
    EXPECT_EQ(crd_view_update(&w->gc->view), 0);
    return w;
  }

  // The grey levels the window shows, in the order of the image's pixels
  // (rows from the bottom).
  static std::vector<int> shownGreys(Gvrwin* w) {
    const Imgbox box{{0, 0}, {kW - 1, kH - 1}};
    EXPECT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    std::vector<int> greys(std::size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const plat::Rgb p = s.pixel(x, y, *gfx_palette());
        EXPECT_TRUE(p.r == p.g && p.g == p.b) << "grey at " << x << "," << y;
        greys[std::size_t(kH - 1 - y) * kW + x] = p.g;
      }
    return greys;
  }

  Imaging imaging_;
};

TEST_F(GelImageWindows, TheWindowReadsTheGelImagesPixelsOverItsOwnRange) {
  for (const GelCase& c : kGelCases) {
    SCOPED_TRACE(c.name);
    WsGimFileItem* item = gelOf(c);
    ASSERT_NE(item, nullptr);
    GelImage* g = item->mGetGelImage();
    const std::vector<uint16_t> pixels = gelPixels(g);
    Gvrwin* w = show(item);
    ImageAccess* access = w->slots[0].access;
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->mGelImage(), g);
    EXPECT_EQ(access->mPixelCounts().m_width, uint32_t(kW));
    EXPECT_EQ(access->mPixelCounts().m_height, uint32_t(kH));
    {
      ImageReadClaim claim(access);
      for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 5)
          EXPECT_EQ(access->mPixelAtPoint(CImagePoint(x, y)), pixels[std::size_t(y) * kW + x]);
    }
    // The window took the display state the gel image was made with.
    EXPECT_FLOAT_EQ(w->slots[0].state.low_frac, g->h.imgstate.low_frac);
    EXPECT_FLOAT_EQ(w->slots[0].state.high_frac, g->h.imgstate.high_frac);

    // The least density shows white, the greatest black, and the greys
    // between follow the densities darker as they rise.
    const std::vector<int> greys = shownGreys(w);
    const auto [low, high] = std::minmax_element(pixels.begin(), pixels.end());
    ASSERT_LT(*low, *high);
    EXPECT_GE(greys[std::size_t(low - pixels.begin())], 250);
    EXPECT_LE(greys[std::size_t(high - pixels.begin())], 5);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const double expected = 255.0 * (1.0 - double(pixels[i] - *low) / double(*high - *low));
      ASSERT_NEAR(greys[i], expected, 3.0) << "pixel " << i << " of value " << pixels[i];
    }
  }
}

TEST_F(GelImageWindows, AnEmptyGelShowsEvenlyWithoutAnError) {
  const GelCase flat{"16-bit empty", 2, [](int, int) { return 20000; }};
  WsGimFileItem* item = gelOf(flat);
  ASSERT_NE(item, nullptr);
  Gvrwin* w = show(item);
  ASSERT_NE(w->slots[0].access, nullptr);
  const std::vector<int> greys = shownGreys(w);
  EXPECT_TRUE(std::all_of(greys.begin(), greys.end(), [&](int v) { return v == greys[0]; }));
}

TEST_F(GelImageWindows, WritesThroughTheWindowsAccessReachTheGelImage) {
  WsGimFileItem* item = gelOf(kGelCases[0]);
  ASSERT_NE(item, nullptr);
  GelImage* g = item->mGetGelImage();
  const std::vector<uint16_t> before = gelPixels(g);
  Gvrwin* w = show(item);
  ImageAccess* access = w->slots[0].access;
  ASSERT_NE(access, nullptr);
  g->pixels_changed = false;

  // A pixel set by hand.
  access->mClaimBuffer(ACCESS_WRITE);
  static_cast<uint16_t*>(access->mRow(3))[4] = 12345;
  access->mReleaseBuffer(true);
  EXPECT_EQ(gelPixels(g)[3 * kW + 4], 12345);
  EXPECT_TRUE(g->pixels_changed);

  // A filter over the whole image, as the image commands run one on the
  // image of a window; the window shows the result.
  const std::vector<int> greys_before = shownGreys(w);
  ASSERT_EQ(access->mApplyFilter(kStandInFilter, 1.0, "Smoothing"), 0);
  EXPECT_EQ(imaging_.filtered, 1);
  EXPECT_EQ(imaging_.filter_top, access->mPixelRangeTop());
  const std::vector<uint16_t> after = gelPixels(g);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const uint16_t was = i == 3 * kW + 4 ? uint16_t(12345) : before[i];
    ASSERT_EQ(after[i], was / 2) << "pixel " << i;
  }
  EXPECT_EQ(g->h.max_pix, *std::max_element(after.begin(), after.end()));
  EXPECT_NE(shownGreys(w), greys_before);
}

// A gel image opened from its file shows its pixels from the file and
// takes a write into a copy of its own, the file left as it was.
TEST_F(GelImageWindows, AGelImageOpenedFromItsFileShowsAndTakesWrites) {
  WsGimFileItem* made = gelOf(kGelCases[1]);
  ASSERT_NE(made, nullptr);
  const std::vector<uint16_t> pixels = gelPixels(made->mGetGelImage());
  made->mSetDirectory(dir_.root());
  made->mBuildFileName(false);
  made->mSaveToFile();
  const std::string file = made->mGetFileName();
  ws_delete_item(made);

  Wsitem* opened = ws_type_open_hook(WS_KIND_FILTERED)(0, dir_.root().c_str(), file.c_str());
  ASSERT_NE(opened, nullptr);
  opened->mAttachToRoot(false);
  opened->mLoadData();
  Gvrwin* w = show(opened);
  ImageAccess* access = w->slots[0].access;
  ASSERT_NE(access, nullptr);
  {
    ImageReadClaim claim(access);
    for (int y = 0; y < kH; ++y)
      ASSERT_TRUE(std::equal(pixels.begin() + std::ptrdiff_t(y) * kW, pixels.begin() + std::ptrdiff_t(y + 1) * kW,
                             static_cast<const uint16_t*>(access->mRow(y))));
  }
  const std::vector<int> greys = shownGreys(w);
  EXPECT_NE(*std::min_element(greys.begin(), greys.end()), *std::max_element(greys.begin(), greys.end()));

  access->mClaimBuffer(ACCESS_WRITE);
  static_cast<uint16_t*>(access->mRow(0))[0] = 7;
  access->mReleaseBuffer(true);
  EXPECT_EQ(gelPixels(opened->mGetGelImage())[0], 7);

  std::unique_ptr<Wsitem> again(ws_type_open_hook(WS_KIND_FILTERED)(0, dir_.root().c_str(), file.c_str()));
  ASSERT_NE(again, nullptr);
  again->mLoadData();
  EXPECT_EQ(gelPixels(again->mGetGelImage()), pixels);
}

// What detection reads besides the pixels: the gel image's own frame, and
// quantities that span its 16-bit values whatever the scan was, so that
// thresholds scaled by the range mean the same on every gel.
TEST_F(GelImageWindows, TheAccessKeepsTheGelImagesFrameAndSixteenBitScale) {
  for (const GelCase& c : kGelCases) {
    SCOPED_TRACE(c.name);
    WsGimFileItem* item = gelOf(c);
    ASSERT_NE(item, nullptr);
    GelImage* g = item->mGetGelImage();
    ASSERT_EQ(gim_compute_geometry(g), 0);
    ImageAccess access(g);
    EXPECT_EQ(access.mItem(), item);
    EXPECT_TRUE(access.mIsSixteenBit());
    for (const CImagePoint p : {CImagePoint(0, 0), CImagePoint(kW - 1, kH - 1), CImagePoint(13, 21)}) {
      float ax = 0, ay = 0, gx = 0, gy = 0;
      access.mPixelToReal(p.m_x, p.m_y, &ax, &ay);
      g->mPixelToReal(p.m_x, p.m_y, &gx, &gy);
      EXPECT_FLOAT_EQ(ax, gx);
      EXPECT_FLOAT_EQ(ay, gy);
      int column = -1, row = -1;
      EXPECT_EQ(access.mRealToPixel(gx, gy, &column, &row), 0);
      EXPECT_EQ(column, p.m_x);
      EXPECT_EQ(row, p.m_y);
    }
    EXPECT_NEAR(access.mMaxQty() / access.mPixelScale(), double(kAccessGelImageTop), 1e-6 * kAccessGelImageTop);
    EXPECT_EQ(access.mDataCeiling(), int(kAccessGelImageTop));
    EXPECT_EQ(access.mPixelRangeTop(), uint32_t(g->h.pix_at_max_OD));
  }
}

// A gel image item whose gel image has not been read has no pixels to
// show: the window gets no access and a direct one is refused by name.
TEST_F(GelImageWindows, AGelImageItemWithoutItsImageHasNoAccess) {
  WsGimFileItem unread(GIM_SUB_FILTERED, dir_.root(), "none.gim", 0);
  ASSERT_EQ(unread.mGetGelImage(), nullptr);
  EXPECT_EQ(workset_services().mNewAccess(&unread), nullptr);
  try {
    ImageAccess access(static_cast<Wsitem*>(&unread));
    ADD_FAILURE() << "an access without pixels";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Null item detail.");
  }
}

}  // namespace gimwin
