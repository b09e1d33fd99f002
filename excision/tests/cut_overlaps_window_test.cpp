// The overlaps the alignment panel draws: only shares between 5 % and 95 %,
// each with its cut disc and spot ellipse, the nearest spot labelled.
#include "excision/cut_overlaps.h"

#include <gtest/gtest.h>

#include <memory>

#include "detection/gel_spots.h"
#include "foundation/coordinate_systems.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "workset/gel_images/gel_image.h"

namespace {

constexpr int kSide = 200;
// The smallest pool the large memory manager accepts.
constexpr std::size_t kPool = 104857600;

class OverlapWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    w = window(100, 100, 100 + kSide - 1, 100 + kSide - 1);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    crd_system units;
    units.size_x = units.size_y = units.inverse_x = units.inverse_y = 1;
    vgi_set_view(g, nullptr, &units);
    vgi_clear(g, TAG_FIXED_BLACK);
  }
  void TearDown() override {
    gel_.reset();
    qvm_shutdown();
    WindowTest::TearDown();
  }
  int count(int tag) const {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb c = wtest::tagColor(tag);
    int n = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) n += s.pixel(x, y, *gfx_palette()) == c;
    return n;
  }
  // Equal spots of width 10 along y = 100 at the given x.
  GelSpots& gel(std::initializer_list<float> xs) {
    gel_.reset(gsp_create());
    EXPECT_GE(gel_->mAllocSpotArrays(int(xs.size()), kGspOptionNoGelRecord), 0);
    int i = 0;
    for (float x : xs) {
      gel_->xcrd[i] = x;
      gel_->ycrd[i] = 100;
      gel_->xsig[i] = gel_->ysig[i] = 10;
      gel_->hgt[i] = 500;
      gel_->set[i++] = GSP_VALID;
    }
    gel_->totspots = int16_t(i);
    return *gel_;
  }

  TempDir scratch_{"overlap"};
  GelSpotsPtr gel_;
  GelImage image_{kSide, kSide, 20, 20};
  Gvrwin* w = nullptr;
  vgc* g = nullptr;
};

TEST_F(OverlapWindow, OnlySharedCutsAreDrawnWithTheNearestSpotLabelled) {
  struct Case {
    const char* what;
    std::initializer_list<float> spots;
    float centre_x;
    bool drawn;
  } cases[] = {
      {"a cut on one spot alone (share 1)", {100}, 100, false},
      {"a cut midway between two spots (0.5 each)", {80, 120}, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vgi_clear(g, TAG_FIXED_BLACK);
    GelSpots& gs = gel(c.spots);
    CCutOverlapCalculator calc(&gs, &image_, 10);
    calc.mComputeOverlaps(CRealPoint(c.centre_x, 100), 0.01f);
    calc.mDrawOverlaps(g);
    settle();
    EXPECT_EQ(count(CUT_OVERLAP_COLOR_DISC) > 0, c.drawn);
    EXPECT_EQ(count(CUT_OVERLAP_COLOR_SPOT) > 0, c.drawn);
    EXPECT_EQ(count(CUT_OVERLAP_COLOR_LABEL) > 0, c.drawn);
  }
}

}  // namespace
