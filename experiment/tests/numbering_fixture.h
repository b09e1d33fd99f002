// Master gel spots for the tests of the spot numbers and the calibration:
// spots at given places on a frame, every column allocated in the gel's
// own heap, the x and y orders built, and the numbering of the experiment
// installed as the program installs it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/ssp_manager.h"
#include "matching/tests/match_memory_fixture.h"

namespace numtest {

struct Spot {
  float x, y;
  uint32_t set = GSP_VALID;
};

// Null when the columns cannot be made.
inline GelSpotsPtr make_gel(const std::vector<Spot>& spots, float width = 2000, float height = 2500) {
  GelSpotsPtr gs(gsp_create());
  const int n = int(spots.size());
  if (!gs || gs->mAllocSpotArrays(n > 0 ? n : 1, kGspOptionNoGelRecord) < 0) return nullptr;
  gs->fstx = gs->fsty = 0;
  gs->lasx = width;
  gs->lasy = height;
  gs->xinc = gs->yinc = 1;
  gs->treelevel = 1;
  gs->totspots = int16_t(n);
  for (int i = 0; i < n; ++i) {
    gs->xcrd[i] = gs->orig_xcrd[i] = spots[size_t(i)].x;
    gs->ycrd[i] = gs->orig_ycrd[i] = spots[size_t(i)].y;
    gs->xsig[i] = gs->ysig[i] = 3;
    gs->hgt[i] = 100;
    gs->set[i] = spots[size_t(i)].set;
    gs->sspnum[i] = 0;
    gs->Mr[i] = 0;
    gs->pI[i] = -1;
  }
  if (n > 0) {
    gsp_build_xindex(gs.get());
    gsp_build_yindex(gs.get());
  }
  return gs;
}

// Spots as a crowded 2-D gel has them: most in a few dense clusters along
// the diagonal band a gel's proteins fill, the rest scattered; all inside
// the frame.
inline std::vector<Spot> crowded_spots(int n, float width, float height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  std::normal_distribution<float> spread(0, 1);
  const float centres[][2] = {{0.25f, 0.3f}, {0.45f, 0.55f}, {0.6f, 0.4f}, {0.8f, 0.75f}};
  std::vector<Spot> out;
  while (int(out.size()) < n) {
    float x, y;
    if (u(rng) < 0.7f) {
      const auto& c = centres[size_t(rng() % 4)];
      x = (c[0] + 0.08f * spread(rng)) * width;
      y = (c[1] + 0.1f * spread(rng)) * height;
    } else {
      x = u(rng) * width;
      y = u(rng) * height;
    }
    if (x > 1 && x < width - 1 && y > 1 && y < height - 1) out.push_back({x, y});
  }
  return out;
}

// The large memory the gel heaps live in, and the experiment's numbering
// in the gel spots' hooks.
class NumberingTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    GspNumberingHooks hooks;
    hooks.make_ssp_manager = &ssp_make_manager;
    hooks.calculate_mr_pi = &mrpi_calculate;
    gsp_set_numbering_hooks(hooks);
  }
  void TearDown() override {
    gels_.clear();
    gsp_set_numbering_hooks(GspNumberingHooks{});
    MatchMemoryTest::TearDown();
  }
  GelSpots* gel(const std::vector<Spot>& spots, float width = 2000, float height = 2500) {
    gels_.push_back(make_gel(spots, width, height));
    EXPECT_NE(gels_.back(), nullptr);
    return gels_.back().get();
  }

  std::vector<GelSpotsPtr> gels_;
};

}  // namespace numtest
