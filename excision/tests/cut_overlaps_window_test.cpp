// The overlaps the alignment panel draws: only shares between 5 % and 95 %,
// each with its cut disc and spot ellipse, the nearest spot labelled.
#include "excision/cut_overlaps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "detection/gel_spots.h"
#include "excision/tests/stage_window_fixture.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "workset/gel_images/gel_image.h"

namespace {

// The smallest pool the large memory manager accepts.
constexpr std::size_t kPool = 104857600;

class OverlapWindow : public StageWindowTest {
 protected:
  void SetUp() override {
    StageWindowTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override {
    gel_.reset();
    qvm_shutdown();
    StageWindowTest::TearDown();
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
  GelImage image_{kStageSide, kStageSide, 20, 20};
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
